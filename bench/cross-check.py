#!/usr/bin/env python3
"""Reads every table of a Jet file with three readers and compares them value by value.

usage: bench/cross-check.py FILE [TABLE ...]

The readers: our `jetsql FILE export TABLE`, Debian's `mdb-export FILE TABLE`
and the npm package mdb-reader through bench/mdb-reader-export.mjs (skipped
unless MDB_READER_DIR names the folder it is installed in; it reads a table
in twenty slices or fewer, so a table of long memos is never held whole). The three CSV
streams are read side by side, row by row, so memory stays small whatever the
file's size. Values compare as text, or as numbers (relative 1e-6: the readers
print doubles to different precision) or dates when both sides read as such.
Prints, per table, the count the table definition states (mdb-reader) and the
rows each reader gave, and the differences found; exits non-zero on any.
JETSQL names the shell (default build/jet/jetsql beside this folder).
"""
import csv
import datetime
import math
import os
import subprocess
import sys

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
csv.field_size_limit(1 << 30)


def jetsql():
    for c in (os.environ.get("JETSQL"), f"{here}/build/jet/jetsql", f"{here}/build-bench/jet/jetsql"):
        if c and os.access(c, os.X_OK):
            return c
    sys.exit("no jetsql: build it or set JETSQL")


DATE_FORMATS = ("%m/%d/%y %H:%M:%S", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S", "%m/%d/%Y %H:%M:%S",
                "%Y-%m-%d")


def as_date(s):
    for f in DATE_FORMATS:
        try:
            return datetime.datetime.strptime(s, f)
        except ValueError:
            pass
    return None


def same(a, b):
    if a == b:
        return True
    try:
        x, y = float(a), float(b)
        return math.isclose(x, y, rel_tol=1e-6, abs_tol=1e-12)
    except ValueError:
        pass
    da, db = as_date(a), as_date(b)
    if da and db:
        return da == db
    # Booleans: one reader writes 1/0, another true/false.
    truth = {"1": "t", "-1": "t", "true": "t", "0": "f", "false": "f"}
    return a.lower() in truth and truth.get(a.lower()) == truth.get(b.lower())


def readers(path, table, stated_rows):
    r = {"jetsql": [jetsql(), path, "export", table, "--format", "csv"], "mdb-export": ["mdb-export", path, table]}
    if os.environ.get("MDB_READER_DIR"):
        r["mdb-reader"] = ["node", "--max-old-space-size=8192", f"{here}/bench/mdb-reader-export.mjs", path, table,
                           "--chunk", str(max(2000, stated_rows // 20))]
    return r


def tables(path):
    out = subprocess.run([jetsql(), path, "tables"], capture_output=True, text=True, check=True).stdout
    return out.split()


def stated_counts(path):
    if not os.environ.get("MDB_READER_DIR"):
        return {}
    out = subprocess.run(["node", f"{here}/bench/mdb-reader-export.mjs", path, "--counts"], capture_output=True,
                         text=True, check=True).stdout
    return {name: int(stated) for name, _, stated in (line.split("\t") for line in out.splitlines())}


def compare(path, table, stated):
    procs = {name: subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True, encoding="utf-8", errors="replace",
                                    bufsize=1 << 20)
             for name, cmd in readers(path, table, stated.get(table, 0)).items()}
    streams = {name: csv.reader(p.stdout) for name, p in procs.items()}
    names = list(procs)
    rows = dict.fromkeys(names, 0)
    headers = {n: next(streams[n], None) for n in names}
    problems = []
    if len({tuple(h or ()) for h in headers.values()}) != 1:
        problems.append(f"headers differ: {headers}")
    values = 0
    # Rows are matched by their first field (with its occurrence number), so a
    # reader that lists a moved row where it now lies, not where it was, still
    # compares; rows waiting for their match are few unless the orders differ.
    waiting = {n: ({}, {}) for n in names[1:]}  # per other reader: (reference's rows, its rows)
    seen = {n: {} for n in names}
    moved = 0

    def key(n, row):
        k = row[0] if row else ""
        seen[n][k] = seen[n].get(k, 0) + 1
        return (k, seen[n][k])

    def check(n, ref, other, at):
        nonlocal values
        if len(other) != len(ref):
            problems.append(f"row {at}: {n} has {len(other)} fields, {names[0]} {len(ref)}")
            return
        for i, (a, b) in enumerate(zip(ref, other)):
            if not same(a, b):
                problems.append(f"row {at} column {headers[names[0]][i]}: {names[0]} {a[:60]!r}, {n} {b[:60]!r}")
        values += len(ref)

    while True:
        line = {n: next(streams[n], None) for n in names}
        live = [n for n in names if line[n] is not None]
        if not live:
            break
        for n in live:
            rows[n] += 1
        ref = line[names[0]]
        ref_key = key(names[0], ref) if ref is not None else None
        for n in names[1:]:
            theirs, mine = waiting[n]
            if ref is not None:
                if ref_key in mine:
                    check(n, ref, mine.pop(ref_key), rows[names[0]])
                else:
                    theirs[ref_key] = ref
            if line[n] is not None:
                k = key(n, line[n])
                if ref is not None and k == ref_key and ref_key in theirs:
                    check(n, theirs.pop(ref_key), line[n], rows[n])
                elif k in theirs:
                    moved += 1
                    check(n, theirs.pop(k), line[n], rows[n])
                else:
                    mine[k] = line[n]
    for n in names[1:]:
        theirs, mine = waiting[n]
        for k in list(theirs)[:5]:
            problems.append(f"{names[0]} has a row {k[0]!r} that {n} does not")
        for k in list(mine)[:5]:
            problems.append(f"{n} has a row {k[0]!r} that {names[0]} does not")
    for n, p in procs.items():
        if p.wait() != 0:
            problems.append(f"{n} exited with {p.returncode}")
    if len(set(rows.values())) != 1:
        problems.append(f"row counts differ: {rows}")
    if table in stated and stated[table] != rows[names[0]]:
        problems.append(f"the table definition states {stated[table]} rows")
    counts = ", ".join(f"{n} {rows[n]:,}" for n in names)
    state = f"stated {stated[table]:,}; " if table in stated else ""
    order = f" ({moved} rows in another order)" if moved else ""
    print(f"{table}: {state}rows read: {counts}{order}; {values:,} value pairs compared: "
          f"{'all the same' if not problems else str(len(problems)) + ' differences'}", flush=True)
    for p in [p for p in problems if p][:10]:
        print("  " + p)
    return not problems


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    stated = stated_counts(path)
    ok = all([compare(path, t, stated) for t in (sys.argv[2:] or tables(path))])
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
