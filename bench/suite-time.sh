#!/usr/bin/env bash
# Wall time of the whole Linux test suite (ctest -j4 -LE fuzz: without the
# timed fuzz runs, as scripts/test-all.sh runs it) and the share of the
# crash-type tests (stop at every write, recovery, disk full, fault sweeps) in
# the summed per-test times, from ctest's JUnit report.
# usage: bench/suite-time.sh [BUILD_DIR] [JOBS]
set -euo pipefail
build="${1:-build}"
jobs="${2:-4}"
report="$(mktemp -d)"
trap 'rm -rf "$report"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s.%N)
rc=0
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" -j"$jobs" -LE fuzz --output-on-failure \
  --output-junit "$report/junit.xml" >"$report/ctest.log" 2>&1 || rc=$?
end=$(date +%s.%N)
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
grep -E "tests passed|Total Test time" "$report/ctest.log" || true
python3 - "$report/junit.xml" "$start" "$end" <<'PY'
import re, sys, xml.etree.ElementTree as ET
cases = [(c.get("name").split("  #")[0], float(c.get("time")))
         for c in ET.parse(sys.argv[1]).getroot().iter("testcase")]
crash = re.compile(r"crash|recovery|diskfull|(?<!de)fault", re.I)  # not DefaultValue
picked = [(n, t) for n, t in cases if crash.search(n) and "NotACrash" not in n]
total, share = sum(t for _, t in cases), sum(t for _, t in picked)
print(f"wall {float(sys.argv[3]) - float(sys.argv[2]):.1f} s; {len(cases)} tests, "
      f"per-test times summed {total:.1f} s; crash-type {len(picked)} tests {share:.1f} s "
      f"({100 * share / total:.0f}%)")
for n, t in sorted(picked, key=lambda c: -c[1]):
    print(f"  {t:7.2f} s  {n}")
PY
exit $rc
