#!/usr/bin/env bash
# Builds the engine and its tests with clang, warnings as errors, and runs them
# (the program and its Qt front-end are built with GCC by test-all.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_WERROR=ON \
  -DTAVO_BUILD_APP=OFF -DTAVO_BUILD_BENCH=OFF
cmake --build build-clang -j"$jobs"
ctest --test-dir build-clang --output-on-failure -j"$jobs"
