#!/usr/bin/env bash
# vorn-app.exe --dialog under the session's X server (1920 x 1200) with more than the screen
# holds: 300 paths, 3,000 paths and a 5,000-character heading each open a window that lies
# inside the screen, whose confirming button answers yes when clicked, and 3,000 paths open
# about as fast as two. Screenshots go to BUILD_DIR/artifacts.
#
#   gui_dialog_fit_end_to_end.sh BUILD_DIR VORN_APP_EXE VORN_DRIVER_EXE
set -uo pipefail
build=$1
app=$2
driver=$3
# shellcheck source=gui_session.sh
. "$(dirname "$0")/gui_session.sh"

screen_height=1200

paths() {
  local i
  for i in $(seq "$1"); do printf 'C:\\vorn-tests\\fit\\path-%04d.txt\n' "$i"; done
}
# Paths short enough for 3,000 of them to fit a command line (32,767 units at most).
short_paths() {
  local i
  for i in $(seq "$1"); do printf 'C:\\p\\%04d\n' "$i"; done
}
# Milliseconds since the epoch.
now_ms() { date +%s%3N; }

# Starts the dialog with these arguments and waits until its window shows; the milliseconds
# that took go to $opened_ms.
open_dialog() {
  local began
  began=$(now_ms)
  start --dialog --tone warning "$@"
  opened_ms=0
  [ -n "$(win32_window VORN)" ] || { fail "the dialog window did not appear"; return; }
  opened_ms=$(($(now_ms) - began))
}

# Checks that the window lies inside the screen, keeps a picture of it and clicks its
# confirming button: the right half of the last row, whose middle is 51 points (60 pixels)
# above the window's bottom edge, as in a dialog that fits.
inside_and_confirms() {
  local name=$1 w x y width height
  w=$(x_window VORN)
  sleep 1
  x=$(geometry "$w" X); y=$(geometry "$w" Y); width=$(geometry "$w" WIDTH); height=$(geometry "$w" HEIGHT)
  check "$name: window width" 679 "$width"
  if [ "$y" -ge 0 ] && [ $((y + height)) -le "$screen_height" ]; then
    echo "ok: $name: window ${width}x${height} at y=$y lies inside the screen"
  else
    fail "$name: window ${width}x${height} at y=$y leaves the screen"
  fi
  screenshot "$w" "dialog-fit-$name"
  until_gone xdotool mousemove "$((x + width - 60))" "$((y + height - 60))" click 1
  finish
  check "$name: a click on the confirming button" 0 "$code"
}

echo "== two paths: the time a small dialog takes to open"
open_dialog --head "Delete 2 items?" --foot "Programs holding them are asked to close." \
  --yes delete --no keep -- 'C:\vorn-tests\fit\a' 'C:\vorn-tests\fit\b'
small_ms=$opened_ms
until_gone press "$(x_window VORN)" Escape
finish
check "small dialog: Escape" 1 "$code"
echo "small dialog opened in $small_ms ms"

echo "== 300 paths"
mapfile -t many < <(paths 300)
open_dialog --head "Delete 300 items?" --foot "Programs holding them are asked to close." \
  --yes delete --no keep -- "${many[@]}"
inside_and_confirms 300-paths

echo "== a 5,000-character heading"
head=""
while [ ${#head} -lt 5000 ]; do head+="Remove every item that is listed below, whatever holds it. "; done
open_dialog --head "$head" --foot "Programs holding them are asked to close." \
  --yes delete --no keep -- 'C:\vorn-tests\fit\a'
inside_and_confirms long-heading

echo "== 3,000 paths open within a few seconds of two"
mapfile -t lots < <(short_paths 3000)
open_dialog --head "Delete 3000 items?" --foot "Programs holding them are asked to close." \
  --yes delete --no keep -- "${lots[@]}"
large_ms=$opened_ms
echo "3,000 paths opened in $large_ms ms (two paths: $small_ms ms)"
# Each time also holds starting Wine and polling for the window, which vary by a second or
# two on a loaded machine; measuring them without a bound took over 40 s.
[ $((large_ms - small_ms)) -le 5000 ] || fail "3,000 paths took $large_ms ms against $small_ms ms for two"
inside_and_confirms 3000-paths

echo "gui dialog fit end to end: $failures failure(s)"
[ "$failures" -eq 0 ]
