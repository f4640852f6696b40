#!/usr/bin/env bash
# A removal as a person makes it in vorn-app.exe under the session's X server: a folder path
# typed into the path field and Enter give a target card; the preview changes nothing; the
# delete button opens the confirmation, whose "delete" sends the folder to the Recycle Bin;
# Wine's bin refuses it, so the "Recycle Bin refused" modal opens, and "delete permanently"
# removes the folder, which is then gone from the Linux side too. The folder is made for the
# test inside the prefix's drive C and removed again. Widgets are found in screenshots of the
# window by the colours the views draw them in. Screenshots go to BUILD_DIR/artifacts.
#
#   gui_removal_end_to_end.sh BUILD_DIR VORN_APP_EXE VORN_DRIVER_EXE
set -uo pipefail
build=$1
app=$2
driver=$3
# shellcheck source=gui_session.sh
. "$(dirname "$0")/gui_session.sh"

name="vorn-e2e-$$"
folder="$build/wineprefix/drive_c/$name/old build"
target="C:\\$name\\old build"
trap 'rm -rf "$build/wineprefix/drive_c/$name"; [ -n "$pid" ] && kill "$pid" 2>/dev/null' EXIT
mkdir -p "$folder/obj/deep"
printf 'object code\n' >"$folder/obj/main.o"
printf 'deeper\n' >"$folder/obj/deep/x.tmp"
printf 'notes\n' >"$folder/README.txt"

# Sizes in points become pixels at the zoom factor (the session's monitor has scale 1).
px() { awk -v p="$1" 'BEGIN { printf "%d", p * 1.18 + 0.5 }'; }

# Keeps a picture of the window alone, in FILE.
capture() {
  local w=$1 file=$2
  import -window root "$file.screen.png"
  /usr/bin/convert "$file.screen.png" -crop "$(geometry "$w" WIDTH)x$(geometry "$w" HEIGHT)+$(geometry "$w" X)+$(geometry "$w" Y)" \
    +repage "$file"
  rm -f "$file.screen.png"
}
# The runs of rows of one pixel column of the picture whose colour is of a KIND: "accent"
# (#FF8A3C), "error" (#E0655C) or "control" (the field's fill, #111114), as "first last" lines.
# Lines of one pixel lie across two rows at this zoom, so the test is by hue, not by value.
runs() {
  local file=$1 x=$2 kind=$3
  /usr/bin/convert "$file" -crop "1x100000+$x+0" -depth 8 txt:- |
    sed -n 's/^0,\([0-9]*\): (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4/p' |
    awk -v kind="$kind" '
      function hit(r, g, b) {
        if (kind == "accent") return r >= 100 && b <= 0.35 * r && g >= 0.45 * r && g <= 0.65 * r
        if (kind == "error") return r >= 100 && b >= 0.33 * r && b <= 0.55 * r && g >= 0.35 * r && g <= 0.55 * r
        return r == 17 && g == 17 && b == 20
      }
      { if (hit($2, $3, $4)) { if (start < 0) start = $1; last = $1 } else if (start >= 0) { print start, last; start = -1 } }
      BEGIN { start = -1 }
      END { if (start >= 0) print start, last }'
}
# The middle row of the first run at least N rows long; empty when there is none.
middle_of_first_run() { awk -v n="$1" '$2 - $1 + 1 >= n { print int(($1 + $2) / 2); exit }'; }
# The top row of the first pair of runs that are D1 to D2 rows apart (a button's outline).
top_of_outline() { awk -v d1="$1" -v d2="$2" 'NR > 1 && $1 - prev >= d1 && $1 - prev <= d2 { print prev; exit } { prev = $1 }'; }
# The middle between the first and the last run (the upper and lower edge of a button).
between_first_and_last() { awk 'NR == 1 { first = $1 } { last = $2 } END { if (NR >= 2) print int((first + last) / 2) }'; }

click_at() {  # click_at WINDOW X Y, in pixels within the window
  xdotool mousemove "$(($(geometry "$1" X) + $2))" "$(($(geometry "$1" Y) + $3))" click 1
}
# Polls the predicate command for up to 20 s.
wait_for() {
  for _ in $(seq 80); do
    "$@" && return 0
    sleep 0.25
  done
  return 1
}
folder_gone() { [ ! -e "$folder" ]; }
folder_whole() { [ -f "$folder/obj/main.o" ] && [ -f "$folder/obj/deep/x.tmp" ] && [ -f "$folder/README.txt" ]; }

