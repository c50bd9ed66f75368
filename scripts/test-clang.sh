#!/usr/bin/env bash
# Builds the engine, the program and their tests with clang, warnings as
# errors, and runs the tests (test-all.sh does the same with the default compiler).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${TAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}"
CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_WERROR=ON \
  -DTAVO_BUILD_BENCH=OFF
cmake --build build-clang -j"$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-clang --output-on-failure -j"$jobs"
