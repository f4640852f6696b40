#!/bin/sh
# Trees whose names only the Linux side can set side by side inside the test prefix: entries
# that differ only in letter case or share a short name, folders whose names end in a dot or a
# space, and links among them (Wine opens what a link leads to even when asked for the link).
# One copy per mode, as a run removes what it may:
#   ambiguous-MODE/Dd/sub/f1..f3.txt, ambiguous-MODE/o/sub/f1..f3.txt (other bytes),
#     ambiguous-MODE/dD -> o,
#     ambiguous-MODE/longfolder/sub/f1.txt, ambiguous-MODE/LongFolder -> o (the same short name)
#   dots-MODE/dotname./f1..f3.txt and inner./f4.txt, `dots-MODE/spacename /f1..f3.txt` and
#     `inner /f4.txt`, dots-MODE/x/keep.txt and dots-MODE/x. -> x
#   exact-MODE/D/f1.txt beside exact-MODE/d/f2.txt
#   agree-MODE: victim/v.txt, victim/sub/w.txt, victim/dx/keep.txt, filelink -> victim/v.txt,
#     dirlink -> victim, folder/plain.txt and folder/inner -> ../victim/v.txt, within/a.txt and
#     within/self -> ., loops/target/f1.txt, f2.txt, sub/f3.txt with l_self -> ., l_parent -> ..,
#     l_sib -> ../sib, l_file -> ../sib/f0, and twin/T: the folder x and the file y.txt beside
#     X -> victim/dx and Y.txt -> victim/v.txt
# Beside them: dangling -> nowhere (a link whose destination has gone) and flat/, a folder of
# 20,000 empty files.
# `check` fails unless what lies behind the links of agree-MODE is as it was made.
#   make-name-fixtures.sh DRIVE_C create|remove
#   make-name-fixtures.sh DRIVE_C check MODE
set -eu
dir="$1/vorn-names"
modes="permanent bin-failure reboot scan"

make_mode() {
  m="$dir/ambiguous-$1"
  mkdir -p "$m/Dd/sub" "$m/o/sub" "$m/longfolder/sub"
  for i in 1 2 3; do
    printf 'real %s' "$i" >"$m/Dd/sub/f$i.txt"
    printf 'behind the link %s' "$i" >"$m/o/sub/f$i.txt"
  done
  printf 'long' >"$m/longfolder/sub/f1.txt"
  ln -s o "$m/dD"
  ln -s o "$m/LongFolder"

  m="$dir/dots-$1"
  for end in . ' '; do
    folder="$m/$( [ "$end" = . ] && echo dotname || echo spacename)$end"
    mkdir -p "$folder/inner$end"
    for i in 1 2 3; do printf 'file %s' "$i" >"$folder/f$i.txt"; done
    printf 'inner' >"$folder/inner$end/f4.txt"
  done
  mkdir -p "$m/x"
  printf 'keep' >"$m/x/keep.txt"
  ln -s x "$m/x."

  m="$dir/exact-$1"
  mkdir -p "$m/D" "$m/d"
  printf 'upper' >"$m/D/f1.txt"
  printf 'lower' >"$m/d/f2.txt"

  m="$dir/agree-$1"
  mkdir -p "$m/victim/sub" "$m/victim/dx" "$m/folder" "$m/within" "$m/loops/target/sub" "$m/loops/sib" \
    "$m/twin/T/x"
  printf 'behind the file link' >"$m/victim/v.txt"
  printf 'behind the folder link' >"$m/victim/sub/w.txt"
  printf 'behind the twin' >"$m/victim/dx/keep.txt"
  ln -s victim/v.txt "$m/filelink"
  ln -s victim "$m/dirlink"
  printf 'plain' >"$m/folder/plain.txt"
  ln -s ../victim/v.txt "$m/folder/inner"
  printf 'a' >"$m/within/a.txt"
  ln -s . "$m/within/self"
  printf 'one' >"$m/loops/target/f1.txt"
  printf 'two' >"$m/loops/target/f2.txt"
  printf 'three' >"$m/loops/target/sub/f3.txt"
  (cd "$m/loops/sib" && seq -f 'f%g' 0 9 | xargs touch)
  ln -s . "$m/loops/target/l_self"
  ln -s .. "$m/loops/target/l_parent"
  ln -s ../sib "$m/loops/target/l_sib"
  ln -s ../sib/f0 "$m/loops/target/l_file"
  printf 'the real y' >"$m/twin/T/y.txt"
  ln -s ../../victim/dx "$m/twin/T/X"
  ln -s ../../victim/v.txt "$m/twin/T/Y.txt"
}

case "$2" in
  create)
    rm -rf "$dir"
    for mode in $modes; do make_mode "$mode"; done
    ln -s nowhere "$dir/dangling"
    mkdir "$dir/flat"
    (cd "$dir/flat" && seq 0 19999 | xargs touch)
    ;;
  remove) rm -rf "$dir" ;;
  check)
    m="$dir/agree-${3:?usage: make-name-fixtures.sh DRIVE_C check MODE}"
    [ "$(cd "$m/victim" && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./dx ./dx/keep.txt ./sub ./sub/w.txt ./v.txt " ]
    [ "$(cat "$m/victim/v.txt")" = 'behind the file link' ]
    [ "$(cat "$m/victim/sub/w.txt")" = 'behind the folder link' ]
    [ "$(cat "$m/victim/dx/keep.txt")" = 'behind the twin' ]
    [ "$(ls "$m/loops/sib" | wc -l)" -eq 10 ]
    ;;
  *) echo "usage: make-name-fixtures.sh DRIVE_C create|remove|check MODE" >&2; exit 2 ;;
esac
