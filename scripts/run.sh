#!/usr/bin/env bash
# Sets up the machine, builds everything, runs the engine driver on a small sample folder that
# it creates inside the build tree's Wine prefix, then starts vorn-app.exe: on this machine's
# display when it has one (until its window is closed), else under the Wine session's X server,
# where a screenshot of the main window and of a --dialog window is saved and its path printed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

scripts/setup.sh
cmake --preset windows
cmake --build --preset windows

build="$here/build/windows"
# A display of the machine's own, when there is one that answers.
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then export VORN_DISPLAY=$DISPLAY; fi
scripts/wine-session.sh start "$build"
trap 'scripts/wine-session.sh stop "$build"' EXIT

sample="$build/wineprefix/drive_c/vorn-sample"
rm -rf "$sample"
mkdir -p "$sample/docs/old" "$sample/cache"
printf 'draft\n' >"$sample/docs/notes.txt"
printf 'kept for a while\n' >"$sample/docs/old/report.txt"
head -c 5000 /dev/zero >"$sample/cache/blob.bin"

driver="$build/wine-run $build/tools/driver/vorn-driver.exe"
echo "== normalise"
$driver normalise 'C:\vorn-sample\docs\..\cache\' 'C:vorn-sample' '\\server' 'C:\bad|name'
echo "== message (Russian)"
$driver --lang ru message 5 32 0xE0A50002 12345
echo "== size"
$driver size 0 1280 1048575 5368709120

app="$build/src/bin/vorn-app/vorn-app.exe"
if [ -n "${VORN_DISPLAY:-}" ]; then
  echo "== vorn-app (on $VORN_DISPLAY; close its window to finish)"
  "$build/wine-run" "$app"
  exit 0
fi

# Under the session's X server: show each window, keep a picture of the screen, close it.
set -a; . "$build/wine-session.env"; set +a
shots="$build/artifacts"
mkdir -p "$shots"
show() {  # show TITLE PICTURE ARGS...
  local title=$1 picture=$2
  shift 2
  "$build/wine-run" "$app" "$@" </dev/null >/dev/null 2>&1 &
  local pid=$! w=
  for _ in $(seq 100); do
    w=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1 || true)
    [ -n "$w" ] && break
    sleep 0.2
  done
  sleep 1.5
  import -window root "$shots/$picture"
  echo "screenshot: $shots/$picture"
  if [ -n "$w" ]; then xdotool windowfocus --sync "$w" 2>/dev/null; xdotool key alt+F4; fi
  wait "$pid" || true
}
echo "== vorn-app (under Xvfb on $DISPLAY)"
show 'VORN — by dovrel prod.' run-main-window.png
show VORN run-dialog.png --dialog --tone warning --head "Delete 2 items to the Recycle Bin?" \
  --foot "Programs holding them are asked to close." --yes "Delete" --no "Cancel" -- \
  'C:\vorn-sample\docs' 'C:\vorn-sample\cache\blob.bin'
