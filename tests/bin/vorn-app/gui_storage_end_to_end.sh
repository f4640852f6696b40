#!/usr/bin/env bash
# The storage file that the main window and every --dialog window share, under the session's X
# server: whatever the toolkit's saved memory in it holds, the dialog and the main window each
# open and close normally; a dialog open while the main window changes its state does not
# take that state from the file when it closes after it.
#
#   gui_storage_end_to_end.sh BUILD_DIR VORN_APP_EXE VORN_DRIVER_EXE
set -uo pipefail
build=$1
app=$2
driver=$3
# shellcheck source=gui_session.sh
. "$(dirname "$0")/gui_session.sh"

mkdir -p "$(dirname "$storage")"
title='VORN — by dovrel prod.'
dialog_args=(--dialog --tone warning --head "Delete 1 item?" --foot "" --yes "Delete" --no "Keep" -- 'C:\vorn-tests\x')

# Writes the storage file with this text as the toolkit's memory.
store_memory() {
  /usr/bin/python3 - "$storage" "$1" <<'EOF'
import json, sys
path, kind = sys.argv[1], sys.argv[2]
values = {
    "huge-column-count": "[Table][0x00000001,2147483647]\n",
    "65-columns": "[Table][0x00000001,65]\nColumn 64 Width=100\n",
    "extreme-places": "[Window][Debug##Default]\nPos=-32768,-32768\nSize=32767,32767\n"
                      "[Window][VORN]\nPos=99999999,-99999999\nSize=-5,0\nCollapsed=7\n",
    "100000-brackets": "[" * 100000,
}
if kind == "16-MiB-of-sections":
    # As many distinct sections as fit below the file limit: ImGui's reader searches all
    # earlier ones for each.
    parts, size, i = [], 0, 0
    while size < (16 << 20) - 200:
        part = "[Window][w%d]\nPos=1,1\n" % i
        parts.append(part)
        size += len(part) + 4  # each line break is escaped in the file
        i += 1
    value = "".join(parts)
else:
    value = values[kind]
with open(path, "w") as f:
    json.dump({"imgui": value}, f)
EOF
}

for kind in huge-column-count 65-columns extreme-places 100000-brackets 16-MiB-of-sections; do
  echo "== saved memory: $kind ($(stat -c %s "$storage" 2>/dev/null || echo 0) bytes before)"
  store_memory "$kind"
  start "${dialog_args[@]}"
  if [ -z "$(win32_window VORN)" ]; then
    fail "$kind: no dialog window"
    finish
  else
    w=$(x_window VORN)
    until_gone press "$w" Escape
    finish
  fi
  check "$kind: the dialog declines on Escape" 1 "$code"

  store_memory "$kind"
  start
  if [ -z "$(win32_window "$title")" ]; then
    fail "$kind: no main window"
    finish
  else
    w=$(x_window "$title")
    until_gone press "$w" alt+F4
    finish
  fi
  check "$kind: the main window closes" 0 "$code"
done

echo "== a dialog and the main window open at once"
echo '{"normal_window_size":"(575.0,900.0)","window_maximized":"false"}' >"$storage"
start "${dialog_args[@]}"
dialog_pid=$pid
win32_window VORN >/dev/null
dialog=$(x_window VORN)
start
main_pid=$pid
win32_window "$title" >/dev/null
main=$(x_window "$title")
sleep 1.5
# The maximise button is the second from the right of the title bar: its middle lies 60 points
# (71 pixels) from the window's right edge, 21 points (25 pixels) below its top.
x=$(geometry "$main" X); y=$(geometry "$main" Y); width=$(geometry "$main" WIDTH)
xdotool mousemove "$((x + width - 71))" "$((y + 25))" click 1
sleep 1
until_gone press "$main" alt+F4
finish
check "the main window closes" 0 "$code"
saved=$(tr -d '\n ' <"$storage")
check "the main window's state is saved" true "$(echo "$saved" | grep -q '"window_maximized":"true"' && echo true)"
pid=$dialog_pid
until_gone press "$dialog" Escape
finish
check "the dialog declines on Escape" 1 "$code"
saved=$(tr -d '\n ' <"$storage")
check "the main window's state outlives the dialog's save" true \
  "$(echo "$saved" | grep -q '"window_maximized":"true"' && echo true)"
check "the dialog's memory is saved beside it" true "$(echo "$saved" | grep -q '"imgui":"\[Window\]' && echo true)"
[ "$main_pid" != "$dialog_pid" ] || fail "one process for both windows"
rm -f "$storage"

echo "gui storage end to end: $failures failure(s)"
[ "$failures" -eq 0 ]
