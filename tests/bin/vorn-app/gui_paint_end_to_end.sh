#!/usr/bin/env bash
# vorn-app.exe under the session's X server, with no input sent to the main window: it opens at
# the size its last run saved and its first frames already show the whole layout; a window
# that covered it and closes leaves nothing of itself behind; while the folder picker is open
# the window goes on painting and answering, and once it is cancelled nothing of it stays on
# the window; the --dialog window opens once,
# in the middle of the work area (the whole screen here), at each of three heights.
# Screenshots go to BUILD_DIR/artifacts.
#
#   gui_paint_end_to_end.sh BUILD_DIR VORN_APP_EXE VORN_DRIVER_EXE
set -uo pipefail
build=$1
app=$2
driver=$3
# shellcheck source=gui_session.sh
. "$(dirname "$0")/gui_session.sh"

mkdir -p "$(dirname "$storage")"
# The size saved here is not left for the tests after this one, which expect the default.
kept="$artifacts/paint-kept-app.json"
rm -f "$kept"
[ -f "$storage" ] && cp "$storage" "$kept"
trap 'if [ -f "$kept" ]; then mv "$kept" "$storage"; else rm -f "$storage"; fi' EXIT
title='VORN — by dovrel prod.'
screen_width=1920
screen_height=1200

# The window's picture as the screen shows it now, into the file given.
grab() {
  local w=$1 out=$2
  import -window root -crop "$(geometry "$w" WIDTH)x$(geometry "$w" HEIGHT)+$(geometry "$w" X)+$(geometry "$w" Y)" \
    +repage "$out"
}
# The number of pixels in which two pictures differ by more than a little.
differing() { compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

echo "== the main window opens at its saved size with its whole layout"
# 700 x 950 points: 826 x 1121 pixels at zoom 1.18.
printf '{"normal_window_size":"(700.0,950.0)","window_maximized":"false"}' >"$storage"
# The pointer far from where the window opens.
xdotool mousemove 0 0
start
info=$(win32_window "$title")
[ -n "$info" ] || fail "the main window did not appear"
check "client size as soon as it shows" 826x1121 "$(echo "$info" | field client)"
w=$(x_window "$title")
sleep 0.5
check "client size half a second later" 826x1121 "$("$run" "$driver" window "$title" | tr -d '\r' | field client)"
grab "$w" "$artifacts/paint-first.png"
# A pointer passing over the window made the old code lay the window out again; now there is
# nothing left for it to change.
x=$(geometry "$w" X); y=$(geometry "$w" Y); width=$(geometry "$w" WIDTH); height=$(geometry "$w" HEIGHT)
xdotool mousemove "$((x + width / 2))" "$((y + height - 150))"
sleep 0.5
xdotool mousemove 0 0
sleep 0.5
grab "$w" "$artifacts/paint-after-pointer.png"
check "pixels that a pointer over the window changed" 0 "$(differing "$artifacts/paint-first.png" "$artifacts/paint-after-pointer.png")"
# The column's right-hand end (the add button, the cards' borders) lies inside the window: the
# column is 608 points wide, centred, so its right edge is (826 - 717) / 2 pixels from the
# window's; something other than the panel's background is drawn in the 30 pixels inside it.
right_strip=$(convert "$artifacts/paint-first.png" -crop "30x$((height - 200))+$((width - (826 - 717) / 2 - 30))+100" \
  +repage -format '%k' info:)
[ "$right_strip" -gt 2 ] && echo "ok: the column's right end shows ($right_strip colours)" \
  || fail "the column's right end is blank ($right_strip colours)"

echo "== a window that covered the main window leaves nothing behind"
start_dialog_over() {
  "$run" "$app" --dialog --tone error --head "A covering window" --foot "" --yes "Delete" --no "Keep" -- \
    'C:\vorn-tests\cover' </dev/null >/dev/null 2>&1 &
  cover=$!
}
main_pid=$pid
start_dialog_over
dialog=$(x_window VORN)
[ -n "$dialog" ] || fail "the covering dialog did not appear"
sleep 1
grab "$w" "$artifacts/paint-covered.png"
covered=$(differing "$artifacts/paint-first.png" "$artifacts/paint-covered.png")
[ "$covered" -gt 1000 ] && echo "ok: the dialog covers $covered pixels of the main window" \
  || fail "the dialog covers only $covered pixels of the main window"
press "$dialog" Escape
for _ in $(seq 50); do kill -0 "$cover" 2>/dev/null || break; sleep 0.05; done
wait "$cover" 2>/dev/null
sleep 0.1
grab "$w" "$artifacts/paint-uncovered.png"
check "pixels of the dialog left on the main window" 0 "$(differing "$artifacts/paint-first.png" "$artifacts/paint-uncovered.png")"
pid=$main_pid
until_gone press "$w" alt+F4
finish
check "main window closes" 0 "$code"

echo "== while the folder picker is open the window paints, and the picker leaves nothing behind"
start
w=$(x_window "$title")
[ -n "$w" ] || fail "the main window did not appear"
sleep 1.5
x=$(geometry "$w" X); y=$(geometry "$w" Y); width=$(geometry "$w" WIDTH)
# "folder…" stands 260 points down and some 70 points in from the window's left edge; the
# pointer rests on it from before the picker opens until after it closes.
xdotool mousemove "$((x + (width - 717) / 2 + 40))" "$((y + 307))"
sleep 0.5
grab "$w" "$artifacts/paint-before-picker.png"
xdotool click 1
picker=$(x_window "Select Folder")
if [ -z "$picker" ]; then
  fail "the folder picker did not open"
else
  sleep 1
  # The theme button, in the title bar's right half, which the picker does not cover.
  theme_x=$((x + width - (14 + 40 + 40 + 40 + 28) * 118 / 100)); theme_y=$((y + 24))
  xdotool mousemove "$theme_x" "$theme_y" click 1
  sleep 0.5
  # The footer's background, below the picker: white in the light theme.
  import -window root -crop "1x1+$((x + 10))+$((y + 1100))" +repage "$artifacts/paint-picker-theme.png"
  lit=$(convert "$artifacts/paint-picker-theme.png" -format '%[fx:int(255*r)]' info:)
  if [ "$lit" -gt 200 ]; then echo "ok: the window took the theme while the picker was open"
  else fail "the window did not repaint while the picker was open (red $lit)"; fi
  xdotool mousemove "$theme_x" "$theme_y" click 1
  sleep 0.5
  # The picker's "Cancel", at the right end of its last row.
  xdotool mousemove "$(($(geometry "$picker" X) + $(geometry "$picker" WIDTH) - 40))" \
    "$(($(geometry "$picker" Y) + $(geometry "$picker" HEIGHT) - 18))" click 1
  for _ in $(seq 50); do [ -n "$(xdotool search --name '^Select Folder$' 2>/dev/null)" ] || break; sleep 0.05; done
  xdotool mousemove "$((x + (width - 717) / 2 + 40))" "$((y + 307))"
  sleep 0.3
  grab "$w" "$artifacts/paint-after-picker.png"
  check "pixels of the picker left on the main window" 0 \
    "$(differing "$artifacts/paint-before-picker.png" "$artifacts/paint-after-picker.png")"
fi
until_gone press "$w" alt+F4
finish
check "main window closes" 0 "$code"

echo "== the dialog opens once, in the middle of the work area"
paths() {
  local i
  for i in $(seq "$1"); do printf 'C:\\vorn-tests\\centre\\path-%04d.txt\n' "$i"; done
}
for count in 0 12 300; do
  mapfile -t lines < <(paths "$count")
  start --dialog --tone warning --head "Delete $count items?" --foot "Programs holding them are asked to close." \
    --yes delete --no keep -- "${lines[@]}"
  d=$(x_window VORN)
  [ -n "$d" ] || { fail "$count lines: no dialog window"; continue; }
  # Every place it takes in its first second and a half, from as soon as its window exists.
  places=$(for _ in $(seq 30); do echo "$(geometry "$d" X),$(geometry "$d" Y)"; sleep 0.05; done | uniq)
  check "$count lines: the places it takes" 1 "$(echo "$places" | wc -l)"
  [ -n "$(win32_window VORN)" ] || fail "$count lines: the dialog window is not visible"
  x=$(geometry "$d" X); y=$(geometry "$d" Y); width=$(geometry "$d" WIDTH); height=$(geometry "$d" HEIGHT)
  off_x=$((x - (screen_width - width) / 2)); off_y=$((y - (screen_height - height) / 2))
  if [ "${off_x#-}" -le 2 ] && [ "${off_y#-}" -le 2 ]; then
    echo "ok: $count lines: ${width}x${height} at $x,$y is centred"
  else
    fail "$count lines: ${width}x${height} at $x,$y is $off_x,$off_y off the centre"
  fi
  screenshot "$d" "dialog-centred-$count"
  until_gone press "$d" Escape
  finish
  check "$count lines: Escape" 1 "$code"
done

echo "gui paint end to end: $failures failure(s)"
[ "$failures" -eq 0 ]
