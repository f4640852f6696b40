#!/usr/bin/env bash
# The main job: sets up the machine, builds the product (vorn.exe, vorn-app.exe and
# vorn_shell.dll, placed together in build/windows/dist/, and beside it the installer and the
# portable zip in build/windows/release/; not the tests), then shows it at work
# through vorn.exe on a sample folder that it makes inside the build tree's Wine prefix: the
# scan with the question (answered no), the preview, and the removal, each in the console's own
# words. Last it shows vorn-app.exe: on this machine's display when it has one (until its window
# is closed), else under the Wine session's X server, where pictures of the main window, of the
# main window busy scanning a folder of 40,000 files (its busy line counting), and of a --dialog
# window are saved, each taken once the window has painted at its final size and cut to it, and
# their paths printed; the windows it closes are only those it opened. Each step says so
# as it starts, and each runs once.
#
# Exits with 1 when some of the sample could not be removed or a picture stayed blank (after the
# windows were shown).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

steps=9
step=0
say() {
  step=$((step + 1))
  echo "== [$step/$steps] $*"
}

say "Setting up the machine (packages, Dear ImGui sources, the font): scripts/setup.sh"
scripts/setup.sh
say "Configuring the build (cmake --preset windows)"
cmake --preset windows >/dev/null
say "Building vorn.exe, vorn-app.exe and vorn_shell.dll into build/windows/dist/, the installer and the zip"
cmake --build --preset windows --target vorn_dist vorn_packages

build="$here/build/windows"
dist="$build/dist"
# A display of the machine's own, when there is one that answers.
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then export VORN_DISPLAY=$DISPLAY; fi
say "Starting the Wine session (X server, the build tree's prefix, wineserver)"
scripts/wine-session.sh start "$build"
trap 'scripts/wine-session.sh stop "$build"' EXIT

sample="$build/wineprefix/drive_c/vorn-sample"
target='C:\vorn-sample'
say "Making the sample folder $target"
rm -rf "$sample"
mkdir -p "$sample/docs/old" "$sample/cache"
printf 'draft\n' >"$sample/docs/notes.txt"
printf 'kept for a while\n' >"$sample/docs/old/report.txt"
head -c 5000 /dev/zero >"$sample/cache/blob.bin"
printf 'settings\n' >"$sample/docs/read-only.txt"
printf 'secret\n' >"$sample/docs/hidden.txt"
# A name that Windows reserves for a device; only the \\?\ form reaches such a file.
printf 'not a device\n' >"$sample/NUL"
# A path of more than 300 characters.
deep="$sample/deep"
for level in 1 2 3 4 5; do deep="$deep/level-$level-$(printf '%050d' 0)"; done
mkdir -p "$deep"
printf 'far down\n' >"$deep/far.txt"
# Programs run from the build folder, which the prefix knows as t:, so that Wine finds its
# working folder.
vorn() { (cd "$build" && ./wine-run "$dist/vorn.exe" "$@" | tr -d '\r'); }
(cd "$build" && ./wine-run attrib +r 'C:\vorn-sample\docs\read-only.txt' && ./wine-run attrib +h 'C:\vorn-sample\docs\hidden.txt')
indent() { sed 's/^/   /'; }

say "Scanning $target: vorn.exe $target, answering its question with no"
printf 'n\n' | vorn --lang en "$target" | indent || true
echo "   The scan judged that the Recycle Bin may take the sample: its size is within the bin's limit"
echo "   on a volume that has one. Wine has no Recycle Bin, though: the shell's operation that would"
echo "   move the sample there fails under it, so the removal below asks vorn.exe to delete permanently"
echo "   whatever the bin refuses (--permanent-on-bin-failure)."

say "Previewing the removal: vorn.exe --dry-run $target (nothing changes)"
vorn --lang en --dry-run "$target" | indent || true

say "Removing $target: vorn.exe --yes --permanent-on-bin-failure $target"
removed=0
vorn --lang en --yes --permanent-on-bin-failure "$target" | indent || removed=1
if [ -e "$sample" ]; then
  removed=1
  echo "   still there afterwards:"
  (cd "$sample" && find . | indent)
else
  echo "   $target is gone from the prefix's drive C."
fi

