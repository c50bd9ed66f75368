#!/usr/bin/env bash
# Our CSV export of QKBIOCODE against the floor program (jet_export_floor:
# the least such an export must do): checks that both write the same bytes,
# counts each one's instructions for the whole process (callgrind, when
# valgrind is installed), then times N runs of each, alternating; prints
# medians of wall and CPU time and the ratios.
# Usage: bench/compare-floor.sh [FILE] [N]
# JETSQL and FLOOR name the programs (default: build-bench/..., then build/...).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
file="${1:-$here/tests/data/tavo-old.mdb}"
n="${2:-20}"
find_tool() {  # $1: variable's value, $2: path under the build folder
  if [[ -n "$1" ]]; then echo "$1"; return; fi
  for b in build-bench build; do
    [[ -x "$here/$b/$2" ]] && { echo "$here/$b/$2"; return; }
  done
}
jetsql="$(find_tool "${JETSQL:-}" jet/jetsql)"
floor="$(find_tool "${FLOOR:-}" bench/jet_export_floor)"
[[ -x "$jetsql" && -x "$floor" ]] || { echo "build jetsql and jet_export_floor first (or set JETSQL, FLOOR)" >&2; exit 2; }

tdef=$("$jetsql" "$file" query "SELECT Id FROM MSysObjects WHERE Name = 'QKBIOCODE'" | sed -n 2p)
ours=(  "$jetsql" "$file" export QKBIOCODE --format csv)
least=( "$floor" "$file" "$tdef")
cmp -s <("${ours[@]}") <("${least[@]}") || { echo "the floor's output differs from the export's" >&2; exit 1; }
cat "$file" >/dev/null

if command -v valgrind >/dev/null; then
  count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,; }
  a=$(count "${ours[@]}"); b=$(count "${least[@]}")
  python3 -c "import sys; a, b = int(sys.argv[1]), int(sys.argv[2]); print(f'instructions: export {a:,}, floor {b:,}: {a / b:.2f}x')" "$a" "$b"
fi

# The last line is the export's time over the floor's.
python3 "$here/bench/alternate.py" "$n" floor "${least[@]}" :: "jetsql export" "${ours[@]}"
