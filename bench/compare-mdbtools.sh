#!/usr/bin/env bash
# Times a full CSV export of one table by our shell against mdb-export
# (Debian mdbtools), N times each in one run, and prints rows/second and
# the ratio (medians of wall and CPU time). Usage: bench/compare-mdbtools.sh [FILE] [TABLE] [N]
# JETSQL names the shell (default: build-bench/jet/jetsql, then build/jet/jetsql).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
file="${1:-$here/tests/data/tavo-old.mdb}"
table="${2:-QKBIOCODE}"
n="${3:-20}"
jetsql="${JETSQL:-}"
if [[ -z "$jetsql" ]]; then
  for c in "$here/build-bench/jet/jetsql" "$here/build/jet/jetsql"; do
    [[ -x "$c" ]] && { jetsql="$c"; break; }
  done
fi
[[ -x "$jetsql" ]] || { echo "no jetsql: build it or set JETSQL" >&2; exit 2; }
command -v mdb-export >/dev/null || { echo "mdb-export not found (apt-get install mdbtools)" >&2; exit 2; }

# Rows as CSV records (a memo may hold line breaks), counted once from our output.
rows=$("$jetsql" "$file" export "$table" --format csv |
       python3 -c 'import csv,sys; print(sum(1 for _ in csv.reader(sys.stdin)) - 1)')
theirs=$(mdb-export "$file" "$table" |
         python3 -c 'import csv,sys; print(sum(1 for _ in csv.reader(sys.stdin)) - 1)')
[[ "$rows" == "$theirs" ]] || echo "warning: row counts differ: ours $rows, mdb-export $theirs" >&2

# Warm the page cache so both read from memory.
cat "$file" >/dev/null

echo "table $table: $rows rows"
# The last line is the speed ratio: mdb-export's time over ours.
python3 "$here/bench/alternate.py" "$n" --rows "$rows" \
  "jetsql export" "$jetsql" "$file" export "$table" --format csv :: \
  mdb-export mdb-export "$file" "$table"
