# Sourced first thing by the bash scripts that run wine themselves: the script
# starts again with a fixed address space layout, which every program it
# starts inherits (cmake/wine-run.sh says why wine needs it).
if [ -z "${TAVO_WINE_FIXED_LAYOUT:-}" ]; then
  TAVO_WINE_FIXED_LAYOUT=1 exec setarch "$(uname -m)" -R bash "$0" "$@"
fi
