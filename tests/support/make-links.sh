#!/bin/sh
# Links made on the Linux side inside the test prefix: Wine shows them as reparse points,
# which is how the tests meet links at all (Wine cannot make junctions).
#   make-links.sh DRIVE_C create|remove
# It also makes the one huge folder of the tests (200,001 empty files): Wine creates a file in
# a big folder only after reading the whole folder, so it is made here in a moment instead.
set -eu
dir="$1/vorn-links"
case "$2" in
  create)
    rm -rf "$dir"
    mkdir -p "$dir/target"
    printf 'twelve bytes' >"$dir/target/file.txt"
    ln -s ../windows "$dir/to-windows"
    ln -s ../users "$dir/to-users"
    ln -s .. "$dir/to-drive-root"
    ln -s target "$dir/to-folder"
    ln -s target/file.txt "$dir/to-file"
    mkdir "$dir/huge"
    (cd "$dir/huge" && seq 0 200000 | xargs touch)
    ;;
  remove) rm -rf "$dir" ;;
esac