# The card's left bar (2 points at the column's left edge, accent while selected) shows that
# a target is listed; the column starts 26 points in.
bar_x=$(px 26)
probe_x=$(px 34)
card_listed() {
  capture "$w" "$artifacts/removal-probe.png"
  [ -n "$(runs "$artifacts/removal-probe.png" "$bar_x" accent | middle_of_first_run "$(px 60)")" ]
}

echo "== the main window with a typed path"
title='VORN — by dovrel prod.'
start
[ -n "$(win32_window "$title")" ] || fail "the main window did not appear"
w=$(x_window "$title")
sleep 2
capture "$w" "$artifacts/removal-start.png"
# The path field is the first stretch of the control fill down the column.
field_y=$(runs "$artifacts/removal-start.png" "$probe_x" control | middle_of_first_run "$(px 30)")
[ -n "$field_y" ] || fail "no path field found"
click_at "$w" "$(px 100)" "${field_y:-0}"
sleep 0.3
xdotool type --delay 15 "$target"
sleep 0.3
xdotool key Return
if wait_for card_listed; then echo "ok: a card for the typed path"; else fail "no card appeared for $target"; fi
screenshot "$w" removal-card

echo "== the preview changes nothing"
capture "$w" "$artifacts/removal-card-window.png"
delete_top=$(runs "$artifacts/removal-card-window.png" "$probe_x" accent | top_of_outline "$(px 40)" "$(px 48)")
[ -n "$delete_top" ] || fail "no delete button found"
# The preview button stands right above it: spacing 6 and 6, then half its 32.5 points.
click_at "$w" "$(px 100)" "$((${delete_top:-0} - $(px 28.25)))"
sleep 3
if folder_whole; then echo "ok: everything still there after the preview"; else fail "the preview removed something"; fi
screenshot "$w" removal-preview

echo "== delete, confirm, and the Recycle Bin refuses"
click_at "$w" "$(px 100)" "$((${delete_top:-0} + $(px 22)))"
sleep 1.5
screenshot "$w" removal-confirmation
capture "$w" "$artifacts/removal-confirmation-window.png"
# The modal's buttons end its body; the confirming one is the right half, drawn in the accent
# colour for a target the bin may take, and nothing under the dimmer keeps that colour.
modal_x=$(($(geometry "$w" WIDTH) / 2 + $(px 190)))
confirm_y=$(runs "$artifacts/removal-confirmation-window.png" "$modal_x" accent | between_first_and_last)
[ -n "$confirm_y" ] || fail "no \"delete\" in the confirmation"
click_at "$w" "$modal_x" "${confirm_y:-0}"
sleep 3
if folder_whole; then echo "ok: the refused folder is untouched"; else fail "the refused Recycle Bin run removed something"; fi
screenshot "$w" removal-bin-refused
capture "$w" "$artifacts/removal-bin-refused-window.png"
permanent_y=$(runs "$artifacts/removal-bin-refused-window.png" "$modal_x" error | between_first_and_last)
[ -n "$permanent_y" ] || fail "no \"delete permanently\" in the Recycle Bin refusal"

echo "== delete permanently"
click_at "$w" "$modal_x" "${permanent_y:-0}"
if wait_for folder_gone; then echo "ok: the folder is gone from the Linux side"; else fail "the folder is still there"; fi
[ -d "$build/wineprefix/drive_c/$name" ] && echo "ok: its parent stays" || fail "the parent folder went too"
screenshot "$w" removal-done
rm -f "$artifacts/removal-probe.png" "$artifacts/removal-start.png" "$artifacts/removal-card-window.png" \
  "$artifacts/removal-confirmation-window.png" "$artifacts/removal-bin-refused-window.png"

until_gone press "$w" alt+F4
finish
check "main window closes with exit code 0" 0 "$code"
pid=

echo "gui removal end to end: $failures failure(s)"
[ "$failures" -eq 0 ]
