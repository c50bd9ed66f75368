#!/usr/bin/env python3
"""Times whole commands in alternating rounds (a, b, a, b, ...) so that a
burst of load on a shared machine hits each alike; prints each command's
median wall and CPU (user + system) time, and every later command's times
against the first's.

Usage: alternate.py N [--rows R] NAME CMD ARG... [:: NAME CMD ARG...]...
With --rows, also the rows per second each command's median gives.
"""
import os
import resource
import statistics
import subprocess
import sys
import time


def parse(argv):
    n, rest = int(argv[0]), argv[1:]
    rows = None
    if rest[:1] == ["--rows"]:
        rows, rest = int(rest[1]), rest[2:]
    tools, current = {}, []
    for word in rest + ["::"]:
        if word == "::":
            tools[current[0]] = current[1:]
            current = []
        else:
            current.append(word)
    return n, rows, tools


def cpu_now():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def main():
    n, rows, tools = parse(sys.argv[1:])
    wall = {t: [] for t in tools}
    cpu = {t: [] for t in tools}
    with open(os.devnull, "wb") as null:
        for _ in range(n):
            for name, cmd in tools.items():
                c0, t0 = cpu_now(), time.perf_counter()
                subprocess.run(cmd, stdout=null, check=True)
                wall[name].append(time.perf_counter() - t0)
                cpu[name].append(cpu_now() - c0)
    print(f"{n} runs each, alternating")
    for name in tools:
        w, c = statistics.median(wall[name]), statistics.median(cpu[name])
        line = f"{name:<14}: wall median {w * 1e3:8.2f} ms (best {min(wall[name]) * 1e3:7.2f}), cpu median {c * 1e3:8.2f} ms"
        if rows is not None:
            line += f" -> {rows / w:12,.0f} rows/s"
        print(line)
    first, *others = tools
    for name in others:
        w = statistics.median(wall[name]) / statistics.median(wall[first])
        best = min(wall[name]) / min(wall[first])
        c = statistics.median(cpu[name]) / max(statistics.median(cpu[first]), 1e-9)
        print(f"{name} / {first}: wall {w:.2f}x (best {best:.2f}x), cpu {c:.2f}x")


if __name__ == "__main__":
    main()
