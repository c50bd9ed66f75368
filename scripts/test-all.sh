#!/usr/bin/env bash
# Builds everything and runs every test (engine, program, the fuzz targets on
# their kept inputs), but the timed fuzz runs: `ctest --test-dir build -L fuzz`
# runs those (fuzz/README.md). Installs what is missing first
# (scripts/setup.sh). The Access-made corpus is read from $TAVO_CORPUS_DIR,
# else ../shared/corpus beside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs="${TAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_FUZZ_SMOKE=ON \
  -DTAVO_BUILD_TESTS=ON -DTAVO_BUILD_BENCH=ON -DTAVO_WERROR=ON
cmake --build build -j"$jobs"
status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$jobs" -LE fuzz || status=$?

# The Windows build (the 32-bit exes that ship), its tests under 32-bit wine
# (in the build's own wine prefix), the check of what the exes import, and
# the end-to-end runs of the exe in Xvfb. Tests that cannot run under Windows
# skip there themselves, saying why.
bash scripts/build-windows.sh build-windows -DTAVO_BUILD_TESTS=ON -DTAVO_WERROR=ON
ctest --test-dir build-windows --output-on-failure -j"$jobs" || status=$?
# The same on 64-bit Windows, which keeps the code right for it (nothing ships
# from this build).
TAVO_WINDOWS_ARCH=x86_64 bash scripts/build-windows.sh build-windows64 -DTAVO_BUILD_TESTS=ON -DTAVO_WERROR=ON
ctest --test-dir build-windows64 --output-on-failure -j"$jobs" || status=$?

# Last, where it is seen: the corpus tests skipped for want of the files.
corpus="${TAVO_CORPUS_DIR:-$(sed -n 's/^TAVO_CORPUS_DIR:PATH=//p' build/CMakeCache.txt)}"
if [ ! -d "$corpus" ]; then
  echo "Corpus tests skipped: no Access-made files at $corpus; run them with TAVO_CORPUS_DIR=/path/to/corpus bash scripts/test-all.sh"
fi
exit "$status"
