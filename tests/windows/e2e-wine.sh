#!/usr/bin/env bash
# End-to-end runs of TAVOQKPatch.exe under wine, in its own Xvfb with openbox
# (wine takes the keyboard focus from a window manager), keys sent with xdotool:
#   e2e-wine.sh PATCH_EXE TAVO_STANDIN_EXE HOLD_FILE_EXE JETSQL_EXE DATA_DIR WORK_DIR
# Each case puts the exe (and a stand-in TAVO.exe) in a folder of its own with
# a copy of a sample file, drives the dialog, then reads the result with
# mdbtools and `jetsql check`. Exit 77 when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib/wine.sh"
exe=$1 standin=$2 holder=$3 jetsql=$4 data=$5 work=$6

for tool in Xvfb openbox xdotool wine wineserver winepath mdb-export cmp; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
# Its own prefix, so the registry starts without TAVO's setting; UTF-8 so
# non-ASCII paths pass from here to wine intact.
export WINEPREFIX="$(dirname "$work")/wine-e2e-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
export LC_ALL=C.UTF-8
settings='HKCU\Software\VB and VBA Program Settings\TAVO'

source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
cleanup() {
  wineserver -k 2>/dev/null  # this prefix's programs only
  stop_xvfb
}
trap cleanup EXIT
start_xvfb "$work" || exit 1
start_wm "$work" || exit 1
boot_prefix || { echo "SKIP: wine cannot run 32-bit programs (wine32 is not installed)"; exit 77; }
wine reg delete "$settings" /f >/dev/null 2>&1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

