#!/usr/bin/env bash
# End to end with real X input: korvel on a virtual 1920 x 1080 screen with a window manager and a
# JACK server on its dummy back end, driven with xdotool, pictures kept in the output folder.
#   Acting.sh <korvel executable> <output folder> drag-save
#       Opens a known session given on the command line, drags one node with the pointer, saves
#       with Ctrl+S through the file chooser (name typed, Enter): the file differs from the
#       session only in that node's position. Then Ctrl+Z and a second save: the original map.
#   Acting.sh <korvel executable> <output folder> export
#       Plays for a few seconds, Ctrl+K, Enter in the chooser: the recent master and its session
#       appear in the documents folder under the chooser's suggested name.
set -uo pipefail
korvel="$(realpath "$1")"
out="$(realpath -m "$2")"
scenario="$3"
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/Desktop.sh"
desktop_enter "$0" "$@" -- xvfb-run jackd jack_wait openbox xdotool wmctrl xwininfo import python3
mkdir -p "$out"
shot() { import -window root "$out/$scenario-$1.png"; }

# A home of its own: the documents folder the choosers start in, no settings from elsewhere.
work="$out/$scenario"
rm -rf "$work"
mkdir -p "$work/home/Documents" "$work/vst3"
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export KORVEL_VST3_PATH="$work/vst3"
documents="$HOME/Documents"

korvel_pid=""
desktop_start "$work"

# Waits for a window whose name matches; prints its id.
find_window() {
  local pattern="$1" id=""
  for _ in $(seq 1 80); do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$korvel_pid" 2>/dev/null || return 1
    sleep 0.25
  done
  return 1
}

# Waits until a file exists and has stopped growing.
wait_file() {
  local file="$1" size=-1
  for _ in $(seq 1 120); do
    if [ -s "$file" ]; then
      local now
      now=$(stat -c %s "$file")
      [ "$now" -eq "$size" ] && return 0
      size=$now
    fi
    sleep 0.25
  done
  return 1
}

# Saves through the file chooser that Ctrl+S or Ctrl+K opened: the name typed over the
# suggestion, then Enter. Empty name: the suggestion as it is.
save_as() {
  local name="$1" chooser
  chooser=$(find_window "^Save\$") || { fail "no file chooser titled Save"; return 1; }
  timeout 5 xdotool windowactivate --sync "$chooser" >/dev/null 2>&1
  sleep 0.8
  shot "chooser"
  if [ -n "$name" ]; then
    # The name box runs along the dialog's foot, above its buttons: click into it, select its
    # text and type over it.
    local info cx cy cw ch
    info=$(xwininfo -id "$chooser")
    cx=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
    cy=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
    cw=$(awk '/Width:/ { print $2 }' <<<"$info")
    ch=$(awk '/Height:/ { print $2 }' <<<"$info")
    xdotool mousemove $(( cx + cw * 6 / 10 )) $(( cy + ch - 62 ))
    xdotool click 1
    sleep 0.2
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 30 "$name"
    sleep 0.2
    shot "chooser-named"
  fi
  sleep 0.3
  xdotool key --clearmodifiers Return
  sleep 0.5
}

start_korvel() {
  (cd "$work" && ulimit -c unlimited && exec "$korvel" "$@") >"$work/korvel.log" 2>&1 &
  korvel_pid=$!
  window=$(find_window "^Korvel 0.11.0   /   Nightbloom\$") || { echo "FAIL: no main window" >&2; cat "$work/korvel.log" >&2; exit 1; }
  sleep 3
  # The client area's place on the screen (xwininfo reads it through the window manager's frame).
  local info
  info=$(xwininfo -id "$window")
  win_x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
  win_y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
  win_w=$(awk '/Width:/ { print $2 }' <<<"$info")
  win_h=$(awk '/Height:/ { print $2 }' <<<"$info")
  echo "window ${win_w}x${win_h} at ${win_x},${win_y}"
  timeout 5 xdotool windowactivate --sync "$window" >/dev/null 2>&1
  xdotool mousemove 1919 1079
  sleep 0.5
}

