#!/usr/bin/env bash
# vorn-app.exe under the session's X server: the --dialog window answers Enter, Escape, the
# × button, a click and Alt+F4 through its exit code, and with two buttons opens with the
# keyboard on the declining one, which Tab leaves for the confirming one, bad arguments give 2 without a window,
# and the main window opens borderless at its size, sits idle without burning the CPU and
# resizes from its band without clicking the button under it; a close while it scans waits for
# the scan's end, and a second close stops the scan and closes at once.
# The failure handler (in a probe program that links the same start-up code) shows its box in
# the language of the moment for each kind of failure on a worker thread and then ends the
# process. Screenshots go to BUILD_DIR/artifacts.
#
#   gui_end_to_end.sh BUILD_DIR VORN_APP_EXE VORN_DRIVER_EXE FAILURE_PROBE_EXE
set -uo pipefail
build=$1
app=$2
driver=$3
probe=$4
# shellcheck source=gui_session.sh
. "$(dirname "$0")/gui_session.sh"

dialog_args=(--dialog --tone warning --head "Delete 2 items to the Recycle Bin?" --foot "Programs holding them are asked to close."
             --yes "Delete")

echo "== bad arguments: exit 2, no window"
start --dialog --tone loud --head H --foot F --yes Y
finish
check "unknown tone" 2 "$code"
start --dialog --head H
finish
check "missing options" 2 "$code"

echo "== one button: Enter confirms"
start "${dialog_args[@]}" -- 'C:\vorn-tests\old build\obj' 'C:\vorn-tests\Отчёт за 2025 год.docx'
info=$(win32_window VORN)
[ -n "$info" ] || fail "the dialog window did not appear"
w=$(x_window VORN)
check "dialog width in pixels (575 points at zoom 1.18)" 679 "$(echo "$info" | field client | cut -dx -f1)"
check "dialog has no system title bar" true "$(echo "$info" | grep -q '"caption":false' && echo true)"
screenshot "$w" dialog-one-button
until_gone press "$w" Return
finish
check "Enter" 0 "$code"

echo "== two buttons: Escape declines, a click on the confirming button confirms"
start --dialog --tone error --head "Удалить безвозвратно?" --foot "Это действие нельзя отменить." --yes "Удалить" \
  --no "Отмена" -- 'C:\vorn-tests\a very long folder name that keeps going and going\and a deeper one\with a file at the end of the path.txt'
win32_window VORN >/dev/null
w=$(x_window VORN)
screenshot "$w" dialog-two-buttons-russian
until_gone press "$w" Escape
finish
check "Escape" 1 "$code"

start "${dialog_args[@]}" --no "Keep" -- 'C:\vorn-tests\x'
win32_window VORN >/dev/null
w=$(x_window VORN)
sleep 1
x=$(geometry "$w" X); y=$(geometry "$w" Y); width=$(geometry "$w" WIDTH); height=$(geometry "$w" HEIGHT)
# The confirming button is the right half of the last row, which ends 31 points above the
# window's bottom edge (margin 18, spacing 6, room 7) and is 40 high: its middle is 51 points
# (60 pixels) up.
until_gone xdotool mousemove "$((x + width - 60))" "$((y + height - 60))" click 1
finish
check "click on the confirming button" 0 "$code"

