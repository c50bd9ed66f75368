#!/usr/bin/env bash
# Refreshes docs/screenshots/win32-{before,after}-apply.png: the Windows build's
# TAVOQKPatch.exe under wine, in a private Xvfb with openbox (so the pictures
# show a title bar), on a fresh copy of the sample data file; Enter applies.
#   bash scripts/screenshots-windows.sh [BUILD_DIR]   (default build-windows/)
# Needs (Debian): the Windows build's tools, xvfb, openbox, xdotool, imagemagick.
set -euo pipefail
source "$(dirname "$0")/lib/wine.sh"
cd "$(dirname "$0")/.."
build=${1:-build-windows}
out=docs/screenshots
[ -f "$build/app/win32/TAVOQKPatch.exe" ] || bash scripts/build-windows.sh "$build"
scratch=$(mktemp -d)
cp "$build/app/win32/TAVOQKPatch.exe" "$scratch/"
cp tests/data/tavo-old.mdb "$scratch/TAVOData.mdb"
chmod u+w "$scratch/TAVOData.mdb"
mkdir -p "$out"

export WINEPREFIX="$PWD/$build/wine-shot-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
source scripts/lib/xvfb.sh
cleanup() {
  wineserver -k 2>/dev/null || true
  stop_xvfb
  rm -rf "$scratch"
}
trap cleanup EXIT
start_xvfb "$scratch" 800x600
start_wm "$scratch"
boot_prefix || { echo "wine cannot run 32-bit programs: install wine32 (bash scripts/setup.sh test)" >&2; exit 1; }

(cd "$scratch" && wine "$scratch/TAVOQKPatch.exe" >/dev/null 2>&1) &
id=""
for _ in $(seq 100); do
  id=$(xdotool search --onlyvisible --name '^TAVO\(tm\) - Pellomar $' 2>/dev/null | head -1) && [ -n "$id" ] && break
  sleep 0.2
done
[ -n "$id" ] || { echo "the dialog did not come up" >&2; exit 1; }
# The screen is black but for the window: trimming it leaves the window and its frame.
shot() {
  sleep 1.5
  import -window root "$scratch/screen.png"
  convert "$scratch/screen.png" -trim +repage "$1"
}
key() {
  xdotool windowactivate --sync "$id" >/dev/null 2>&1
  sleep 0.3
  xdotool key --clearmodifiers "$1"
}
xdotool windowactivate --sync "$id" >/dev/null 2>&1
shot "$out/win32-before-apply.png"
key Return
shot "$out/win32-after-apply.png"
key Escape
sleep 1
xdotool key --clearmodifiers n
echo "wrote $out/win32-before-apply.png $out/win32-after-apply.png"
