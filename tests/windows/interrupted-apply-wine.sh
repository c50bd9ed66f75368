#!/usr/bin/env bash
# TAVOQKPatch.exe under wine, ended with SIGKILL at random moments of Apply,
# then run again to the end: each file must end patched exactly once and whole.
#   interrupted-apply-wine.sh PATCH_EXE TAVO_STANDIN_EXE JETSQL_EXE DATA_DIR WORK_DIR [KILLS]
# KILLS (default 24) are spread over the four sample layouts. The kill comes a
# random delay after the first journal appears beside the file, within the
# time Apply's writes take (measured first on a clean run), so most land while
# Apply writes. After each kill:
#   - no journal and the history row there: the kill came after the commit;
#     the file must be patched and whole as it is (a second run would add a
#     second row, as it should);
#   - otherwise the program runs again to the end, playing back any journal,
#     and the file must be patched, whole and hold one history row.
# Whole: `jetsql check` passes and mdb-export reads every table. The delays
# come from $RANDOM seeded with TAVO_KILL_SEED (printed; set it to replay a
# run). Exit 77 when a tool it needs is missing.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib/wine.sh"
exe=$1 standin=$2 jetsql=$3 data=$4 work=$5 kills=${6:-24}

for tool in Xvfb openbox xdotool wine wineserver mdb-export cmp; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$(dirname "$work")/wine-interrupted-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
export LC_ALL=C.UTF-8
settings='HKCU\Software\VB and VBA Program Settings\TAVO'

source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
cleanup() {
  [ -n "${program_pid:-}" ] && kill -9 "$program_pid" 2>/dev/null
  wineserver -k 2>/dev/null  # this prefix's programs only
  stop_xvfb
}
trap cleanup EXIT
start_xvfb "$work" || exit 1
start_wm "$work" || exit 1
wineboot -i >/dev/null 2>&1
wine reg delete "$settings" /f >/dev/null 2>&1

seed=${TAVO_KILL_SEED:-$(($(date +%s) % 32768))}
RANDOM=$seed
echo "seed $seed (TAVO_KILL_SEED=$seed replays these delays)"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

