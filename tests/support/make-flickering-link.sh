#!/bin/sh
# Five copies of a folder T of 2,000 files, each beside a folder O and, coming and going every
# few tenths of a millisecond, a link t -> O that only the Linux side can set beside T:
#   vorn-flicker/K/T/f0..f1999, vorn-flicker/K/O/keep.txt, vorn-flicker/K/t -> O (K = 1..5)
# `create` makes the trees and starts the process that makes and removes the links (for two
# minutes at most); `remove` ends that process, by the id it left, and removes the trees.
#   make-flickering-link.sh DRIVE_C create|remove
set -eu
dir="$1/vorn-flicker"
pid_file="$1/vorn-flicker.pid"

stop() {
  if [ -f "$pid_file" ]; then
    kill "$(cat "$pid_file")" 2>/dev/null || true
    rm -f "$pid_file"
  fi
}

case "$2" in
  create)
    stop
    rm -rf "$dir"
    for k in 1 2 3 4 5; do
      mkdir -p "$dir/$k/T" "$dir/$k/O"
      printf 'outside' >"$dir/$k/O/keep.txt"
      (cd "$dir/$k/T" && seq -f 'f%g' 0 1999 | xargs touch)
    done
    # Debian's interpreter: the first python3 on the path may be another one.
    /usr/bin/python3 - "$dir" </dev/null >/dev/null 2>&1 <<'PY' &
import os, sys, time
links = [os.path.join(sys.argv[1], str(k), "t") for k in range(1, 6)]
end = time.monotonic() + 120
while time.monotonic() < end:
    for link in links:
        os.symlink("O", link)
    time.sleep(0.0003)
    for link in links:
        os.unlink(link)
    time.sleep(0.0003)
PY
    echo $! >"$pid_file"
    ;;
  remove)
    stop
    rm -rf "$dir"
    ;;
  *) echo "usage: make-flickering-link.sh DRIVE_C create|remove" >&2; exit 2 ;;
esac
