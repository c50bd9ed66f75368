#!/usr/bin/env bash
# Reformats every tracked C++ source and header with clang-format and the
# repository's .clang-format. With --check, changes nothing: lists the files
# that would change and exits 1 when there are any.
# The style is tuned for clang-format 14; other versions format some constructs
# differently. CLANG_FORMAT picks the binary.
set -euo pipefail
cd "$(dirname "$0")/.."
cf="${CLANG_FORMAT:-clang-format}"
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
command -v "$cf" >/dev/null || { echo "$0: $cf not found" >&2; exit 2; }

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [ "$check" = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 16 "$cf" -i --style=file
  exit 0
fi
changed=0
for f in "${files[@]}"; do
  if ! "$cf" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    changed=1
  fi
done
exit "$changed"
