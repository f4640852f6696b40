#!/bin/sh
# vorn.exe against the engine, in one run for each size: eight identical trees of 20,000
# objects (200 folders of 99 files) and of 101,000 (1,000 folders of 100 files), made on the
# Linux side inside the build tree's Wine prefix (Wine creates files slowly); then `vorn.exe
# --yes` against the engine's removal and `vorn.exe --dry-run --yes` against the engine's scan,
# as ratios.
#   tools/bench/cli-bench.sh BUILD_DIR     (the Wine session must be running)
set -eu
build=$(cd "$1" && pwd)
dir="$build/wineprefix/drive_c/vorn-cli-bench"
status=0
for shape in "200 99" "1000 100"; do
  set -- $shape
  for tree in 1 2 3 4 5 6 7 8; do
    rm -rf "$dir/$tree"
    for d in $(seq 1 "$1"); do
      mkdir -p "$dir/$tree/d$d"
      (cd "$dir/$tree/d$d" && seq 1 "$2" | xargs touch)
    done
  done
  (cd "$build" && "$build/wine-run" "$build/tools/bench/cli-bench.exe" 't:\dist\vorn.exe' 'C:\vorn-cli-bench') ||
    status=$?
  rm -rf "$dir"
done
exit $status
