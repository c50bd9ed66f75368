#!/usr/bin/env bash
# Builds the patch program and runs it the way a user would: from a folder that
# holds a copy of the sample data file as "TAVOData.mdb" (build-sample/sample/).
# Press Apply to see the whole patch; the original under tests/data is never
# touched. Installs what the build needs first (scripts/setup.sh sample).
#
#   bash scripts/run-sample.sh             # the dialog on your display
#   bash scripts/run-sample.sh --headless  # no display: a private Xvfb, Apply and Exit pressed by the script
#
# TAVO_JOBS sets the number of parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

headless=""
case "${1:-}" in
  "") ;;
  --headless) headless=1 ;;
  *) echo "usage: $0 [--headless]" >&2; exit 2 ;;
esac

# Said before anything is installed or built.
if [ -z "$headless" ] && [ "$(uname -s)" = Linux ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
   [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the dialog cannot be shown." >&2
  echo "Run this from a desktop session (or over ssh -X), or without a display:" >&2
  echo "  bash scripts/run-sample.sh --headless   # a private X server; the script presses Apply and Exit" >&2
  exit 1
fi

bash scripts/setup.sh sample
[ -z "$headless" ] || bash scripts/setup.sh headless
jobs="${TAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Only the program and the shell: no tests or benchmarks, so neither
# GoogleTest nor Benchmark is needed.
build="${TAVO_BUILD_DIR:-build-sample}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF -DTAVO_BUILD_FUZZ=OFF
cmake --build "$build" -j"$jobs" --target TAVOQKPatch jetsql

program=$(find "$build/app" -type f -name TAVOQKPatch -perm -u+x | head -n 1)
jetsql="$build/jet/jetsql"
echo "Built $program and $jetsql"

# The program looks for the data file beside its own executable, so both go
# into the scratch folder; every run starts from a fresh copy.
sample="$build/sample"
rm -rf "$sample"
mkdir -p "$sample"
cp "$program" "$sample/"
cp tests/data/tavo-old.mdb "$sample/TAVOData.mdb"

echo "Running $sample/TAVOQKPatch on $sample/TAVOData.mdb"
status=0
if [ -z "$headless" ]; then
  "$sample/TAVOQKPatch" || status=$?
else
  source scripts/lib/xvfb.sh
  app_pid=""
  trap '[ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null; stop_xvfb' EXIT
  start_xvfb "$sample"
  mkdir -m 700 "$sample/runtime"
  env -u QT_SCALE_FACTOR QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$sample/runtime" XDG_CONFIG_HOME="$sample/config" \
    "$sample/TAVOQKPatch" 2> >(tee "$sample/stderr" >&2) &
  app_pid=$!
  # Enter presses Apply (the default button); once the patch is done, Escape
  # presses Exit and Escape again answers No to starting TAVO.
  press '^TAVO\(tm\)' Return || echo "the dialog did not appear" >&2
  for _ in $(seq 300); do grep -q 'applied' "$sample/stderr" 2>/dev/null && break; sleep 0.1; done
  press '^TAVO\(tm\)' Escape || true
  press '^TAVO Update$' Escape || true
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && { echo "the program did not end; stopping it" >&2; kill "$app_pid"; }
  wait "$app_pid" || status=$?
  app_pid=""
fi

echo "History rows of $sample/TAVOData.mdb now:"
"$jetsql" "$sample/TAVOData.mdb" export updates
exit "$status"
