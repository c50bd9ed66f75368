#!/usr/bin/env bash
# Builds everything and runs every test (engine, program, fuzz smoke runs).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_FUZZ_SMOKE=ON
cmake --build build -j"$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$jobs"

# The Windows build, its tests under wine (in the build's own wine prefix).
# Left out there: tests that drive jetsql through a POSIX shell, and those that
# read a file with plain reads while the engine's writer holds it, which
# Windows' share modes refuse.
bash scripts/build-windows.sh build-windows -DTAVO_BUILD_TESTS=ON
windows_skip='^(Check\.ShellPrintsOkOrEachProblem|AlterTable\.ShellRunsAScriptAndStopsAtTheFirstFailure'
windows_skip+='|PagerTest\.CommitWritesDirtyAndAppendedPages|PagerTest\.AnotherProcessHoldingTheFileIsRefused'
windows_skip+='|WriteUpdate\.RowsThatCannotGrowOnFullPagesMoveAndMoveAgain|WriteMemo\.ReplacedAndDeletedValuesFreeTheirRows)$'
ctest --test-dir build-windows --output-on-failure -j"$jobs" -E "$windows_skip"
