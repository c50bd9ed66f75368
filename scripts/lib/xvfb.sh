# Sourced by the scripts that drive the real program in a private X server.

# start_xvfb DIR: starts Xvfb on a display number it picks itself (written to
# DIR/display once it accepts clients); sets xvfb_pid and exports DISPLAY.
start_xvfb() {
  local dir="$1"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s "$dir/display" ]] && break; sleep 0.1; done
  [[ -s "$dir/display" ]] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$dir/display")"
}

# press TITLE KEY...: waits (press_tries tenths of a second, 100 unless set)
# for a visible window whose title matches while $app_pid runs, then sends
# it the keys.
press() {
  local title="$1" window=""
  shift
  for _ in $(seq "${press_tries:-100}"); do
    window="$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1)" && [[ -n "$window" ]] && break
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  [[ -n "$window" ]] || return 1
  xdotool windowfocus --sync "$window" key --delay 100 "$@"
}
