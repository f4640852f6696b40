#!/usr/bin/env bash
# The main job: sets up the machine, builds the two programs it runs (vorn-driver.exe and
# vorn-app.exe, not the tests), then shows the engine at work on a sample folder that it makes
# inside the build tree's Wine prefix: a scan with what stands in the way, a preview of the
# removal, the permanent removal and what went. Last it starts vorn-app.exe: on this machine's
# display when it has one (until its window is closed), else under the Wine session's X
# server, where pictures of the main window and of a --dialog window are saved, each cut to
# its window, and their paths printed. Each step says so as it starts.
#
# Exits with 1 when some of the sample could not be removed (after the windows were shown).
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
say "Building vorn-driver.exe and vorn-app.exe"
cmake --build --preset windows --target vorn-driver vorn-app

build="$here/build/windows"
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
driver() { "$build/wine-run" "$build/tools/driver/vorn-driver.exe" "$@"; }
# From the build folder, which the prefix knows as t:, so that Wine finds its working folder.
(cd "$build" && ./wine-run attrib +r 'C:\vorn-sample\docs\read-only.txt' && ./wine-run attrib +h 'C:\vorn-sample\docs\hidden.txt')

out="$build/artifacts/run"
mkdir -p "$out"
summarise() { /usr/bin/python3 "$here/scripts/summarise.py" "$@"; }

say "Scanning $target"
driver scan "$target" >"$out/scan.json"
bytes=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["targets"][0]["stats"]["bytes"])' \
  "$out/scan.json")
driver size "$bytes" >"$out/size.json"
summarise scan "$out/scan.json" "$out/size.json"

say "Previewing the permanent removal of $target (nothing changes; Wine has no Recycle Bin)"
driver remove --permanent --dry-run "$target" >"$out/preview.json"
summarise preview "$out/preview.json"

say "Removing $target permanently"
driver remove --permanent "$target" >"$out/remove.json"
after=-
if [ -e "$sample" ]; then
  driver scan "$target" >"$out/after.json"
  after="$out/after.json"
fi
removed=0
summarise removed "$out/remove.json" "$out/scan.json" "$after" || removed=$?
echo "   the driver's answers: $out/{scan,preview,remove}.json"
finish() {
  if [ "$removed" -ne 0 ]; then
    echo "run.sh: part of the sample folder could not be removed (see step 8)" >&2
    exit 1
  fi
  echo "run.sh: done"
}

app="$build/src/bin/vorn-app/vorn-app.exe"
if [ -n "${VORN_DISPLAY:-}" ]; then
  say "Starting vorn-app.exe on $VORN_DISPLAY (close its window to finish)"
  "$build/wine-run" "$app"
  finish
fi

# Under the session's X server: show each window, keep a picture of it, close it.
set -a; . "$build/wine-session.env"; set +a
shots="$build/artifacts"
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
  if [ -z "$w" ]; then
    echo "   no window named $title appeared"
    wait "$pid" || true
    return 1
  fi
  sleep 1.5
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$w" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/$picture"
  echo "   screenshot (${WIDTH}x${HEIGHT}): $shots/$picture"
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool key alt+F4
  wait "$pid" || true
}
say "Showing the main window and a --dialog window under Xvfb on $DISPLAY"
show 'VORN — by dovrel prod.' run-main-window.png
show VORN run-dialog.png --dialog --tone warning --head "Delete 2 items to the Recycle Bin?" \
  --foot "Programs holding them are asked to close." --yes "Delete" --no "Cancel" -- \
  'C:\vorn-sample\docs' 'C:\vorn-sample\cache\blob.bin'
finish