main_title='^TAVO\(tm\) - Pellomar $'
# Messages are titled "TAVO Patch"; error reports by the exe's name.
report_title='^(TAVO Patch|TAVOQKPatch)$'
# Prints the id of a visible window whose title matches, waiting up to $2 seconds.
find_window() {
  local deadline=$(($(date +%s) + ${2:-20})) id
  while [ "$(date +%s)" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
press() {  # TITLE KEY
  local id
  id=$(find_window "$1" "${3:-20}") || return 1
  xdotool windowactivate --sync "$id" >/dev/null 2>&1
  sleep 0.3
  xdotool key --clearmodifiers "$2"
}
start_patch() {  # DIR
  rm -f "$1/rc"
  (cd "$1" && wine "$1/TAVOQKPatch.exe" >"$1/out.txt" 2>"$1/err.txt"; echo $? >"$1/rc") &
}
wait_exit() {  # DIR -> prints the exit status
  for _ in $(seq 200); do [ -f "$1/rc" ] && { cat "$1/rc"; return 0; }; sleep 0.1; done
  echo timeout
}
# Presses Enter on every report box until the patch is done or the program ended; prints how many.
acknowledge_reports() {  # DIR
  local n=0 deadline=$(($(date +%s) + 60))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    if find_window "$report_title" 1 >/dev/null; then
      press "$report_title" Return && n=$((n + 1))
      sleep 0.5
    elif [ -f "$1/rc" ] || grep -qE "Patch successfully applied|patch was not applied" "$1/err.txt"; then
      break
    fi
  done
  echo "$n"
}
case_dir() {  # NAME SAMPLE|"" -> a folder with the exe, TAVO.exe and TAVOData.mdb
  local dir="$work/$1"
  mkdir -p "$dir"
  cp "$exe" "$dir/TAVOQKPatch.exe"
  cp "$standin" "$dir/TAVO.exe"
  if [ -n "$2" ]; then cp "$data/$2" "$dir/TAVOData.mdb"; chmod u+w "$dir/TAVOData.mdb"; fi
  echo "$dir"
}
whole_and_patched() {  # NAME FILE
  local t
  for t in QKINFO QKTMC updates QKBIOCODE QKNOTES; do
    mdb-export "$2" "$t" >/dev/null 2>&1 || fail "$1: mdb-export cannot read $t"
  done
  # jetsql takes its arguments in the ANSI code page: check a copy at a plain path.
  cp "$2" "$work/check.mdb"
  wine "$jetsql" "$work/check.mdb" check >"$work/check.txt" 2>&1 || { fail "$1: jetsql check"; cat "$work/check.txt"; }
  rm -f "$work/check.mdb"
  [ "$(mdb-export "$2" QKINFO | grep -c 'Occurs as a normal member of the oral cavity flora')" = 2 ] ||
    fail "$1: rows 28 and 40 do not have the new comments"
  mdb-export "$2" updates | grep -q 'Patch QK1004' || fail "$1: no history row"
}
# Escape, then the start question answered with KEY (y or n).
exit_answering() {  # NAME DIR KEY
  press "$main_title" Escape || { fail "$1: no dialog for Escape"; return; }
  find_window '^TAVO Update$' 20 >/dev/null || { fail "$1: Escape did not ask to start TAVO"; return; }
  grep -q "Would you like to start TAVO now?" "$2/err.txt" || fail "$1: the question's text"
  press '^TAVO Update$' "$3"
  local rc
  rc=$(wait_exit "$2")
  [ "$rc" = 0 ] || fail "$1: exit status $rc after Apply"
}

# Applied beside the exe: Enter applies, Escape asks, y starts TAVO (minimised, in its folder), n does not.
answer=y
for sample in tavo-old tavo-new tavo-2003 tavo-full-pages; do
  dir=$(case_dir "$sample" "$sample.mdb")
  start_patch "$dir"
  press "$main_title" Return 30 || { fail "$sample: the dialog did not come up"; continue; }
  reports=$(acknowledge_reports "$dir")
  exit_answering "$sample" "$dir" "$answer"
  whole_and_patched "$sample" "$dir/TAVOData.mdb"
  for _ in $(seq 50); do [ -f "$dir/TAVO.ran" ] && break; sleep 0.1; done
  if [ "$answer" = y ]; then
    if [ -f "$dir/TAVO.ran" ]; then
      grep -q "^show=2" "$dir/TAVO.ran" || fail "$sample: TAVO not started minimised: $(cat "$dir/TAVO.ran")"
      grep -qF "cwd=$(winepath -w "$dir")" "$dir/TAVO.ran" || fail "$sample: TAVO not started in its folder"
    else
      fail "$sample: y did not start TAVO"
    fi
  else
    [ ! -f "$dir/TAVO.ran" ] || fail "$sample: n started TAVO"
  fi
  ok "$sample: applied after $reports report(s), answered $answer"
  answer=$([ "$answer" = y ] && echo n || echo y)
done

# No row 40: one report, the file unchanged.
dir=$(case_dir no-row40 tavo-no-row40.mdb)
start_patch "$dir"
if press "$main_title" Return 30; then
  reports=$(acknowledge_reports "$dir")
  [ "$reports" = 1 ] || fail "no-row40: $reports reports, not one"
  press "$main_title" Escape
  find_window '^TAVO Update$' 5 >/dev/null && press '^TAVO Update$' n
  wait_exit "$dir" >/dev/null
  cmp -s "$data/tavo-no-row40.mdb" "$dir/TAVOData.mdb" || fail "no-row40: the file changed"
  ok "no-row40: $reports report, file unchanged"
else
  fail "no-row40: the dialog did not come up"
fi

# Nothing beside the exe: the registry's DataPath names the file, in a folder with non-ASCII letters.
dir=$(case_dir registry "")
mkdir -p "$work/Données Ωmega"
cp "$data/tavo-old.mdb" "$work/Données Ωmega/TAVOData.mdb"
chmod u+w "$work/Données Ωmega/TAVOData.mdb"
wine reg add "$settings\\ZUDData" /v DataPath /t REG_SZ /d "$(winepath -w "$work/Données Ωmega/TAVOData.mdb")" /f >/dev/null 2>&1
start_patch "$dir"
if press "$main_title" Return 30; then
  reports=$(acknowledge_reports "$dir")
  exit_answering registry "$dir" n
  whole_and_patched registry "$work/Données Ωmega/TAVOData.mdb"
  ok "registry: the file DataPath names applied after $reports report(s)"
else
  fail "registry: the dialog did not come up"; cat "$dir/err.txt"
fi
wine reg delete "$settings" /f >/dev/null 2>&1

# DataPath in the forms labs use. Wine reaches a share \\labserver\tavo through
# dosdevices/unc/labserver/tavo and a mapped drive T: through dosdevices/t:.
mkdir -p "$work/share" "$work/mapped" "$WINEPREFIX/dosdevices/unc/labserver"
ln -sfn "$work/share" "$WINEPREFIX/dosdevices/unc/labserver/tavo"
ln -sfn "$work/mapped" "$WINEPREFIX/dosdevices/t:"
# Runs the patch with nothing beside it and DataPath = VALUE, which reaches FILE.
datapath_case() {  # NAME VALUE FILE
  local dir reports
  dir=$(case_dir "$1" "")
  cp "$data/tavo-new.mdb" "$3"
  chmod u+w "$3"
  wine reg add "$settings\\ZUDData" /v DataPath /t REG_SZ /d "$2" /f >/dev/null 2>&1
  start_patch "$dir"
  if press "$main_title" Return 30; then
    reports=$(acknowledge_reports "$dir")
    exit_answering "$1" "$dir" n
    whole_and_patched "$1" "$3"
    ok "$1: DataPath '$2' applied after $reports report(s)"
  else
    fail "$1: DataPath '$2' did not open"; cat "$dir/err.txt"
    find_window "$report_title" 1 >/dev/null && press "$report_title" Return
    wait_exit "$dir" >/dev/null
  fi
  wine reg delete "$settings" /f >/dev/null 2>&1
}
datapath_case share '\\labserver\tavo\TAVOData.mdb' "$work/share/TAVOData.mdb"
datapath_case verbatim-share '\\?\UNC\labserver\tavo\TAVOData.mdb' "$work/share/TAVOData.mdb"
datapath_case verbatim-drive '\\?\T:\TAVOData.mdb' "$work/mapped/TAVOData.mdb"
datapath_case mapped-drive 'T:\TAVOData.mdb' "$work/mapped/TAVOData.mdb"
datapath_case trailing-blank '\\labserver\tavo\TAVOData.mdb ' "$work/share/TAVOData.mdb"

# A share path with nothing there: the not-found text, naming where it looked.
dir=$(case_dir missing-share "")
wine reg add "$settings\\ZUDData" /v DataPath /t REG_SZ /d '\\labserver\nothing\TAVOData.mdb' /f >/dev/null 2>&1
start_patch "$dir"
if press "$report_title" Return 30; then
  rc=$(wait_exit "$dir")
  [ "$rc" = 2 ] || fail "missing-share: exit status $rc, not 2"
  grep -q "failed to locate the TAVOData.mdb" "$dir/err.txt" || fail "missing-share: not the not-found text"
  grep -qF 'at TAVO'"'"'s DataPath setting: "\\labserver\nothing\TAVOData.mdb"' "$dir/err.txt" ||
    fail "missing-share: the setting's value is not named: $(cat "$dir/err.txt")"
  grep -qF "beside the patch: $(winepath -w "$dir")\\TAVOData.mdb" "$dir/err.txt" ||
    fail "missing-share: the place beside the patch is not named: $(cat "$dir/err.txt")"
  ok "missing-share: not found, both places named"
else
  fail "missing-share: no report"
fi
wine reg delete "$settings" /f >/dev/null 2>&1

# Installed below Program Files with the account's VirtualStore copy: the copy
# is patched (TAVO reads it), the original left as it was.
pf="$(winepath -u 'C:\Program Files (x86)')/TAVO QK e2e"
store="$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")/VirtualStore/Program Files (x86)/TAVO QK e2e"
rm -rf "$pf" "$store"
mkdir -p "$pf" "$store"
cp "$exe" "$pf/TAVOQKPatch.exe"
cp "$standin" "$pf/TAVO.exe"
cp "$data/tavo-old.mdb" "$pf/TAVOData.mdb"
cp "$data/tavo-old.mdb" "$store/TAVOData.mdb"
chmod u+w "$pf/TAVOData.mdb" "$store/TAVOData.mdb"
start_patch "$pf"
if press "$main_title" Return 30; then
  reports=$(acknowledge_reports "$pf")
  exit_answering virtual-store "$pf" n
  whole_and_patched virtual-store "$store/TAVOData.mdb"
  cmp -s "$data/tavo-old.mdb" "$pf/TAVOData.mdb" || fail "virtual-store: the original under Program Files changed"
  grep -q "copy Windows keeps for your account" "$pf/err.txt" || fail "virtual-store: the user is not told which file"
  ok "virtual-store: the account's copy applied after $reports report(s), the original unchanged"
else
  fail "virtual-store: the dialog did not come up"; cat "$pf/err.txt"
fi
rm -rf "$pf" "$store"

# (A program folder past MAX_PATH is covered by win32_platform_test: wine
# cannot start a program from one.)

# Held open by another program (shared read/write and a .ldb, as Jet holds it): refused, unchanged.
dir=$(case_dir held tavo-old.mdb)
wine "$holder" "$dir/TAVOData.mdb" >/dev/null 2>&1 &
holder_pid=$!
for _ in $(seq 100); do [ -f "$dir/TAVOData.mdb.held" ] && break; sleep 0.1; done
start_patch "$dir"
if press "$report_title" Return 30; then
  rc=$(wait_exit "$dir")
  [ "$rc" = 2 ] || fail "held: exit status $rc, not 2"
  cmp -s "$data/tavo-old.mdb" "$dir/TAVOData.mdb" || fail "held: the file changed"
  ok "held: refused ($(head -1 "$dir/err.txt")), file unchanged"
else
  fail "held: no refusal"
  find_window "$main_title" 1 >/dev/null && press "$main_title" Escape
fi
touch "$dir/TAVOData.mdb.release"
wait "$holder_pid"

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all end-to-end cases passed"
