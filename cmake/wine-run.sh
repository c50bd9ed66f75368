#!/bin/sh
# Runs a Windows program under wine in the build's own prefix (first argument),
# so tests neither use nor change ~/.wine. The prefix is made once, by whichever
# test gets there first; the others wait for it.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko install prompts: the tests need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
if [ ! -f "$prefix/.tavo-ready" ]; then
  mkdir -p "$prefix"
  flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/.tavo-ready" ] || { wineboot -i >/dev/null 2>&1 && touch "$WINEPREFIX/.tavo-ready"; }'
fi
exec wine "$@"
