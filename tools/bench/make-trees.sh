#!/bin/sh
# Makes the benchmark's trees inside a Wine prefix, on the Linux side (Wine itself creates a
# file in a big folder only after reading the whole folder):
#   C:\vorn-bench\small   19,800 files in 200 folders (20,000 entries)
#   C:\vorn-bench\spread  100,000 files in 1,000 folders
#   C:\vorn-bench\flat    200,000 files in one folder
#   make-trees.sh DRIVE_C create|remove
set -eu
dir="$1/vorn-bench"
case "$2" in
  create)
    rm -rf "$dir"
    mkdir -p "$dir/small" "$dir/spread" "$dir/flat"
    for d in $(seq 0 199); do
      mkdir "$dir/small/d$d"
      (cd "$dir/small/d$d" && seq 0 98 | xargs touch)
    done
    for d in $(seq 0 999); do
      mkdir "$dir/spread/d$d"
      (cd "$dir/spread/d$d" && seq 0 99 | xargs touch)
    done
    (cd "$dir/flat" && seq 0 199999 | xargs touch)
    ;;
  remove) rm -rf "$dir" ;;
esac