pictures_ok=0
# The last words, after the last step: what a user takes to Windows, and whether all went.
finish() {
  echo "run.sh: the product as a user copies it to Windows: $dist/ (vorn.exe, vorn-app.exe, vorn_shell.dll)"
  echo "run.sh: the installer: $(ls "$build"/release/VORN-*-x64.msi)"
  echo "run.sh: the portable zip: $(ls "$build"/release/VORN-*-x64.zip)"
  if [ "$removed" -ne 0 ]; then
    echo "run.sh: part of the sample folder could not be removed (see step 8)" >&2
    exit 1
  fi
  if [ "$pictures_ok" -ne 0 ]; then
    echo "run.sh: a window's picture stayed blank (see step 9)" >&2
    exit 1
  fi
  echo "run.sh: done"
  exit 0
}

app="$dist/vorn-app.exe"
if [ -n "${VORN_DISPLAY:-}" ]; then
  say "Starting vorn-app.exe on $VORN_DISPLAY (close its window to finish)"
  (cd "$build" && ./wine-run "$app")
  finish
fi

say "Showing the main window and a --dialog window under Xvfb"
set -a; . "$build/wine-session.env"; set +a
# shellcheck source=window-picture.sh
. "$here/scripts/window-picture.sh"
shots="$build/artifacts"
mkdir -p "$shots"
show() {  # show TITLE PICTURE [--while-busy PATH] ARGS...
  local title=$1 picture=$2 busy= x y
  shift 2
  if [ "${1:-}" = --while-busy ]; then busy=$2; shift 2; fi
  (cd "$build" && exec ./wine-run "$app" "$@") </dev/null >/dev/null 2>&1 &
  local pid=$! w=
  # Only a window of the program just started: its X windows carry its process id.
  for _ in $(seq 100); do
    w=$(xdotool search --onlyvisible --pid "$pid" --name "^$title\$" 2>/dev/null | head -n1 || true)
    [ -n "$w" ] && break
    sleep 0.2
  done
  if [ -z "$w" ]; then
    echo "   no window named $title appeared"
    pictures_ok=1
    wait "$pid" || true
    return
  fi
  if [ -n "$busy" ]; then
    # The path typed into the field and Enter: the scan runs for some seconds, and the picture
    # shows its busy line with the entries it has listed so far.
    grab_window "$w" "$shots/$picture" >/dev/null || true
    read -r x y _ _ <<<"$(window_box "$w")"
    xdotool mousemove "$((x + 150))" "$((y + 257))" click 1
    xdotool type --delay 20 "$busy"
    xdotool key Return
    sleep 1
  fi
  if grab_window "$w" "$shots/$picture"; then
    read -r _ _ width height <<<"$(window_box "$w")"
    echo "   picture (${width}x${height}): $shots/$picture"
  else
    echo "   the picture of $title stayed blank: $shots/$picture"
    pictures_ok=1
  fi
  close_own_window "$w" "$pid"
}
# Alt+F4 goes to the window that has the focus, so it is sent only while that window is the
# program's own; when it will not take the focus or the close, the program is ended by its id.
close_own_window() {  # close_own_window WINDOW PID
  local try
  for try in 1 2 3; do
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && xdotool key alt+F4
    for _ in $(seq 50); do kill -0 "$2" 2>/dev/null || break 2; sleep 0.1; done
  done
  kill "$2" 2>/dev/null || true
  wait "$2" || true
}
show 'VORN — by dovrel prod.' run-main-window.png
busy_folder="$build/wineprefix/drive_c/vorn-busy"
rm -rf "$busy_folder"
for d in $(seq 400); do mkdir -p "$busy_folder/$d" && (cd "$busy_folder/$d" && touch $(seq -f 'f%g' 100)); done
show 'VORN — by dovrel prod.' run-main-window-busy.png --while-busy 'C:\vorn-busy'
rm -rf "$busy_folder"
show VORN run-dialog.png --dialog --tone warning --head "Delete 2 item(s) with VORN?" \
  --foot "They go to the Recycle Bin." --yes "delete" --no "cancel" -- \
  'C:\vorn-sample\docs — 4 files, 1 folders, 55 B → Recycle Bin' \
  'C:\vorn-sample\cache\blob.bin — 1 files, 0 folders, 4.9 KB → Recycle Bin'
finish
