#!/usr/bin/env bash
# Builds the patch program and runs it the way a user would: from a folder that
# holds a copy of the sample data file as "TAVOData.mdb" (build-sample/sample/).
# Press Apply to see the whole patch; the original under tests/data is never
# touched. Installs what the build needs first (scripts/setup.sh sample).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh sample

# Only the program and the shell: no tests or benchmarks, so neither
# GoogleTest nor Benchmark is needed.
build="${TAVO_BUILD_DIR:-build-sample}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF -DTAVO_BUILD_FUZZ=OFF
cmake --build "$build" --target TAVOQKPatch jetsql

program=$(find "$build/app" -type f -name TAVOQKPatch -perm -u+x | head -n 1)
jetsql="$build/jet/jetsql"
echo "Built $program and $jetsql"

if [ "$(uname -s)" = Linux ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
   [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the dialog cannot be shown." >&2
  echo "Run this again from a desktop session (or over ssh -X); $jetsql works without one." >&2
  exit 1
fi

# The program looks for the data file beside its own executable, so both go
# into the scratch folder; every run starts from a fresh copy.
sample="$build/sample"
rm -rf "$sample"
mkdir -p "$sample"
cp "$program" "$sample/"
cp tests/data/tavo-old.mdb "$sample/TAVOData.mdb"

echo "Running $sample/TAVOQKPatch on $sample/TAVOData.mdb"
status=0
"$sample/TAVOQKPatch" || status=$?

echo "History rows of $sample/TAVOData.mdb now:"
"$jetsql" "$sample/TAVOData.mdb" export updates
exit "$status"
