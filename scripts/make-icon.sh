#!/usr/bin/env bash
# Renders the product icon from its drawing (assets/icon/vorn.mvg) into the ten PNG images
# the icon group carries, packs them into assets/icon/vorn.ico, and keeps the 256-pixel image
# once more as assets/icon/vorn-256.png, byte for byte the tenth image of the icon.
#
# Each size is drawn at eight times its size and averaged down by whole 8 x 8 blocks, so
# small sizes stay sharp without depending on the renderer's own edge smoothing.
# Needs Debian's imagemagick and icoutils (scripts/setup.sh installs both).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
icon_dir=$here/assets/icon
drawing=$icon_dir/vorn.mvg
# The real ImageMagick, even where a wrapper of the same name stands earlier on PATH.
convert=/usr/bin/convert
sizes=(16 20 24 32 40 48 64 96 128 256)

for tool in "$convert" /usr/bin/icotool; do
  [ -x "$tool" ] || { echo "make-icon: $tool is missing: run scripts/setup.sh" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {
  local size=$1 big=$(($1 * 8))
  local scale
  scale=$(awk -v b="$big" 'BEGIN { printf "%.6f", b / 256 }')
  { echo "viewbox 0 0 $big $big"
    echo "affine $scale 0 0 $scale 0 0"
    cat "$drawing"
  } >"$work/$size.mvg"
  # -strip and the excluded chunks keep dates and profiles out, so a rerun gives the same bytes.
  "$convert" -background none "mvg:$work/$size.mvg" -filter box -resize "${size}x${size}" \
    -strip -define png:exclude-chunks=date,time,gAMA,cHRM,bKGD "PNG32:$work/$size.png"
}

images=()
for size in "${sizes[@]}"; do
  render "$size"
  images+=(-r "$work/$size.png")
done

/usr/bin/icotool -c -o "$work/vorn.ico" "${images[@]}"
cp "$work/vorn.ico" "$icon_dir/vorn.ico"
cp "$work/256.png" "$icon_dir/vorn-256.png"
echo "make-icon: wrote $icon_dir/vorn.ico (${#sizes[@]} PNG images) and $icon_dir/vorn-256.png"
