#!/usr/bin/env bash
# The real program under a private Xvfb, as a user meets it: each reason the
# data file cannot be opened gives its own message box (dismissed with Enter),
# the same text on standard error, a non-zero exit status and a file left
# byte for byte as it was; a DataPath whose folder name holds ", ;" is found
# and patched (Enter applies, Escape exits, Escape answers No).
# usage: startup_messages.sh TAVOQKPatch hold_file jetsql FIXTURES_DIR
set -uo pipefail
program="$1" holder="$2" jetsql="$3" fixtures="$4"

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (apt-get install xvfb xdotool)"; exit 77; }
done

scratch="$(mktemp -d)"
xvfb_pid="" app_pid="" holder_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null
  [[ -n "$holder_pid" ]] && kill "$holder_pid" 2>/dev/null
  stop_xvfb
  rm -rf "$scratch"
}
trap cleanup EXIT

source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
start_xvfb "$scratch" 2>&1 || exit 1
mkdir -m 700 "$scratch/runtime"

failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }


# Starts the program from its folder with its own settings folder.
start() {
  local exe_dir="$1"
  env -u QT_QPA_PLATFORM -u QT_SCALE_FACTOR XDG_CONFIG_HOME="$scratch/config-$case" \
    XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb \
    "$exe_dir/TAVOQKPatch" 2>"$scratch/stderr-$case" &
  app_pid=$!
}

# Waits for the program to end; sets $status.
finish() {
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then
    fail "the program did not end"
    kill "$app_pid"
  fi
  wait "$app_pid"
  status=$?
  app_pid=""
}

# One refusal: set-up function, the text its single line on standard error must hold.
refusal() {
  case="$1"
  local setup="$2" expected="$3"
  local dir="$scratch/$case"
  mkdir -p "$dir"
  cp "$program" "$dir/TAVOQKPatch"
  "$setup" "$dir"
  local before=""
  [[ -f "$dir/TAVOData.mdb" ]] && before="$(sha256sum <"$dir/TAVOData.mdb")"
  start "$dir"
  press '^TAVO Patch$' Return || fail "no message box"
  finish
  [[ -n "$holder_pid" ]] && { kill "$holder_pid"; wait "$holder_pid" 2>/dev/null; holder_pid=""; }
  local lines
  lines="$(grep -v '^QStandardPaths' "$scratch/stderr-$case")"
  [[ "$(wc -l <<<"$lines")" -eq 1 ]] || fail "not one line on standard error: $lines"
  [[ "$lines" == *"$expected"* ]] || fail "standard error says: $lines"
  [[ "$status" -ne 0 ]] || fail "exit status 0"
  if [[ -n "$before" ]]; then
    [[ "$(sha256sum <"$dir/TAVOData.mdb")" == "$before" ]] || fail "the data file changed"
    [[ ! -e "$dir/TAVOData.mdb-journal" ]] || fail "a journal was left"
  fi
  echo "ok [$case] exit $status: $lines"
}

locked() {
  cp "$fixtures/tavo-old.mdb" "$1/TAVOData.mdb"
  coproc HOLD { "$holder" "$1/TAVOData.mdb"; }
  holder_pid=$HOLD_PID
  read -r -u "${HOLD[0]}" said && [[ "$said" == held ]] || fail "the other program could not hold the file"
}
left_over_lock() {
  cp "$fixtures/tavo-old.mdb" "$1/TAVOData.mdb"
  : >"$1/TAVOData.ldb"
}
damaged() {
  cp "$fixtures/tavo-old.mdb" "$1/TAVOData.mdb"
  printf 'not a database' | dd of="$1/TAVOData.mdb" bs=1 seek=0 conv=notrunc status=none
}
read_only() {
  cp "$fixtures/tavo-old.mdb" "$1/TAVOData.mdb"
  chmod a-w "$1/TAVOData.mdb"
}
read_only_folder() {
  cp "$fixtures/tavo-old.mdb" "$1/TAVOData.mdb"
  chmod a-w "$1"
}
nothing() { :; }

refusal locked locked "is in use by another program, so the patch cannot update it. Close TAVO"
refusal left-over-lock left_over_lock "its lock file $scratch/left-over-lock/TAVOData.ldb exists."
refusal read-only read_only "TAVOData.mdb is read-only, so the patch cannot update it."
# A privileged user may write into any folder, so only others can see this one.
if [[ "$(id -u)" -ne 0 ]]; then
  refusal read-only-folder read_only_folder "The folder $scratch/read-only-folder that holds the data file"
  chmod u+w "$scratch/read-only-folder"
fi
refusal damaged damaged "is damaged or is not a TAVO data file"
refusal no-file nothing "TAVO Patch failed to locate the TAVOData.mdb data file"

# The stored DataPath, read as written.
case="data-path"
exe_dir="$scratch/$case/exe"
data_dir="$scratch/$case/TAVO, data; 2004"
mkdir -p "$exe_dir" "$data_dir" "$scratch/config-$case"
cp "$fixtures/tavo-new.mdb" "$data_dir/TAVOData.mdb"
printf '[ZUDData]\nDataPath=%s\n' "$data_dir/TAVOData.mdb" >"$scratch/config-$case/TAVO.ini"
cp "$program" "$exe_dir/TAVOQKPatch"
start "$exe_dir"
press '^TAVO\(tm\)' Return || fail "no dialog"
for _ in $(seq 100); do grep -q 'Patch successfully applied.' "$scratch/stderr-$case" && break; sleep 0.1; done
press '^TAVO\(tm\)' Escape || fail "no dialog after Apply"
press '^TAVO Update$' Escape || fail "no start question"
finish
[[ "$status" -eq 0 ]] || fail "exit status $status"
grep -q '^Patch successfully applied.$' "$scratch/stderr-$case" || fail "standard error: $(cat "$scratch/stderr-$case")"
[[ "$("$jetsql" "$data_dir/TAVOData.mdb" query "SELECT [V-Factor Required] FROM QKINFO WHERE ID = 40")" == *95* ]] ||
  fail "row 40 not patched"
"$jetsql" "$data_dir/TAVOData.mdb" check >/dev/null || fail "the engine's check fails"
if command -v mdb-export >/dev/null; then
  mdb-export "$data_dir/TAVOData.mdb" QKTMC | grep -q 'V-Factor Required' || fail "mdb-export does not see the patch"
fi
echo "ok [$case] exit $status"

[[ "$failures" -eq 0 ]]
