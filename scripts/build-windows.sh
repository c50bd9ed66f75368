#!/usr/bin/env bash
# Cross-builds the Windows program on Debian with MinGW-w64:
#   bash scripts/build-windows.sh [BUILD_DIR] [CMAKE_ARGS...]
# BUILD_DIR defaults to build-windows/. Gives TAVOQKPatch.exe and jetsql.exe:
# 32-bit (PE32, i386), so the one exe runs on every laboratory PC, 32-bit
# Windows 7 SP1 and 64-bit Windows alike; statically linked (only Windows' own
# DLLs); built for Windows 7 (_WIN32_WINNT 0x0601, subsystem version 6.1).
# -DTAVO_BUILD_TESTS=ON adds the test programs, which ctest runs under 32-bit
# wine, and the check of what the two exes import. Installs what is missing
# first (scripts/setup.sh windows, or test when the tests are asked for).
# TAVO_JOBS sets the number of parallel build jobs (default: every core).
# TAVO_WINDOWS_ARCH=x86_64 makes the 64-bit build instead, which only the
# tests use (test-all.sh builds it in build-windows64/); nothing ships from it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
shift || true
need=windows
for arg in "$@"; do
  if [[ "$arg" == -DTAVO_BUILD_TESTS=ON || "$arg" == -DTAVO_BUILD_TESTS:BOOL=ON ]]; then need=test; fi
done
arch=${TAVO_WINDOWS_ARCH:-i686}
case "$arch" in
  i686) ;;
  x86_64) need=test ;;  # its compiler comes with the test set-up
  *) echo "build-windows.sh: TAVO_WINDOWS_ARCH is i686 or x86_64, not '$arch'" >&2; exit 2 ;;
esac
bash scripts/setup.sh "$need"
jobs=${TAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
# CMake keeps a build folder's first compiler whatever toolchain it is given
# later: a folder configured for the other architecture is configured afresh.
prefix=$([ "$arch" = i686 ] && echo i686-w64-mingw32 || echo x86_64-w64-mingw32)
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^CMAKE_AR:FILEPATH=.*/$prefix-ar$" "$build/CMakeCache.txt"; then
  echo "build-windows.sh: $build was configured for another architecture; configuring it for $arch"
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-$arch.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF "$@"
cmake --build "$build" -j"$jobs"
for exe in "$build"/app/win32/TAVOQKPatch.exe "$build"/jet/jetsql.exe; do
  [ -f "$exe" ] && echo "built $exe"
done
