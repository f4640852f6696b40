#!/bin/sh
# Fails when a link under the prefix's drive_c leads out of the prefix: a test working there
# would change the Linux host.
#
#   prefix-reaches-no-host.sh WINEPREFIX
prefix=$(cd "$1" && pwd -P)
out=$(find "$prefix/drive_c" -type l -print0 | xargs -0 -r sh -c '
  for link; do
    where=$(readlink -m "$link")
    case "$where" in "$0"/*) ;; *) echo "$link -> $where" ;; esac
  done' "$prefix")
if [ -n "$out" ]; then
  echo "links under drive_c that lead out of the prefix:"
  echo "$out"
  exit 1
fi
echo "ok: no link under drive_c leads out of the prefix"
