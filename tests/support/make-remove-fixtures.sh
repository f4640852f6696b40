#!/bin/sh
# Trees that only the Linux side can make inside the test prefix, for the removal tests:
# links inside removal targets that lead out of them (Wine shows them as reparse points), a
# link through which a path resolves into the Windows folder, a folder to swap for one whose
# entry leads outside, a link to swap in for a folder below a target, and a folder that a
# process without the override capabilities cannot list.
#   make-remove-fixtures.sh DRIVE_C create|remove
set -eu
drive_c=$1
dir="$drive_c/vorn-remove-fixtures"
probe="$drive_c/windows/vorn-guard-probe"

clear() {
  # The sealed folder has no permission bits at all; give them back so it can go.
  if [ -d "$dir" ]; then chmod -R u+rwx "$dir"; fi
  rm -rf "$dir" "$probe"
}

case "$2" in
  create)
    clear
    mkdir -p "$dir/outside/sub" "$probe"
    printf 'keep one' >"$dir/outside/keep1.txt"
    printf 'keep two' >"$dir/outside/sub/keep2.txt"
    printf 'probe' >"$probe/keep.txt"
    ln -s "$drive_c/windows" "$dir/to-windir"
    for name in remove job; do
      mkdir -p "$dir/escape-$name/inner"
      printf 'a' >"$dir/escape-$name/a.txt"
      printf 'bb' >"$dir/escape-$name/inner/b.txt"
      ln -s "$dir/outside" "$dir/escape-$name/inner/link"
    done
    mkdir -p "$dir/driver-target/sub"
    printf 'abc' >"$dir/driver-target/a.txt"
    printf 'defg' >"$dir/driver-target/sub/b.txt"
    # A read-only file, and beside it a folder of the same name whose entry of the same name
    # is a link leading outside; a test swaps the two folders between two opens.
    mkdir -p "$dir/swap-classic/allowed/sub" "$dir/swap-classic/staging/sub" "$dir/swap-classic/other"
    printf 'inside' >"$dir/swap-classic/allowed/sub/f.txt"
    printf 'outside' >"$dir/swap-classic/other/f.txt"
    chmod 444 "$dir/swap-classic/allowed/sub/f.txt" "$dir/swap-classic/other/f.txt"
    ln -s ../../other/f.txt "$dir/swap-classic/staging/sub/f.txt"
    # A target whose folder `mid` a test replaces, while the target is walked, by the folder of
    # the same name in `staging`, whose `sub` is a link to the folder beside the target (Wine
    # would move what a link leads to, not the link).
    mkdir -p "$dir/share-swap/junk/mid/sub" "$dir/share-swap/staging/mid" "$dir/share-swap/outside"
    printf 'inside' >"$dir/share-swap/junk/mid/sub/f.txt"
    printf 'outside' >"$dir/share-swap/outside/f.txt"
    ln -s ../../outside "$dir/share-swap/staging/mid/sub"
    for name in remove repair collect job probe; do
      mkdir -p "$dir/sealed-$name/sealed/deeper" "$dir/sealed-$name/open"
      printf 'free' >"$dir/sealed-$name/free.txt"
      printf 'open' >"$dir/sealed-$name/open/file.txt"
      printf 'hidden' >"$dir/sealed-$name/sealed/deeper/inside.txt"
      # Wine reads the names of a folder it may not search, but not the size of a file in it.
      printf 'sealed' >"$dir/sealed-$name/sealed/inside.txt"
      chmod 000 "$dir/sealed-$name/sealed"
    done
    ;;
  remove) clear ;;
  *) echo "usage: make-remove-fixtures.sh DRIVE_C create|remove" >&2; exit 2 ;;
esac
