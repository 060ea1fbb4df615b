#!/usr/bin/env bash
# Remakes docs/panel-grays.png, the picture of docs/PANEL-GRAYS.md: a photo
# and a ramp made for the usual grays and shown on a panel that has them, the
# same file shown on a panel of uneven grays, and the picture made for that
# panel with --levels, shown on it.
# Usage: docs/make_panel_grays.sh   (BUILD_DIR picks the build directory,
# default build). Needs ImageMagick (convert) and the DejaVu fonts.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# The uneven panel: its two middle grays pushed towards white and black, and
# a white that is not paper-white, as e-paper panels often show.
panel=232,205,80,30

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja
fi
cmake --build "$build" --target luimake luiview

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp bench/quality/pictures/astronaut.png "$tmp/photo.png"
convert -size 48x320 gradient:black-white -rotate -90 -depth 8 -colorspace Gray "$tmp/ramp.png"
for picture in photo ramp; do
  # Made for the usual grays, previewed as a panel with them shows it, and
  # as the uneven panel shows the same file.
  "$build/luimake" --quiet "$tmp/$picture.png"
  "$build/luiview" -o "$tmp/$picture.usual.png" "$tmp/$picture.lui" >/dev/null
  "$build/luiview" --levels "$panel" -o "$tmp/$picture.uneven.png" "$tmp/$picture.lui" >/dev/null
  # Made for the uneven panel, previewed as it shows it.
  "$build/luimake" --quiet --levels "$panel" --png -o "$tmp/$picture.aimed.lui" "$tmp/$picture.png"
  convert "$tmp/$picture.png" -depth 8 "$tmp/$picture.source.png"
done

font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
column() {  # column FILE-STEM TITLE: the photo, the ramp under it, a title above
  convert -background 'gray(232)' -fill black -font "$font" -pointsize 15 \
    -size 320x44 caption:"$2" \
    "$tmp/photo.$1.png" -size 320x6 xc:'gray(232)' "$tmp/ramp.$1.png" -append \
    +repage -bordercolor 'gray(232)' -border 8 "$tmp/column.$1.png"
}
column source "The picture"
column usual "Made for 255,170,85,0, on a panel that shows them"
column uneven "The same file on a panel that shows $panel"
convert "$tmp/photo.aimed.lui.png" -depth 8 "$tmp/photo.aimed.png"
convert "$tmp/ramp.aimed.lui.png" -depth 8 "$tmp/ramp.aimed.png"
column aimed "Made with --levels $panel, on that panel"
convert "$tmp"/column.{source,usual,uneven,aimed}.png +append +repage -depth 8 \
  -define png:exclude-chunk=date,time docs/panel-grays.png
