#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the engine driver on a small sample folder
# that it creates inside the build tree's Wine prefix.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

scripts/setup.sh
cmake --preset windows
cmake --build --preset windows

build="$here/build/windows"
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
