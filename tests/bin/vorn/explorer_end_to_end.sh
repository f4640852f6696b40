#!/usr/bin/env bash
# "Delete with VORN" end to end under the session's X server, with the product as a user
# copies it (dist/): vorn.exe --register-shell writes the per-user registration; the invoker
# creates the command through COM from it and invokes it on scratch items, as Explorer does
# when the command is picked; the command starts vorn.exe, whose question is the message
# dialog of vorn-app.exe. Cancel keeps everything. Confirming sends the items to the Recycle
# Bin, which Wine lacks, so the offer to delete them permanently follows; confirming that
# removes exactly the chosen items. Then --unregister-shell, after which there is no command.
# Pictures of the dialogs go to BUILD_DIR/artifacts.
#
#   explorer_end_to_end.sh BUILD_DIR SHELL_INVOKER_EXE VORN_DRIVER_EXE
set -uo pipefail
build=$1
invoker=$2
driver=$3
app=$build/dist/vorn-app.exe
# shellcheck source=../vorn-app/gui_session.sh
. "$(dirname "$0")/../vorn-app/gui_session.sh"
# shellcheck source=../../../scripts/window-picture.sh
. "$(dirname "$0")/../../../scripts/window-picture.sh"
vorn="$build/dist/vorn.exe"

name="vorn-shell-e2e-$$"
root="$build/wineprefix/drive_c/$name"
# What a failed step left running (a dialog nobody answered, the copy waiting for it) goes too.
trap '"$run" "$vorn" --unregister-shell >/dev/null 2>&1; end_marked "vorn.*$name"; rm -rf "$root"' EXIT
make_items() {
  rm -rf "$root"
  mkdir -p "$root/chosen dir/inner" "$root/other dir"
  printf 'a\n' >"$root/chosen dir/inner/a.txt"
  printf 'b\n' >"$root/chosen.txt"
  printf 'c\n' >"$root/other.txt"
  printf 'd\n' >"$root/other dir/d.txt"
}
all_there() {
  [ -f "$root/chosen dir/inner/a.txt" ] && [ -f "$root/chosen.txt" ] && [ -f "$root/other.txt" ] &&
    [ -f "$root/other dir/d.txt" ]
}
# The copy of vorn.exe that the command started for this test's items is still running.
cli_running() { marked_running "vorn.exe --from-shell .*$name"; }
# Waits up to 20 s for the dialog whose command line holds the text, then for its window.
dialog_window() {
  for _ in $(seq 100); do
    if marked_running "vorn-app.exe --dialog .*$1.*$name"; then
      x_window VORN
      return
    fi
    sleep 0.2
  done
}
picture() {  # picture WINDOW NAME
  if grab_window "$1" "$artifacts/$2.png"; then
    echo "picture: $artifacts/$2.png"
  else
    fail "the picture $2 stayed blank"
  fi
}
# The confirming button is the right half of the row at the foot of the dialog.
click_confirm() {
  local x y width height
  read -r x y width height <<<"$(window_box "$1")"
  xdotool mousemove "$((x + width * 3 / 4))" "$((y + height - 61))" click 1
}
# Presses the confirming button of the dialog whose command line holds the text until that
# dialog has gone, at most ten times: a dialog that has just appeared may not take a press yet.
confirm_until_gone() {  # confirm_until_gone WINDOW TEXT
  for try in 1 2 3 4 5 6 7 8 9 10; do
    click_confirm "$1"
    for _ in $(seq 20); do marked_running "vorn-app.exe --dialog .*$2.*$name" || return 0; sleep 0.1; done
  done
  return 1
}
# Runs the command (a key press) until vorn.exe has ended, at most five times: a window that
# has just appeared may not take input yet.
until_cli_gone() {
  for try in 1 2 3 4 5; do
    "$@"
    for _ in $(seq 30); do cli_running || return 0; sleep 0.1; done
  done
}
wait_until_cli_ended() {
  for _ in $(seq 100); do
    cli_running || return 0
    sleep 0.2
  done
  return 1
}
invoke() { (cd "$build" && "$run" "$invoker" "C:\\$name\\chosen dir" "C:\\$name\\chosen.txt" </dev/null | tr -d '\r'); }

echo "== register the command for this user"
out=$(cd "$build" && "$run" "$vorn" --register-shell </dev/null 2>&1 | tr -d '\r')
check "--register-shell exit code" 0 "$?"
echo "$out"

echo "== cancel keeps everything"
make_items
invoke
w=$(dialog_window "--tone warning")
[ -n "$w" ] || fail "no question appeared"
picture "$w" explorer-question
until_cli_gone press "$w" Escape
wait_until_cli_ended || fail "vorn.exe did not end after the cancel"
if all_there; then echo "ok: everything is still there"; else fail "the cancel removed something"; fi

echo "== confirm, then confirm the permanent offer"
make_items
invoke
w=$(dialog_window "--tone warning")
[ -n "$w" ] || fail "no question appeared"
confirm_until_gone "$w" "--tone warning" || fail "the question took no press"
w=$(dialog_window "--tone error .*--no")
[ -n "$w" ] || fail "no offer to delete permanently appeared"
picture "$w" explorer-permanent-offer
confirm_until_gone "$w" "--tone error .*--no" || fail "the permanent offer took no press"
wait_until_cli_ended || fail "vorn.exe did not end after the removal"
[ ! -e "$root/chosen dir" ] && echo "ok: the chosen folder is gone" || fail "the chosen folder is still there"
[ ! -e "$root/chosen.txt" ] && echo "ok: the chosen file is gone" || fail "the chosen file is still there"
if [ -f "$root/other.txt" ] && [ -f "$root/other dir/d.txt" ]; then
  echo "ok: what was not chosen stays"
else
  fail "an item that was not chosen went"
fi

echo "== unregister"
"$run" "$vorn" --unregister-shell </dev/null >/dev/null 2>&1
check "--unregister-shell exit code" 0 "$?"
out=$(invoke)
check "no command after unregistering" "no verb registered" "$out"

echo "explorer end to end: $failures failure(s)"
[ "$failures" -eq 0 ]
