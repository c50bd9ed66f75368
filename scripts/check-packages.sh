#!/usr/bin/env bash
# Makes the Debian packages of a build folder (cpack -G DEB) and checks them:
# lintian shows no E: or W: line, jetsql does not depend on Qt, and the
# program's package holds every icon size. Exit 77 (skipped) when a tool
# is missing.
set -euo pipefail
build="$(cd "${1:?usage: check-packages.sh BUILD_FOLDER}" && pwd)"
for tool in cpack lintian dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (bash scripts/setup.sh installs it)"
    exit 77
  fi
done
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
shopt -s nullglob
debs=("$out"/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "cpack made no package"; cat "$out/cpack.log"; exit 1; }
status=0
lintian --allow-root --tag-display-limit 0 "${debs[@]}" >"$out/lintian.txt" 2>&1 || true
for deb in "${debs[@]}"; do echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"; done
cat "$out/lintian.txt"
if grep -qE '^[EW]: ' "$out/lintian.txt"; then
  echo "lintian found errors or warnings"
  status=1
fi
jetsql=("$out"/jetsql_*.deb)
if [ ${#jetsql[@]} -ne 1 ]; then
  echo "no jetsql package"
  status=1
elif dpkg-deb -f "${jetsql[0]}" Depends | grep -qi qt; then
  echo "jetsql depends on Qt"
  status=1
fi
program=("$out"/tavoqkpatch_*.deb)
if [ ${#program[@]} -eq 1 ]; then
  dpkg-deb -c "${program[0]}" >"$out/contents.txt"
  for icon in 16x16/apps/tavoqkpatch.png 32x32/apps/tavoqkpatch.png 48x48/apps/tavoqkpatch.png \
              256x256/apps/tavoqkpatch.png scalable/apps/tavoqkpatch.svg; do
    grep -q "icons/hicolor/$icon" "$out/contents.txt" || { echo "no icon $icon"; status=1; }
  done
fi
exit "$status"
