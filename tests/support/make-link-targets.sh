#!/bin/sh
# Targets that are themselves links, made on the Linux side inside the test prefix (Wine opens
# what such a link leads to even when asked for the link itself). Each case folder holds
#   victim/v.txt, victim/sub/w.txt
#   filelink -> victim/v.txt, dirlink -> victim
#   folder/plain.txt, folder/inner -> ../victim/v.txt
#   within/a.txt, within/self -> . (a link that leads to its own folder)
# and links beside what they lead to that differ from it only in letter case or in a trailing
# space (a Linux folder holds both names, and Wine opens the link's destination):
#   twins/d/f1.txt, twins/d/f2.txt, twins/D -> d
#   twins/x, twins/X -> x, `twins/x ` -> x
#   twins/a/x/y.txt, twins/A/x -> ../a/x
# The case `names` also holds neighbour and `neighbour.` -> neighbour (Wine drops the trailing
# dot from final paths, so only the folder's other entries tell the two apart), and
# twins/ab/ beside the file twins/AB, two entries that the name `Ab` could both mean.
# Beside the cases:
#   loops/target/f1.txt, f2.txt, sub/f3.txt and the links l_self -> ., l_parent -> ..,
#     l_sib -> ../sib, l_file -> ../sib/f000, where loops/sib holds 200 files
#   middle/middle-link -> real-folder, which holds inner/ and inner2/, each with a.txt and
#     deeper/b.txt (a target whose path runs through a link)
# `check` fails unless everything behind the links of a case is still there, byte for byte.
#   make-link-targets.sh DRIVE_C create|remove
#   make-link-targets.sh DRIVE_C check CASE
set -eu
dir="$1/vorn-link-targets"
cases="names scan permanent bin-failure reboot within driver preview console"

case "$2" in
  create)
    rm -rf "$dir"
    for name in $cases; do
      mkdir -p "$dir/$name/victim/sub" "$dir/$name/folder" "$dir/$name/within"
      printf 'behind the file link' >"$dir/$name/victim/v.txt"
      printf 'behind the folder link' >"$dir/$name/victim/sub/w.txt"
      printf 'plain' >"$dir/$name/folder/plain.txt"
      ln -s victim/v.txt "$dir/$name/filelink"
      ln -s victim "$dir/$name/dirlink"
      ln -s ../victim/v.txt "$dir/$name/folder/inner"
      printf 'a' >"$dir/$name/within/a.txt"
      ln -s . "$dir/$name/within/self"
      twins="$dir/$name/twins"
      mkdir -p "$twins/d" "$twins/a/x" "$twins/A"
      printf 'first twin file' >"$twins/d/f1.txt"
      printf 'second twin file' >"$twins/d/f2.txt"
      ln -s d "$twins/D"
      printf 'the lower-case file' >"$twins/x"
      ln -s x "$twins/X"
      ln -s x "$twins/x "
      printf 'inside the lower-case folder' >"$twins/a/x/y.txt"
      ln -s ../a/x "$twins/A/x"
    done
    loops="$dir/loops"
    mkdir -p "$loops/target/sub" "$loops/sib"
    printf 'one' >"$loops/target/f1.txt"
    printf 'two' >"$loops/target/f2.txt"
    printf 'three' >"$loops/target/sub/f3.txt"
    (cd "$loops/sib" && seq -f 'f%03g' 0 199 | xargs touch)
    ln -s . "$loops/target/l_self"
    ln -s .. "$loops/target/l_parent"
    ln -s ../sib "$loops/target/l_sib"
    ln -s ../sib/f000 "$loops/target/l_file"
    for inner in inner inner2; do
      mkdir -p "$dir/middle/real-folder/$inner/deeper"
      printf 'a' >"$dir/middle/real-folder/$inner/a.txt"
      printf 'bb' >"$dir/middle/real-folder/$inner/deeper/b.txt"
    done
    ln -s real-folder "$dir/middle/middle-link"
    mkdir -p "$dir/names/twins/ab"
    printf 'upper' >"$dir/names/twins/AB"
    printf 'neighbour' >"$dir/names/neighbour"
    ln -s neighbour "$dir/names/neighbour."
    ;;
  remove) rm -rf "$dir" ;;
  check)
    victim="$dir/${3:?usage: make-link-targets.sh DRIVE_C check CASE}/victim"
    [ "$(cd "$victim" && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./sub ./sub/w.txt ./v.txt " ]
    [ "$(cat "$victim/v.txt")" = 'behind the file link' ]
    [ "$(cat "$victim/sub/w.txt")" = 'behind the folder link' ]
    twins="$dir/$3/twins"
    [ "$(cat "$twins/d/f1.txt")" = 'first twin file' ]
    [ "$(cat "$twins/d/f2.txt")" = 'second twin file' ]
    [ "$(cat "$twins/x")" = 'the lower-case file' ]
    [ "$(cat "$twins/a/x/y.txt")" = 'inside the lower-case folder' ]
    for link in D X 'x ' A/x; do [ -L "$twins/$link" ]; done
    ;;
  *) echo "usage: make-link-targets.sh DRIVE_C create|remove|check CASE" >&2; exit 2 ;;
esac
