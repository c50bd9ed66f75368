#!/usr/bin/env bash
# Cross-builds the Windows program on Debian with MinGW-w64:
#   bash scripts/build-windows.sh [BUILD_DIR] [CMAKE_ARGS...]
# BUILD_DIR defaults to build-windows/. Gives TAVOQKPatch.exe and jetsql.exe,
# statically linked (only Windows' own DLLs). -DTAVO_BUILD_TESTS=ON adds the
# test programs, which ctest runs under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
shift || true
jobs=${TAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF "$@"
cmake --build "$build" -j"$jobs"
for exe in "$build"/app/win32/TAVOQKPatch.exe "$build"/jet/jetsql.exe; do
  [ -f "$exe" ] && echo "built $exe"
done
