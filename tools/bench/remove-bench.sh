#!/bin/sh
# Makes three identical trees of 100,000 files in 1,000 folders inside the build tree's Wine
# prefix (on the Linux side, as Wine creates files slowly), then times a preview of the first,
# the engine's removal of the second and `cmd /c rd /s /q` of the third.
#   tools/bench/remove-bench.sh BUILD_DIR     (the Wine session must be running)
set -eu
build=$(cd "$1" && pwd)
dir="$build/wineprefix/drive_c/vorn-bench"
for tree in previewed removed rd; do
  rm -rf "$dir/$tree"
  for d in $(seq 0 999); do
    mkdir -p "$dir/$tree/d$d"
    (cd "$dir/$tree/d$d" && seq 0 99 | xargs touch)
  done
done
status=0
"$build/wine-run" "$build/tools/bench/remove-bench.exe" \
  'C:\vorn-bench\previewed' 'C:\vorn-bench\removed' 'C:\vorn-bench\rd' || status=$?
rm -rf "$dir/previewed" "$dir/removed" "$dir/rd"
exit $status