echo "== two buttons and the keyboard: Enter presses the declining one it opens on, Tab moves to the other"
for keys in "Return 1" "Tab Return 0"; do
  expected=${keys##* }
  keys=${keys% *}
  start "${dialog_args[@]}" --no "Keep" -- 'C:\vorn-tests\x'
  win32_window VORN >/dev/null
  w=$(x_window VORN)
  sleep 1
  xdotool windowfocus --sync "$w" 2>/dev/null
  # shellcheck disable=SC2086
  xdotool key $keys
  finish
  check "$keys" "$expected" "$code"
done

echo "== the × button and Alt+F4 decline"
start "${dialog_args[@]}"
win32_window VORN >/dev/null
w=$(x_window VORN)
sleep 1
x=$(geometry "$w" X); y=$(geometry "$w" Y); width=$(geometry "$w" WIDTH)
until_gone xdotool mousemove "$((x + width - 40))" "$((y + 25))" click 1
finish
check "×" 1 "$code"

start "${dialog_args[@]}"
win32_window VORN >/dev/null
w=$(x_window VORN)
sleep 1
x=$(geometry "$w" X); y=$(geometry "$w" Y)
# Dragging the title bar moves the window by the pointer's way (less the drag threshold).
xdotool mousemove "$((x + 100))" "$((y + 20))" mousedown 1
sleep 0.3
for step in $(seq 10); do xdotool mousemove "$((x + 100 + step * 15))" "$((y + 20 + step * 10))"; sleep 0.05; done
xdotool mouseup 1
sleep 0.5
moved_x=$(( $(geometry "$w" X) - x )); moved_y=$(( $(geometry "$w" Y) - y ))
if [ "$moved_x" -gt 100 ] && [ "$moved_y" -gt 60 ]; then echo "ok: title bar drag moved the window by $moved_x,$moved_y"
else fail "title bar drag moved the window by $moved_x,$moved_y"; fi
until_gone press "$w" alt+F4
finish
check "Alt+F4" 1 "$code"

echo "== the main window"
title='VORN — by dovrel prod.'
# A first start: no size saved by an earlier one (this one saves the size its band drag gives).
rm -f "$storage"
start --Dialog --tone error
info=$(win32_window "$title")
[ -n "$info" ] || fail "the main window did not appear"
# It opens at 575 x 900 pixels and from its second frame holds its size in points.
for _ in $(seq 25); do
  [ "$(echo "$info" | field client)" = 679x1062 ] && break
  sleep 0.2
  info=$(win32_window "$title")
done
check "main window client size (575 x 900 points at zoom 1.18)" 679x1062 "$(echo "$info" | field client)"
check "main window has no system title bar" true "$(echo "$info" | grep -q '"caption":false' && echo true)"
w=$(x_window "$title")
screenshot "$w" main-window
# Idle: the loop sleeps until input arrives.
before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
sleep 3
after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
echo "idle CPU: $((after - before)) ticks in 3 s"
[ $((after - before)) -le 15 ] || fail "the idle main window used $((after - before)) ticks of CPU in 3 s"
# A press 3 pixels below the top edge, above the close button, dragged upwards: the window
# grows upwards and the button under the band is not clicked.
x=$(geometry "$w" X); y=$(geometry "$w" Y); width=$(geometry "$w" WIDTH); height=$(geometry "$w" HEIGHT)
xdotool mousemove "$((x + width - 24))" "$((y + 3))" mousedown 1
sleep 0.3
for step in $(seq 8); do xdotool mousemove "$((x + width - 24))" "$((y + 3 - step * 5))"; sleep 0.05; done
xdotool mouseup 1
# A click that the band let through closes the window only once the system's resize is over.
sleep 3
check "a drag in the resize band above × leaves the window open" "$w" "$(xdotool search --name "^$title\$" 2>/dev/null | head -n1)"
grown=$(( $(geometry "$w" HEIGHT) - height ))
if [ "$grown" -gt 20 ]; then echo "ok: the band resized the window by $grown pixels"
else fail "the band resized the window by $grown pixels"; fi
until_gone press "$w" alt+F4
finish
check "main window closes with exit code 0" 0 "$code"

echo "== a close while a scan runs"
# A folder of 100,000 files takes the scan some seconds.
busy="$WINEPREFIX/drive_c/vorn-tests/e2e-busy"
rm -rf "$busy"
for d in $(seq 1000); do mkdir -p "$busy/$d" && (cd "$busy/$d" && touch $(seq -f 'f%g' 100)); done
# Starts the main window and a scan of the folder, typed into the path field.
start_scan() {
  start
  w=$(x_window "$title")
  sleep 1.5
  x=$(geometry "$w" X); y=$(geometry "$w" Y)
  xdotool mousemove "$((x + 150))" "$((y + 257))" click 1
  xdotool type --delay 20 'C:\vorn-tests\e2e-busy'
  xdotool key Return
  sleep 0.5
}
milliseconds_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
start_scan
press "$w" alt+F4
began=$(date +%s%N)
sleep 1
if kill -0 "$pid" 2>/dev/null; then echo "ok: the first close waits for the scan"; else fail "the first close did not wait"; fi
screenshot "$w" main-window-closing-after-scan
finish
waited=$(milliseconds_since "$began")
check "the window closes when the scan ends, $waited ms after the close" 0 "$code"

start_scan
press "$w" alt+F4
sleep 0.3
press "$w" alt+F4
began=$(date +%s%N)
finish
stopped=$(milliseconds_since "$began")
check "a second close stops the scan and closes" 0 "$code"
if [ "$stopped" -lt "$((waited / 2))" ]; then echo "ok: it closed $stopped ms after the second close"
else fail "it closed $stopped ms after the second close, near the $waited ms a whole scan took"; fi
rm -rf "$busy"

echo "== unrecoverable failures on a worker thread"
for case in "fatal en VORN — internal error" "throw ru VORN — внутренняя ошибка" "crash en VORN — internal error"; do
  read -r how language caption <<<"$case"
  "$run" "$probe" "$how" "$language" </dev/null >"$artifacts/probe-$how.out" 2>&1 &
  pid=$!
  w=$(x_window "$caption")
  if [ -z "$w" ]; then
    fail "$how: no box captioned \"$caption\""
  else
    echo "ok: $how: box \"$caption\""
    [ "$how" = throw ] && screenshot "$w" internal-error-russian
    until_gone press "$w" Return
  fi
  finish
  [ "$code" != 0 ] && [ "$code" != 124 ] || fail "$how: the process ended with $code"
  if grep -q "went on" "$artifacts/probe-$how.out"; then fail "$how: the process went on"; else echo "ok: $how ends the process ($code)"; fi
done

echo "gui end to end: $failures failure(s)"
[ "$failures" -eq 0 ]
