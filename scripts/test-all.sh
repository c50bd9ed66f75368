#!/usr/bin/env bash
# Builds everything and runs every test (engine, program, fuzz smoke runs).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_FUZZ_SMOKE=ON
cmake --build build -j"$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$jobs"

# The Windows build, its tests under wine (in the build's own wine prefix) and
# the end-to-end runs of the exe in Xvfb. Left out under wine: tests that run
# mdbtools or jetsql through a POSIX shell; tests that read a file with plain
# reads while the engine's writer has it open, which Windows' share modes
# refuse; the core's tests whose fakes use POSIX folders.
bash scripts/build-windows.sh build-windows -DTAVO_BUILD_TESTS=ON
windows_skip='^(Check\.ShellPrintsOkOrEachProblem|AlterTable\.ShellRunsAScriptAndStopsAtTheFirstFailure'
windows_skip+='|DataFiles/FullPatch\..*|UpdatesEmpty\.GetsItsFirstRowWithoutMoveLast'
windows_skip+='|WriteUpdate\.RowsThatCannotGrowOnFullPagesMoveAndMoveAgain|WriteMemo\.ReplacedAndDeletedValuesFreeTheirRows'
windows_skip+='|WriteAlloc\.AFileAtTwoGigabytesRefusesToGrowAndStaysAsItWas'
windows_skip+='|CoreTest\..*|Reasons/StartupRefusal\..*)$'
ctest --test-dir build-windows --output-on-failure -j"$jobs" -E "$windows_skip"
