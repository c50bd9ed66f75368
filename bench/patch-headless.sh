#!/usr/bin/env bash
# Applies the patch to a data file with the real program, under a private
# Xvfb, pressing its keys with xdotool as a user would: Enter applies, Escape
# closes the dialog, Escape answers "No" to starting TAVO. The file is patched
# in place: the program sees it as TAVOData.mdb beside itself through a hard
# link (so a file of any size is not copied); keep a copy first to compare.
# usage: bench/patch-headless.sh FILE [TAVOQKPatch]
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
file="$(realpath "$1")"
program="${2:-$here/build/app/TAVOQKPatch}"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (apt-get install xvfb xdotool)" >&2; exit 2; }
done
[[ -x "$program" ]] || { echo "no program at $program: build the TAVOQKPatch target" >&2; exit 2; }

# Beside the file, so the hard link stays on its file system.
scratch="$(mktemp -d "$(dirname "$file")/patch-run.XXXXXX")"
xvfb_pid="" app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }
  rm -rf "$scratch"
}
trap cleanup EXIT

source "$here/scripts/lib/xvfb.sh"
start_xvfb "$scratch" || exit 1
mkdir -m 700 "$scratch/runtime" "$scratch/config"

press_tries=600  # a big file takes a while to open

cp "$program" "$scratch/TAVOQKPatch"
ln "$file" "$scratch/TAVOData.mdb"
start=$(date +%s.%N)
env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb \
  "$scratch/TAVOQKPatch" 2>"$scratch/stderr" &
app_pid=$!
press '^TAVO\(tm\)' Return || { echo "no dialog; the program said: $(cat "$scratch/stderr")" >&2; exit 1; }
for _ in $(seq 3000); do
  grep -q 'Patch successfully applied.\|not applied\|failed' "$scratch/stderr" && break
  sleep 0.1
done
applied=$(date +%s.%N)
press '^TAVO\(tm\)' Escape || echo "no dialog after Apply" >&2
press '^TAVO Update$' Escape || echo "no question about starting TAVO" >&2
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"
status=$?
app_pid=""
grep -v '^QStandardPaths' "$scratch/stderr"
echo "exit status $status; Enter to outcome $(python3 -c "print(f'{$applied - $start:.2f}')") s"
[[ "$status" -eq 0 ]] && grep -q '^Patch successfully applied.$' "$scratch/stderr"
