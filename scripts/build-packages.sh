#!/usr/bin/env bash
# Builds the Debian packages as Debian builds its own (dpkg-buildflags:
# hardening), in build-deb/, and checks them with lintian. The packages are
# left in build-deb/packages/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
build="${TAVO_BUILD_DIR:-build-deb}"
jobs="${TAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_DEB_BUILDFLAGS=ON \
  -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF -DTAVO_BUILD_FUZZ=OFF
cmake --build "$build" -j"$jobs"
bash scripts/check-packages.sh "$build"
(cd "$build" && cpack -G DEB -B packages >/dev/null)
ls "$build"/packages/*.deb
