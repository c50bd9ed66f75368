#!/usr/bin/env python3
"""Times a full CSV export of one table by each reader, whole process, runs alternating.

usage: bench/compare-readers.py FILE TABLE RUNS [--cpu N] [--readers jetsql,mdb-export,mdb-reader]

The readers: our `jetsql FILE export TABLE --format csv`, Debian's
`mdb-export FILE TABLE`, and the npm package mdb-reader through
bench/mdb-reader-export.mjs (needs MDB_READER_DIR, the folder it is installed
in). Each round runs every reader once, in turn, so a burst of load from the
other builds on the machine hits all alike; with --cpu every run is pinned to
that core (taskset). Output goes to /dev/null. For each reader: the median and
best wall time, the median CPU time (user + system), rows/second from the
median wall time, and the peak resident memory (the largest of its runs, from
wait4). The load average before and after is printed too. JETSQL names the
shell (default build/jet/jetsql, then build-bench/jet/jetsql).
"""
import argparse
import csv
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
csv.field_size_limit(1 << 30)


def commands(path, table):
    jetsql = os.environ.get("JETSQL") or next(
        (c for c in (f"{here}/build/jet/jetsql", f"{here}/build-bench/jet/jetsql") if os.access(c, os.X_OK)),
        f"{here}/build/jet/jetsql")
    return {
        "jetsql export": [jetsql, path, "export", table, "--format", "csv"],
        "mdb-export": ["mdb-export", path, table],
        "mdb-reader": ["node", "--max-old-space-size=16384", f"{here}/bench/mdb-reader-export.mjs", path, table],
    }


def run(cmd, null, memo):
    # /usr/bin/time reports the peak of the reader alone: a child of this
    # script would count the interpreter's pages it was forked with.
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd[:-1] + ["/usr/bin/time", "-f", "%M", "-o", memo] + cmd[-1], stdout=null)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{cmd[-1][0]} failed with {os.waitstatus_to_exitcode(status)}")
    with open(memo) as f:
        peak = int(f.read().split()[-1]) / 1024
    return wall, ru.ru_utime + ru.ru_stime, peak


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("file")
    ap.add_argument("table")
    ap.add_argument("runs", type=int)
    ap.add_argument("--cpu", type=int)
    ap.add_argument("--readers", default="jetsql,mdb-export,mdb-reader")
    a = ap.parse_args()
    all_cmds = commands(a.file, a.table)
    wanted = [r.strip() for r in a.readers.split(",")]
    cmds = {k: v for k, v in all_cmds.items() if k.split()[0] in wanted}
    if "mdb-reader" in cmds and not os.environ.get("MDB_READER_DIR"):
        sys.exit("set MDB_READER_DIR to the folder where mdb-reader is installed, or leave it out with --readers")
    pin = ["taskset", "-c", str(a.cpu)] if a.cpu is not None else []
    cmds = {k: pin + [v] for k, v in cmds.items()}  # the last item: the reader's own command
    # Rows as CSV records (a memo may hold line breaks), from our output.
    out = subprocess.run(all_cmds["jetsql export"], capture_output=True, text=True, errors="replace", check=True).stdout
    rows = sum(1 for _ in csv.reader(out.splitlines())) - 1 if "\n" in out else 0
    del out
    with open(a.file, "rb") as f:  # warm the page cache so every reader reads from memory
        while f.read(1 << 24):
            pass
    load0 = os.getloadavg()
    wall = {k: [] for k in cmds}
    cpu = {k: [] for k in cmds}
    peak = dict.fromkeys(cmds, 0.0)
    memo = f"/tmp/compare-readers.{os.getpid()}"
    with open(os.devnull, "wb") as null:
        for _ in range(a.runs):
            for name, cmd in cmds.items():
                w, c, m = run(cmd, null, memo)
                wall[name].append(w)
                cpu[name].append(c)
                peak[name] = max(peak[name], m)
    os.unlink(memo)
    load1 = os.getloadavg()
    pin = f", pinned to CPU {a.cpu}" if a.cpu is not None else ""
    print(f"{a.file} {a.table}: {rows:,} rows, {a.runs} rounds{pin}; load average "
          f"{load0[0]:.1f}/{load0[1]:.1f}/{load0[2]:.1f} before, {load1[0]:.1f}/{load1[1]:.1f}/{load1[2]:.1f} after")
    ours = statistics.median(wall["jetsql export"]) if "jetsql export" in wall else None
    for name in cmds:
        w, c = statistics.median(wall[name]), statistics.median(cpu[name])
        rel = f", {w / ours:5.2f}x our time" if ours and name != "jetsql export" else ""
        print(f"{name:<14} wall median {w * 1e3:9.1f} ms (best {min(wall[name]) * 1e3:9.1f}), cpu median"
              f" {c * 1e3:9.1f} ms, {rows / w / 1e6:6.3f} M rows/s, peak {peak[name]:7.1f} MB{rel}")


if __name__ == "__main__":
    main()