key() {
  timeout 5 xdotool windowactivate --sync "$window" >/dev/null 2>&1
  xdotool key --clearmodifiers "$@"
}

case "$scenario" in
drag-save)
  # A known session: the offline renderer's scene 0 with the session beside its audio.
  (cd "$work" && "$korvel" --render base.wav 0 10 583133 --session) >"$work/render.log" 2>&1 \
    || { echo "FAIL: could not make the session" >&2; cat "$work/render.log" >&2; exit 1; }
  session="$work/base.korvel"
  start_korvel "$session"
  shot "opened"
  read -r node view_x view_y zoom < <(python3 "$here/sessions.py" pick "$session" "$win_w" "$win_h")
  echo "dragging node $node from view $view_x,$view_y (zoom $zoom)"
  from_x=$(( win_x + view_x )) from_y=$(( win_y + view_y ))
  dx=60 dy=-40
  xdotool mousemove "$from_x" "$from_y"
  sleep 0.3
  xdotool mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $(( from_x + dx * step / 6 )) $(( from_y + dy * step / 6 ))
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  sleep 0.5
  xdotool mousemove 1919 1079
  sleep 0.5
  shot "moved"

  key ctrl+s
  save_as "moved.korvel"
  wait_file "$documents/moved.korvel" || fail "no moved.korvel in the documents folder"
  shot "saved"
  expect_dx=$(python3 -c "print($dx / $zoom)") expect_dy=$(python3 -c "print($dy / $zoom)")
  python3 "$here/sessions.py" moved "$session" "$documents/moved.korvel" "$node" "$expect_dx" "$expect_dy" \
    || fail "the saved session is not the original with one node moved"

  key ctrl+z
  sleep 0.5
  key ctrl+s
  save_as "undone.korvel"
  wait_file "$documents/undone.korvel" || fail "no undone.korvel in the documents folder"
  python3 "$here/sessions.py" same "$session" "$documents/undone.korvel" \
    || fail "after Ctrl+Z the saved session is not the original"
  shot "undone"
  close_korvel
  ;;
export)
  start_korvel
  key space
  sleep 5
  key ctrl+k
  save_as ""
  wav=""
  for _ in $(seq 1 80); do
    wav=$(ls "$documents"/*.wav 2>/dev/null | head -1)
    [ -n "$wav" ] && break
    sleep 0.25
  done
  [ -n "$wav" ] || fail "no WAV in the documents folder"
  if [ -n "$wav" ]; then
    name=$(basename "$wav")
    echo "exported $name"
    [[ "$name" =~ ^Korvel\ [0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\.wav$ ]] \
      || fail "the WAV is named \"$name\", not after the chooser's suggestion"
    wait_file "${wav%.wav}.korvel" || fail "no session beside $name"
    wait_file "$wav"
    python3 - "$wav" <<'PY' || fail "the WAV is not a stereo 24-bit recording of the seconds played"
import sys, wave
with wave.open(sys.argv[1]) as w:
    seconds = w.getnframes() / w.getframerate()
    print("WAV: %d channels, %d bits, %d Hz, %.1f s" % (w.getnchannels(), 8 * w.getsampwidth(), w.getframerate(), seconds))
    heard = any(w.readframes(w.getnframes()))
    print("WAV holds sound" if heard else "WAV is silent")
    sys.exit(0 if w.getnchannels() == 2 and w.getsampwidth() == 3 and w.getframerate() == 48000 and 3.0 < seconds < 30.0 and heard else 1)
PY
    python3 -c "import sys, xml.etree.ElementTree as ET; r = ET.parse(sys.argv[1]).getroot(); sys.exit(0 if r.tag == 'Korvel' and r.find('Node') is not None else 1)" \
      "${wav%.wav}.korvel" || fail "the session beside the WAV holds no map"
  fi
  sleep 1
  shot "exported"
  close_korvel
  ;;
*)
  echo "unknown scenario $scenario" >&2
  exit 2
  ;;
esac
[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
