#!/bin/sh
# Links made on the Linux side inside the test prefix: Wine shows them as reparse points,
# which is how the tests meet links at all (Wine cannot make junctions).
#   make-links.sh DRIVE_C create|remove
set -eu
dir="$1/vorn-links"
case "$2" in
  create)
    rm -rf "$dir"
    mkdir -p "$dir/target"
    printf 'twelve bytes' >"$dir/target/file.txt"
    ln -s ../windows "$dir/to-windows"
    ln -s ../users "$dir/to-users"
    ln -s target "$dir/to-folder"
    ln -s target/file.txt "$dir/to-file"
    ;;
  remove) rm -rf "$dir" ;;
esac
