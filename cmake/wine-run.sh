#!/bin/sh
# Runs a Windows program under wine in the build's own prefix (first argument),
# so tests neither use nor change ~/.wine. The prefix is made once, by whichever
# test gets there first; the others wait for it.
set -e
# Debian's wine64 is linked at 0x7d000000, and with address space
# randomisation the kernel starts its heap anywhere in the gigabyte above it;
# now and then the heap covers 0x7ffe0000, where wine must map the shared user
# data, and the program dies before it starts ("failed to map the shared user
# data: c0000018"). Without randomisation the heap sits right after the loader.
# The 32-bit loader that runs our exes is linked there too, but the kernel
# moves a 32-bit program's heap by at most 32 MiB, well short of 0x7ffe0000;
# the prefix is a 64-bit one, though, and its own programs (wineboot, cmd,
# the services) run under wine64, so every run keeps the fixed layout.
if [ -z "${TAVO_WINE_FIXED_LAYOUT:-}" ]; then
  TAVO_WINE_FIXED_LAYOUT=1 exec setarch "$(uname -m)" -R sh "$0" "$@"
fi
prefix=$1
shift
# Wine's own errors only: should wine itself fail, the test's output says why.
export WINEPREFIX="$prefix" WINEDEBUG=-all,err+all
# No Mono or Gecko install prompts: the tests need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
# Wine names Unix files in the locale's character set: the tests' non-ASCII
# paths need UTF-8 whatever the caller's locale (a bare machine has none).
export LC_ALL=C.UTF-8
mkdir -p "$prefix"
# Debian's wineserver ends the moment its last program does (-p0), and a
# program that connects while it ends fails ("recvmsg: Connection reset by
# peer"); tests start one program after another. So the prefix's server is
# started here first and stays for 10 minutes after the last program (exit
# status 2: it is already running). A new server's services (services.exe and
# the rest) start with its first program and keep that program's standard
# error for as long as the server lives: that first program runs here, on
# /dev/null, for ctest waits until a test's output pipe closes.
# A prefix made while wine32 was missing has an empty 32-bit system folder
# and every 32-bit program in it dies ("could not load kernel32.dll");
# wineboot does not fill the folder in later, so that prefix is made again.
# -o: neither the server nor the services may inherit the lock.
flock -o "$prefix.lock" sh -c '
  win32="$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll"
  if [ -f "$WINEPREFIX/system.reg" ] && [ ! -f "$win32" ]; then
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
  fi
  started=""
  wineserver -p600 </dev/null >/dev/null 2>&1 && started=1
  if [ ! -f "$WINEPREFIX/.tavo-ready" ]; then
    if wineboot -i </dev/null >/dev/null 2>&1; then
      if [ ! -f "$win32" ]; then
        echo "wine-run.sh: wine cannot run 32-bit programs: install wine32 (bash scripts/setup.sh test)" >&2
        exit 1
      fi
      touch "$WINEPREFIX/.tavo-ready"
    fi
  elif [ -n "$started" ]; then
    wine cmd /c exit 0 </dev/null >/dev/null 2>&1
  fi
  exit 0'
exec wine "$@"
