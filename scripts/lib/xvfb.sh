# Sourced by the scripts and tests that drive a real program in a private X
# server. One way to start it, so every caller gets the same guarantees.

# await PID LOG WHAT CMD...: waits up to 20 s for CMD to succeed while PID
# runs; otherwise says WHAT went wrong and shows LOG.
await() {
  local pid="$1" log="$2" what="$3"
  shift 3
  for _ in $(seq 200); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$what:" >&2
  cat "$log" >&2
  return 1
}

# start_xvfb DIR [SIZE]: starts Xvfb on a display number it picks itself,
# waits until the display answers a client, sets xvfb_pid and exports DISPLAY.
# -noreset: by default Xvfb resets when its last client leaves, and a program
# that connects during the reset is dropped ("could not connect to display");
# tests start and end one program after another, so they would meet it.
start_xvfb() {
  local dir="$1" size="${2:-1024x768}"
  rm -f "$dir/display"
  Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  await "$xvfb_pid" "$dir/xvfb.log" "Xvfb did not start" test -s "$dir/display" || return 1
  export DISPLAY=":$(head -n1 "$dir/display")"
  await "$xvfb_pid" "$dir/xvfb.log" "Xvfb on $DISPLAY does not answer" xdotool getdisplaygeometry
}

# start_wm DIR: starts openbox on $DISPLAY and waits until it manages the
# screen (it answers the desktop count only then); sets wm_pid. Wine's windows
# take the keyboard focus only from a window manager.
start_wm() {
  local dir="$1"
  openbox >"$dir/openbox.log" 2>&1 &
  wm_pid=$!
  await "$wm_pid" "$dir/openbox.log" "openbox did not start" xdotool get_num_desktops
}

# stop_xvfb: ends the window manager and the X server this shell started.
stop_xvfb() {
  if [[ -n "${wm_pid:-}" ]]; then
    kill "$wm_pid" 2>/dev/null
    wait "$wm_pid" 2>/dev/null
    wm_pid=""
  fi
  if [[ -n "${xvfb_pid:-}" ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
  fi
  return 0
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
