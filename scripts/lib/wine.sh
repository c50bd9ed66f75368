# Sourced first thing by the bash scripts that run wine themselves: the script
# starts again with a fixed address space layout, which every program it
# starts inherits (cmake/wine-run.sh says why wine needs it). Then gives
# boot_prefix, which they make their wine prefix with.
if [ -z "${TAVO_WINE_FIXED_LAYOUT:-}" ]; then
  TAVO_WINE_FIXED_LAYOUT=1 exec setarch "$(uname -m)" -R bash "$0" "$@"
fi

# boot_prefix: makes $WINEPREFIX (wineboot -i) and fails unless it can run
# 32-bit programs. A prefix made while wine32 was missing has an empty 32-bit
# system folder, every 32-bit program in it dies ("could not load
# kernel32.dll"), and wineboot does not fill the folder in later: such a
# prefix is deleted (its wine server ended first) and made again.
boot_prefix() {
  local win32="$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll"
  if [[ -f "$WINEPREFIX/system.reg" && ! -f "$win32" ]]; then
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    rm -rf "$WINEPREFIX"
  fi
  wineboot -i >/dev/null 2>&1
  [[ -f "$win32" ]]
}
