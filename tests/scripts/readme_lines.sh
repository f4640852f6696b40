#!/usr/bin/env bash
# The README's lines for trying the product on one's own folder, run as written from the
# clone's folder: a folder copied into the prefix as the README copies it, the two vorn.exe
# lines (a preview by the folder's relative Linux path, then the removal by its Windows path,
# answered yes), which leave it gone; and the three lines that show and close the GUI without
# a display, which leave a picture that is not blank and no window. Also the program started
# by its relative path finds the library beside it.
#
#   readme_lines.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
if [ "$build" != "$source_dir/build/windows" ]; then
  echo "the README's lines name build/windows; this build tree is $build: nothing to run"
  exit 0
fi
# shellcheck source=../../scripts/window-picture.sh
. "$source_dir/scripts/window-picture.sh"
cd "$source_dir"
# The README's indented command lines that begin with the text.
readme_lines() { awk -v start="$1" 'substr($0, 1, 4) == "    " && index(substr($0, 5), start) == 1 { print substr($0, 5) }' README.md; }

folder=build/windows/wineprefix/drive_c/my-folder
home=$(mktemp -d)
trap 'rm -rf "$home" "$folder" vorn-window.png' EXIT
mkdir -p "$home/my-folder/notes" "$home/elsewhere"
printf 'a\n' >"$home/my-folder/notes/a.txt"
printf 'b\n' >"$home/elsewhere/b.txt"
ln -s ../elsewhere/b.txt "$home/my-folder/link-to-b.txt"
rm -rf "$folder"

echo "== the copy and the vorn.exe lines"
copy=$(readme_lines 'cp -rL ')
[ -n "$copy" ] || fail "no cp -rL line in the README"
HOME=$home bash -c "$copy" && ok "$copy"
[ -f "$folder/link-to-b.txt" ] && [ ! -L "$folder/link-to-b.txt" ] && ok "the link came as a copy" ||
  fail "the copy kept a link or lost it"
lines=$(readme_lines 'build/windows/wine-run build/windows/dist/vorn.exe ')
[ "$(echo "$lines" | grep -c .)" = 2 ] || fail "expected two vorn.exe lines in the README, found: $lines"
while IFS= read -r line; do
  out=$(printf 'y\n' | bash -c "$line --lang en" 2>&1 | tr -d '\r')
  rc=$?
  echo "$out" | sed 's/^/   /'
  [ "$rc" -eq 0 ] && ok "$line" || fail "$line ended with $rc"
  case "$out" in *'C:\my-folder — '*) ;; *) fail "$line did not name C:\\my-folder" ;; esac
done <<<"$lines"
[ ! -e "$folder" ] && ok "the folder is gone" || fail "the folder is still there"
[ -f "$home/elsewhere/b.txt" ] && ok "what the link pointed to outside stays" || fail "the link's destination went"

echo "== the program by its relative path finds what lies beside it"
for verb in --register-shell --unregister-shell; do
  build/windows/wine-run build/windows/dist/vorn.exe "$verb" >/dev/null 2>&1 && ok "vorn.exe $verb" ||
    fail "vorn.exe $verb by its relative path"
done

echo "== the GUI without a display: started, pictured and closed by the README's lines"
gui=$(readme_lines 'build/windows/wine-run build/windows/dist/vorn-app.exe &')
picture=$(readme_lines 'sleep 5; ')
close=$(readme_lines '(set -a; . build/windows/wine-session.env; xdotool ')
bash -c "${gui%&}" </dev/null >/dev/null 2>&1 &
pid=$!
bash -c "$picture" && [ -f vorn-window.png ] && ! picture_is_blank vorn-window.png && ok "the picture shows something" ||
  fail "no picture, or a blank one"
bash -c "$close"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  fail "the window did not close"
  kill "$pid"
else
  ok "the window closed"
fi

echo "README lines: $failures failure(s)"
[ "$failures" -eq 0 ]
