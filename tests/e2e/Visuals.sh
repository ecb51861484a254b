#!/usr/bin/env bash
# End to end, the visuals: V in the main window opens "Korvel   /   Visuals" at its size rule
# (16 : 9, at most 1440 wide) on a virtual 1920 x 1080 screen; once the overlay has faded its
# picture is not blank and changes over two seconds; F makes it full screen and Escape goes back;
# Space plays the music; Escape again closes it and the main view drops it; opened once more with
# the header's button, it goes with the program, which exits cleanly. Screenshots stay in the
# output folder.
#   Visuals.sh <korvel executable> <output folder>
set -uo pipefail
korvel="$1"
out="$2"

source "$(dirname "$0")/Desktop.sh"
desktop_enter "$0" "$@" -- xvfb-run jackd jack_wait openbox xdotool wmctrl xwininfo xprop import convert compare
mkdir -p "$out"
rm -f "$out"/*.png "$out"/korvel.log
desktop_start "$out"

finish() {
  close_korvel
  [ "$status" -eq 0 ] && echo "PASS"
  exit "$status"
}

korvel_start
window=$(wait_window "Korvel 0.11.0   /   Nightbloom")
[ -n "$window" ] || { echo "FAIL: no main window" >&2; cat "$out/korvel.log" >&2; exit 1; }
title="Korvel   /   Visuals"

# The visuals' client size from the work area: width = min(1.43 H, 0.87 W, 1440), height 9/16 of it.
read -r area_w area_h < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g' | awk '{ print $3, $4 }')
read -r expect_w expect_h < <(awk -v W="$area_w" -v H="$area_h" 'BEGIN {
  w = int(1.43 * H); v = int(0.87 * W); if (v < w) w = v; if (w > 1440) w = 1440; print w, int(w * 9 / 16) }')

sleep 2
xdotool mousemove 1919 1079
xdotool windowactivate --sync "$window" >/dev/null 2>&1
xdotool key --clearmodifiers v
visuals=$(wait_window "$title")
[ -n "$visuals" ] || { fail "V opened no window titled \"$title\""; finish; }
sleep 1
geometry_of "$visuals"
echo "work area ${area_w}x${area_h}, visuals ${WIDTH}x${HEIGHT} at ${X},${Y}"
[ "$WIDTH" -eq "$expect_w" ] && [ "$HEIGHT" -eq "$expect_h" ] \
  || fail "visuals window ${WIDTH}x${HEIGHT}, expected ${expect_w}x${expect_h}"
geometry="${WIDTH}x${HEIGHT}+${X}+${Y}"
shot() { import -window root -crop "$geometry" +repage "$out/$1.png"; }
shot overlay

# The overlay fades 3.25 s after the last activity; then only the picture shows.
sleep 4.5
for n in 1 2 3; do
  shot "picture-$n"
  [ "$n" -lt 3 ] && sleep 1
done
for n in 1 3; do
  read -r colours spread < <(convert "$out/picture-$n.png" -format '%k %[fx:standard_deviation]\n' info:)
  echo "picture-$n: $colours colours, spread $spread"
  [ "$colours" -gt 200 ] || fail "picture-$n is nearly blank ($colours colours)"
  awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || fail "picture-$n is nearly flat (spread $spread)"
done
changed=$(compare -metric AE -fuzz 3% "$out/picture-1.png" "$out/picture-3.png" null: 2>&1)
echo "pixels changed over two seconds: $changed of $(( WIDTH * HEIGHT ))"
[ "${changed%%.*}" -gt $(( WIDTH * HEIGHT / 100 )) ] 2>/dev/null \
  || fail "the picture did not change over two seconds ($changed pixels)"

# F: full screen over the whole screen, without the window manager's frame; Escape: back.
xdotool key --window "$visuals" --clearmodifiers f
sleep 1.5
# The window is made anew without the frame.
visuals=$(wait_window "$title")
geometry_of "$visuals"
echo "full screen: ${WIDTH}x${HEIGHT} at ${X},${Y}"
import -window root "$out/full-screen.png"
[ "$WIDTH" -eq 1920 ] && [ "$HEIGHT" -eq 1080 ] && [ "$X" -eq 0 ] && [ "$Y" -eq 0 ] \
  || fail "full screen is ${WIDTH}x${HEIGHT} at ${X},${Y}, not the whole screen"
xdotool key --window "$visuals" --clearmodifiers Escape
sleep 1.5
visuals=$(wait_window "$title")
geometry_of "$visuals"
echo "back from full screen: ${WIDTH}x${HEIGHT} at ${X},${Y}"
[ "$WIDTH" -eq "$expect_w" ] && [ "$HEIGHT" -eq "$expect_h" ] \
  || fail "Escape left full screen at ${WIDTH}x${HEIGHT}, expected ${expect_w}x${expect_h}"

# Space in the visuals plays the music: the main window's header, above the visuals, changes.
import -window root -crop "1920x${Y}+0+0" +repage "$out/header-paused.png"
xdotool key --window "$visuals" --clearmodifiers space
sleep 2.5
import -window root -crop "1920x${Y}+0+0" +repage "$out/header-playing.png"
changed=$(compare -metric AE -fuzz 4% "$out/header-paused.png" "$out/header-playing.png" null: 2>&1)
echo "header pixels above the visuals changed after Space: $changed"
[ "${changed%%.*}" -gt 50 ] 2>/dev/null || fail "Space in the visuals did not play ($changed pixels)"

# Escape in a window closes it; the main view's timer deletes the hidden window.
xdotool key --window "$visuals" --clearmodifiers Escape
gone=""
for _ in $(seq 1 20); do
  xdotool search --name "^${title}\$" >/dev/null 2>&1 || { gone=1; break; }
  sleep 0.25
done
[ -n "$gone" ] || fail "the visuals window is still there after Escape"
kill -0 "$korvel_pid" 2>/dev/null || fail "korvel ended with the visuals window"

# Opened again with the header's "Visuals" button (201, 68, 85 x 30 at scale 1 on this screen),
# it goes with the program.
xdotool windowactivate --sync "$window" >/dev/null 2>&1
geometry_of "$window"
xdotool mousemove $(( X + 243 )) $(( Y + 83 )) click 1
[ -n "$(wait_window "$title")" ] || fail "the Visuals button did not open the visuals a second time"
sleep 1
finish
