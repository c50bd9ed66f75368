#!/usr/bin/env bash
# Hunts tests that fail by chance: runs the whole test command RUNS times in a
# row, then the tests that start programs, an X server or wine PROGRAM_RUNS
# times, all pinned to two cores that busy loops keep loaded, as on a small
# and busy CI machine. Every failure it finds is a defect to fix at its cause.
#
#   bash scripts/stress-tests.sh [RUNS] [PROGRAM_RUNS]    # defaults: 5 and 20
#
# TAVO_STRESS_CPUS picks the cores (default 0,1), TAVO_STRESS_LOAD the number
# of busy loops on them (default 4). Logs: build-stress/. Exit status: the
# number of failed runs (0: every run passed).
set -uo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}" program_runs="${2:-20}"
cpus="${TAVO_STRESS_CPUS:-0,1}" load="${TAVO_STRESS_LOAD:-4}"
command -v taskset >/dev/null || { echo "stress-tests: taskset (util-linux) is missing" >&2; exit 1; }
ncpus=$(($(tr -cd , <<<"$cpus" | wc -c) + 1))
logs=build-stress
mkdir -p "$logs"

busy=()
stop_load() {
  [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null
  busy=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$load"); do
  taskset -c "$cpus" bash -c 'while :; do :; done' &
  busy+=($!)
done
echo "stress-tests: $load busy loops on cores $cpus; logs in $logs/"

failed=0
# run NAME COMMAND...: one timed run, its output in $logs/NAME.log.
run() {
  local name="$1" start rc
  shift
  start=$(date +%s)
  TAVO_JOBS="$ncpus" taskset -c "$cpus" "$@" >"$logs/$name.log" 2>&1
  rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "$name: passed in $(($(date +%s) - start)) s"
  else
    echo "$name: FAILED (exit $rc) in $(($(date +%s) - start)) s; see $logs/$name.log"
    grep -E '\*\*\*Failed|\(Failed\)|\(Timeout\)|\(Subprocess aborted\)|\(SEGFAULT\)' "$logs/$name.log" | head -20
    failed=$((failed + 1))
  fi
}

for i in $(seq "$runs"); do
  run "full-$i" bash scripts/test-all.sh
done

if [ "$program_runs" -gt 0 ]; then
  for dir in build build-windows build-windows64; do
    if [ ! -f "$dir/CTestTestfile.cmake" ]; then
      echo "stress-tests: no $dir/ yet; run bash scripts/test-all.sh (or RUNS >= 1) first" >&2
      exit 1
    fi
  done
  # Under wine every Windows test starts wine, so those suites run whole.
  for i in $(seq "$program_runs"); do
    run "programs-$i" env QT_QPA_PLATFORM=offscreen \
      bash -c "ctest --test-dir build -L program -j$ncpus --output-on-failure &&
               ctest --test-dir build-windows -j$ncpus --output-on-failure &&
               ctest --test-dir build-windows64 -j$ncpus --output-on-failure"
  done
fi
echo "stress-tests: $failed failed run(s)"
exit "$failed"
