#!/bin/sh
# Targets that are themselves links, made on the Linux side inside the test prefix (Wine opens
# what such a link leads to even when asked for the link itself). Each case folder holds
#   victim/v.txt, victim/sub/w.txt
#   filelink -> victim/v.txt, dirlink -> victim
#   folder/plain.txt, folder/inner -> ../victim/v.txt
#   within/a.txt, within/self -> . (a link that leads to its own folder)
# and the case `names` also neighbour and `neighbour.` -> neighbour (Wine drops the trailing dot
# from final paths, so only the folder's other entries tell the two apart).
# `check` fails unless everything behind the links of a case is still there, byte for byte.
#   make-link-targets.sh DRIVE_C create|remove
#   make-link-targets.sh DRIVE_C check CASE
set -eu
dir="$1/vorn-link-targets"
cases="names scan permanent bin-failure reboot within driver"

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
    done
    printf 'neighbour' >"$dir/names/neighbour"
    ln -s neighbour "$dir/names/neighbour."
    ;;
  remove) rm -rf "$dir" ;;
  check)
    victim="$dir/${3:?usage: make-link-targets.sh DRIVE_C check CASE}/victim"
    [ "$(cd "$victim" && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./sub ./sub/w.txt ./v.txt " ]
    [ "$(cat "$victim/v.txt")" = 'behind the file link' ]
    [ "$(cat "$victim/sub/w.txt")" = 'behind the folder link' ]
    ;;
  *) echo "usage: make-link-targets.sh DRIVE_C create|remove|check CASE" >&2; exit 2 ;;
esac
