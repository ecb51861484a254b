#!/usr/bin/env bash
# End to end, as a user meets the program: the built korvel starts on a virtual 1920 x 1080
# screen with a window manager and a JACK server on its dummy back end, shows its window at
# 96 % x 92 % of the work area with the map in it, plays after Space and exits cleanly when the
# window manager asks the window to close. Screenshots stay in the output folder.
#   Shell.sh <korvel executable> <output folder>
set -uo pipefail
korvel="$1"
out="$2"

source "$(dirname "$0")/Desktop.sh"
desktop_enter "$0" "$@" -- xvfb-run jackd jack_wait openbox xdotool wmctrl xwininfo xprop import convert compare
mkdir -p "$out"
rm -f "$out"/*.png "$out"/korvel.log
desktop_start "$out"

korvel_start
title="Korvel 0.11.0   /   Nightbloom"
window=$(wait_window "$title")
[ -n "$window" ] || { echo "FAIL: no window titled \"$title\"" >&2; cat "$out/korvel.log" >&2; exit 1; }

# The window's size: 96 % x 92 % of the work area, truncated.
# (one x, y, width, height per desktop: the first desktop's)
read -r area_w area_h < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g' | awk '{ print $3, $4 }')
expect_w=$(( area_w * 96 / 100 ))
expect_h=$(( area_h * 92 / 100 ))
sleep 3
geometry_of "$window"
echo "work area ${area_w}x${area_h}, window ${WIDTH}x${HEIGHT} at ${X},${Y}"
[ "$WIDTH" -eq "$expect_w" ] && [ "$HEIGHT" -eq "$expect_h" ] \
  || fail "window ${WIDTH}x${HEIGHT}, expected ${expect_w}x${expect_h}"

# The layout in pixels (scale 1 on this screen): header 109 high, bottom bar 120, the map left of
# the inspector column.
inspector=$(awk -v w="$WIDTH" 'BEGIN { i = int(w * 0.217 + 0.5); if (i < 288) i = 288; if (i > 370) i = 370; print i }')
map_w=$(( WIDTH - inspector ))
map_h=$(( HEIGHT - 229 ))
map_geometry="${map_w}x${map_h}+$(( X ))+$(( Y + 109 ))"
header_geometry="${WIDTH}x109+${X}+${Y}"

# Park the pointer outside the window so no hover changes the pictures.
xdotool mousemove 1919 1079
sleep 1
import -window root "$out/start.png"
colours=$(convert "$out/start.png" -format %k info:)
[ "$colours" -gt 500 ] || fail "the screen is nearly blank ($colours colours)"
# The map shows: bright node dots on the dark canvas.
bright=$(convert "$out/start.png" -crop "$map_geometry" +repage -colorspace Gray -threshold 55% -format '%[fx:mean]' info:)
echo "map area $map_geometry: bright fraction $bright"
awk -v b="$bright" 'BEGIN { exit !(b > 0.003 && b < 0.5) }' || fail "the map area shows no nodes (bright fraction $bright)"
convert "$out/start.png" -crop "$map_geometry" +repage "$out/start-map.png"

# Space plays: the header (play button, clock) changes.
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool key --clearmodifiers space
sleep 2.5
import -window root "$out/playing.png"
convert "$out/start.png" -crop "$header_geometry" +repage "$out/start-header.png"
convert "$out/playing.png" -crop "$header_geometry" +repage "$out/playing-header.png"
changed=$(compare -metric AE -fuzz 4% "$out/start-header.png" "$out/playing-header.png" null: 2>&1)
echo "header pixels changed after Space: $changed"
[ "${changed%%.*}" -gt 50 ] 2>/dev/null || fail "Space did not change the play state in the header ($changed pixels)"

# The window manager's close request ends the program cleanly.
close_korvel
[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
