# The desktop the end-to-end tests run korvel on, sourced by them inside xvfb-run: a JACK server
# on its dummy back end and a window manager, gone again when the test exits, and the window
# manager's close request that must end korvel cleanly. The sourcing script sets `window`, and
# `korvel_pid` and `work` (the folder korvel runs in, where a core dump would land) itself or
# through `korvel_start`.

status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# Checks that the tools are installed, then runs the calling script again on a virtual
# 1920 x 1080 screen unless it runs on one already. A script calls it first:
#   desktop_enter "$0" "$@" -- <tools>
desktop_enter() {
  local again=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do again+=("$1"); shift; done
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)" >&2; exit 1; }
  done
  if [ -z "${KORVEL_E2E_INNER:-}" ]; then
    export KORVEL_E2E_INNER=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "${again[@]}"
  fi
}

# Starts korvel in a fresh working folder `$out/work` (so nothing lands beside the sources and a
# core dump is found), its output in `$out/korvel.log`; sets `work` and `korvel_pid`.
korvel_start() {
  work="$out/work"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && ulimit -c unlimited && exec "$korvel") >"$out/korvel.log" 2>&1 &
  korvel_pid=$!
}

# Prints the id of the first window with exactly this title, waiting up to 30 s while korvel
# runs; empty if none.
wait_window() {
  local found=""
  for _ in $(seq 1 120); do
    found=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$found" ] && break
    kill -0 "$korvel_pid" 2>/dev/null || break
    sleep 0.25
  done
  echo "$found"
}

# X, Y, WIDTH and HEIGHT of a window's client area on the screen (inside the window manager's frame).
geometry_of() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  X=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { print $4 }')
  Y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ { print $4 }')
}

# Starts JACK and the window manager, their logs in the given folder.
desktop_start() {
  local logs="$1"
  server="korvel-e2e-$$"
  export JACK_DEFAULT_SERVER="$server"
  jackd -n "$server" --no-realtime -d dummy -r 48000 -p 256 >"$logs/jack.log" 2>&1 &
  jack_pid=$!
  openbox >"$logs/openbox.log" 2>&1 &
  wm_pid=$!
  trap desktop_stop EXIT
  jack_wait -s "$server" -w -t 10 >/dev/null || { echo "FAIL: no JACK server" >&2; exit 1; }
  for _ in $(seq 1 40); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.25; done
}

desktop_stop() {
  [ -n "${korvel_pid:-}" ] && kill -9 "$korvel_pid" 2>/dev/null
  kill "$wm_pid" 2>/dev/null
  kill -TERM "$jack_pid" 2>/dev/null
  wait "$jack_pid" 2>/dev/null
}

# The window manager's close request ends the program cleanly: exit code 0 within 20 s, no core.
close_korvel() {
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
}
