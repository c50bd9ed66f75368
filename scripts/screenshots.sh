#!/usr/bin/env bash
# Refreshes docs/screenshots/{before,after}-apply.png: runs the real program
# under a private Xvfb on a fresh copy of the sample data file, captures the
# window, presses Enter (Apply, the default button) and captures it again.
# Needs (Debian): xvfb xdotool imagemagick fonts-liberation (Arial's metrics).
# There is no window manager, so the pictures show the client area without a title bar.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TAVO_BUILD_DIR:-build-shot}"
jobs="${TAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}"
out=docs/screenshots
cmake -S . -B "$build" -G Ninja -DTAVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target TAVOQKPatch

# Without Arial, Qt falls back to a font of other widths and the texts no longer fit as designed.
case "$(fc-match -f '%{family}' Arial)" in
  *Arial* | *Liberation\ Sans* | *Arimo*) ;;
  *) echo "warning: no Arial or metric-compatible font (apt-get install fonts-liberation)" >&2 ;;
esac

scratch="$(mktemp -d)"
cp "$build/app/TAVOQKPatch" "$scratch/"
cp tests/data/tavo-old.mdb "$scratch/TAVOData.mdb"
mkdir -p "$out"

xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$scratch"
}
trap cleanup EXIT

source scripts/lib/xvfb.sh
start_xvfb "$scratch" || exit 1

# A plain session: no desktop theme or scaling from the caller's environment.
mkdir -m 700 "$scratch/runtime"
env -u QT_SCALE_FACTOR -u QT_FONT_DPI -u QT_STYLE_OVERRIDE QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$scratch/runtime" \
  "$scratch/TAVOQKPatch" &
app_pid=$!

window=""
for _ in $(seq 100); do
  window="$(xdotool search --onlyvisible --name 'TAVO\(tm\)' 2>/dev/null | head -n1)" && [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || { echo "the window did not appear" >&2; exit 1; }

shoot() {
  sleep 2  # let the window paint (and, the second time, the patch finish)
  import -window "$window" "png:$1.tmp"
  # Small PNGs: no timestamps or other metadata, so unchanged pictures stay byte-equal.
  convert "$1.tmp" -strip -define png:exclude-chunks=date,time "$1"
  rm -f "$1.tmp"
}

shoot "$out/before-apply.png"
xdotool windowfocus --sync "$window" key Return
shoot "$out/after-apply.png"

# Leave as a user would: Escape presses Exit, which asks whether to start
# TAVO; Escape again answers No.
xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 50); do
  question="$(xdotool search --onlyvisible --name '^TAVO Update$' 2>/dev/null | head -n1)" && [[ -n "$question" ]] && break
  sleep 0.1
done
[[ -n "${question:-}" ]] && xdotool windowfocus --sync "$question" key Escape
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "the program did not end; stopping it" >&2
  kill "$app_pid"
fi
wait "$app_pid" 2>/dev/null || true
app_pid=""
ls -l "$out"