main_title='^TAVO\(tm\) - Pellomar $'
report_title='^(TAVO Patch|TAVOQKPatch)$'
# As in e2e-wine.sh: a visible window's id, waiting up to $2 seconds.
find_window() {
  local deadline=$(($(date +%s) + ${2:-20})) id
  while [ "$(date +%s)" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
press_window() {  # ID KEY
  xdotool windowactivate --sync "$1" >/dev/null 2>&1
  sleep 0.2
  xdotool key --clearmodifiers "$2"
}
press() {  # TITLE KEY [SECONDS]
  local id
  id=$(find_window "$1" "${3:-20}") || return 1
  press_window "$id" "$2"
}
# Starts the program in DIR and waits for its dialog. `wine` runs it from
# start.exe, which waits for it and ends with its exit status: $launcher_pid.
# The program's own process, the one a kill ends, is $program_pid: the owner
# of the dialog ($program_window) whose command line is this folder's exe
# (64-bit wine names it by its Windows path, 32-bit wine by its Unix one).
start_patch() {  # NAME DIR
  (cd "$2" && exec wine "$2/TAVOQKPatch.exe" >"$2/out.txt" 2>"$2/err.txt") &
  launcher_pid=$! program_pid="" program_window=""
  local want="Z:${2//\//\\}\\TAVOQKPatch.exe" unix="$2/TAVOQKPatch.exe" deadline=$(($(date +%s) + 30)) id pid arg0
  while [ "$(date +%s)" -lt "$deadline" ]; do
    for id in $(xdotool search --onlyvisible --name "$main_title" 2>/dev/null); do
      pid=$(xdotool getwindowpid "$id" 2>/dev/null) || continue
      IFS= read -r -d '' arg0 <"/proc/$pid/cmdline" 2>/dev/null || continue
      [ "$arg0" = "$want" ] || [ "$arg0" = "$unix" ] && { program_pid=$pid program_window=$id; return 0; }
    done
    sleep 0.1
  done
  fail "$1: its dialog did not come up"
  return 1
}
# Ends the program with SIGKILL (nothing flushed) and reaps its launcher;
# the launcher itself when the program was never found.
kill_patch() {
  kill -9 "${program_pid:-$launcher_pid}" 2>/dev/null
  wait "$launcher_pid" 2>/dev/null
  program_pid="" program_window="" launcher_pid=""
}
# A run to the end: Enter applies, each report box acknowledged, Escape, and
# n to the start question; a failure if any step or the exit status is amiss.
run_to_end() {  # NAME DIR
  start_patch "$1" "$2" || { kill_patch; return; }
  press_window "$program_window" Return
  local deadline=$(($(date +%s) + 60))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    if find_window "$report_title" 1 >/dev/null; then
      press "$report_title" Return
      sleep 0.3
    elif applied "$2"; then
      break
    fi
    kill -0 "$program_pid" 2>/dev/null || break
  done
  press_window "$program_window" Escape
  press '^TAVO Update$' n || { fail "$1: no start question"; kill_patch; return; }
  for _ in $(seq 300); do
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$launcher_pid" 2>/dev/null; then
    fail "$1: still running 30 s after n"
    kill_patch
    return
  fi
  wait "$launcher_pid"
  local rc=$?
  program_pid="" launcher_pid=""
  [ "$rc" = 0 ] || { fail "$1: exit status $rc"; head -5 "$2/err.txt"; }
}
applied() { grep -qE "Patch successfully applied|patch was not applied" "$1/err.txt"; }
# The clock in microseconds is ${EPOCHREALTIME/./}, a builtin's: the poll
# below forks nothing between its looks at the outcome, so it sees a journal
# that lives a few milliseconds, unless a loaded machine leaves it waiting for
# a core all that time. Until the journal of FILE exists (0); or Apply ended
# without it being seen (2); or the program ended or 30 s passed (1).
await_journal() {  # FILE DIR
  local deadline=$((${EPOCHREALTIME/./} + 30000000)) n=0
  while [ ! -e "$1-journal" ]; do
    ((++n % 200)) && continue
    applied "$2" && return 2
    kill -0 "$program_pid" 2>/dev/null || return 1
    [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
  done
}
# Spins until the clock passes TARGET (microseconds): sleep(1) is too coarse.
spin_until() { while [ "${EPOCHREALTIME/./}" -lt "$1" ]; do :; done; }
history_rows() { mdb-export "$1" updates 2>/dev/null | grep -c 'Patch QK1004'; }
# Whole: jetsql's check (on a copy at a plain path, with its journal if it
# has one: a reader sees the last commit through it) and mdb-export.
whole() {  # NAME FILE
  local t ok=0
  rm -f "$work/check.mdb" "$work/check.mdb-journal"
  cp "$2" "$work/check.mdb"
  [ -e "$2-journal" ] && cp "$2-journal" "$work/check.mdb-journal"
  wine "$jetsql" "$work/check.mdb" check >"$work/check.txt" 2>&1 ||
    { fail "$1: jetsql check"; cat "$work/check.txt"; ok=1; }
  rm -f "$work/check.mdb" "$work/check.mdb-journal"
  [ -e "$2-journal" ] && return "$ok"  # mdbtools would read the file without its journal
  for t in QKINFO QKTMC updates QKBIOCODE QKNOTES; do
    mdb-export "$2" "$t" >/dev/null 2>&1 || { fail "$1: mdb-export cannot read $t"; ok=1; }
  done
  return "$ok"
}
patched_once() {  # NAME FILE
  [ ! -e "$2-journal" ] || fail "$1: a journal is left beside the file"
  whole "$1" "$2"
  [ "$(mdb-export "$2" QKINFO | grep -c 'Occurs as a normal member of the oral cavity flora')" = 2 ] ||
    fail "$1: rows 28 and 40 do not have the new comments"
  local rows
  rows=$(history_rows "$2")
  [ "$rows" = 1 ] || fail "$1: $rows history rows, not one"
}
case_dir() {  # NAME SAMPLE
  local dir="$work/$1"
  mkdir -p "$dir"
  cp "$exe" "$dir/TAVOQKPatch.exe"
  cp "$standin" "$dir/TAVO.exe"
  cp "$data/$2" "$dir/TAVOData.mdb"
  chmod u+w "$dir/TAVOData.mdb"
  echo "$dir"
}

samples=(tavo-old tavo-new tavo-2003 tavo-full-pages)

# How long Apply writes: from the first journal to the last one gone, on a
# clean run of each sample (the longest of them).
window_us=0
for sample in "${samples[@]}"; do
  dir=$(case_dir "clean-$sample" "$sample.mdb")
  start_patch "$sample" "$dir" || { kill_patch; continue; }
  press_window "$program_window" Return
  file="$dir/TAVOData.mdb"
  await_journal "$file" "$dir"
  case $? in
    1) fail "$sample: Apply did not end"; kill_patch; continue ;;
    2) echo "$sample: Apply's journals came and went unseen"; kill_patch; continue ;;
  esac
  first=${EPOCHREALTIME/./} last=$first n=0
  while :; do
    [ -e "$file-journal" ] && last=${EPOCHREALTIME/./}
    ((++n % 200)) && continue
    applied "$dir" && break
    kill -0 "$program_pid" 2>/dev/null || break
  done
  took=$((last - first))
  echo "$sample: Apply wrote for $((took / 1000)) ms"
  [ "$took" -gt "$window_us" ] && window_us=$took
  kill_patch
done
# A millisecond past it (15 ms when no run was seen): most kills land while
# Apply writes, some after its commit.
[ "$window_us" -gt 0 ] || window_us=15000
window_us=$((window_us + 1000))

landed_journal=0 landed_between=0 landed_after=0 landed_before=0 reran=0 unseen=0
for ((k = 0; k < kills; k++)); do
  sample=${samples[$((k % ${#samples[@]}))]}
  name="kill$k-$sample" failed_before=$failures
  dir=$(case_dir "$name" "$sample.mdb")
  file="$dir/TAVOData.mdb"
  delay=$(((RANDOM * 32768 + RANDOM) % window_us))
  start_patch "$name" "$dir" || { kill_patch; continue; }
  press_window "$program_window" Return
  await_journal "$file" "$dir"
  seen=$?
  [ "$seen" = 1 ] && { fail "$name: Apply did not end"; kill_patch; continue; }
  if [ "$seen" = 0 ]; then
    spin_until $((${EPOCHREALTIME/./} + delay))
    when="$((delay / 1000)) ms after the journal appeared"
  else
    when="at the outcome, the journals unseen"
    unseen=$((unseen + 1))
  fi
  kill_patch

  # Where it landed, before anything opens the file again.
  journal=no
  [ -e "$file-journal" ] && journal=yes
  changed=no
  cmp -s "$data/$sample.mdb" "$file" || changed=yes
  rows=0
  [ "$journal" = no ] && rows=$(history_rows "$file")
  if [ "$journal" = yes ]; then
    where="mid-write, a journal left"
    landed_journal=$((landed_journal + 1))
  elif [ "$rows" != 0 ]; then
    where="after the commit"
    landed_after=$((landed_after + 1))
  elif [ "$changed" = yes ]; then
    where="mid-write, between the patch and its history row"
    landed_between=$((landed_between + 1))
  else
    where="before Apply wrote"
    landed_before=$((landed_before + 1))
  fi
  if [ "$where" = "after the commit" ]; then
    patched_once "$name" "$file"
    outcome="patched once"
  else
    # Whatever it left is a whole file, as a reader sees it.
    whole "$name (as left)" "$file"
    run_to_end "$name (run again)" "$dir"
    reran=$((reran + 1))
    patched_once "$name" "$file"
    outcome="run again, patched once"
  fi
  [ "$failures" = "$failed_before" ] || outcome="see the failures above"
  echo "$name: killed $when, $where; $outcome"
done

echo "$kills kills over ${#samples[@]} layouts within $((window_us / 1000)) ms of the first journal:" \
  "$landed_journal left a journal, $landed_between between the patch and its history row," \
  "$landed_after after the commit ($unseen of them with the journals unseen), $landed_before before any write;" \
  "$reran run again"
[ $((landed_journal + landed_between)) -gt 0 ] || fail "no kill landed while Apply wrote"
[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "every interrupted Apply ended patched once and whole"
