#!/usr/bin/env bash
# Checks that every include of the engine, its tests and its users follows the
# layers of jet/layers.cmake (also run by ctest as jet_layer_includes).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -DJET_REPO="$PWD" -P jet/check_layers.cmake
