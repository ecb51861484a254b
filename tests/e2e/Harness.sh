# Shared by the end-to-end scripts (sourced): a virtual 1920 x 1080 screen with a window manager
# and a JACK server on its dummy back end, the built korvel started in a working folder of its own,
# and its clean exit when the window manager asks the main window to close.
#   source Harness.sh; e2e_start "$0" <korvel executable> <output folder>; ...; e2e_finish

fail() { echo "FAIL: $*" >&2; status=1; }

# Re-runs the calling script under Xvfb, then starts the servers and korvel and waits for the main
# window: sets korvel, out, work, window and korvel_pid.
e2e_start() {
  local script="$1"
  korvel="$2"
  out="$3"
  for tool in xvfb-run jackd jack_wait openbox xdotool wmctrl xwininfo xprop import convert compare; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)" >&2; exit 1; }
  done
  mkdir -p "$out"
  rm -f "$out"/*.png "$out"/korvel.log
  if [ -z "${KORVEL_E2E_INNER:-}" ]; then
    export KORVEL_E2E_INNER=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$script" "$korvel" "$out"
  fi

  status=0
  server="korvel-e2e-$$"
  export JACK_DEFAULT_SERVER="$server"
  jackd -n "$server" --no-realtime -d dummy -r 48000 -p 256 >"$out/jack.log" 2>&1 &
  jack_pid=$!
  openbox >"$out/openbox.log" 2>&1 &
  wm_pid=$!
  trap e2e_cleanup EXIT
  jack_wait -s "$server" -w -t 10 >/dev/null || { echo "FAIL: no JACK server" >&2; exit 1; }
  for _ in $(seq 1 40); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.25; done

  # A working folder of its own, so nothing lands beside the sources.
  work="$out/work"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && ulimit -c unlimited && exec "$korvel") >"$out/korvel.log" 2>&1 &
  korvel_pid=$!

  window=$(e2e_wait_window "Korvel 0.11.0   /   Nightbloom")
  [ -n "$window" ] || { echo "FAIL: no main window" >&2; cat "$out/korvel.log" >&2; exit 1; }
}

e2e_cleanup() {
  [ -n "${korvel_pid:-}" ] && kill -9 "$korvel_pid" 2>/dev/null
  kill "$wm_pid" 2>/dev/null
  kill -TERM "$jack_pid" 2>/dev/null
  wait "$jack_pid" 2>/dev/null
}

# Prints the id of the first window with exactly this title, waiting up to 30 s; empty if none.
e2e_wait_window() {
  local found=""
  for _ in $(seq 1 120); do
    found=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$found" ] && break
    kill -0 "$korvel_pid" 2>/dev/null || break
    sleep 0.25
  done
  echo "$found"
}

# X, Y, WIDTH and HEIGHT of a window's client area on the screen.
e2e_geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  X=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { print $4 }')
  Y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ { print $4 }')
}

# Asks the main window to close, expects korvel to exit with 0 within 20 s and leave no core dump;
# prints PASS and exits with the script's status.
e2e_finish() {
  wmctrl -i -c "$(printf '0x%08x' "$window")"
  local code=""
  for _ in $(seq 1 80); do
    if ! kill -0 "$korvel_pid" 2>/dev/null; then
      wait "$korvel_pid"
      code=$?
      break
    fi
    sleep 0.25
  done
  if [ -z "$code" ]; then
    fail "korvel did not exit within 20 s of the close request"
  else
    korvel_pid=""
    echo "exit code $code"
    [ "$code" -eq 0 ] || fail "exit code $code"
  fi
  if ls "$work"/core* >/dev/null 2>&1; then
    fail "core dump left in $work"
  fi
  [ "$status" -eq 0 ] && echo "PASS"
  exit "$status"
}
