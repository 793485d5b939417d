#!/usr/bin/env bash
# Regenerates the program icons in icons/ from icons/vessamo.svg. Run by hand after
# changing the drawing; the results are committed so builds need neither tool.
# Needs rsvg-convert (librsvg2-bin) and convert (imagemagick).
set -euo pipefail
cd "$(dirname "$0")/../icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { rsvg-convert -w "$1" -h "$1" vessamo.svg -o "$2"; }
render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png

# Windows icon group: six images.
for size in 16 24 32 48 64 256; do render "$size" "$work/$size.png"; done
convert "$work"/16.png "$work"/24.png "$work"/32.png "$work"/48.png "$work"/64.png "$work"/256.png icon.ico

# Apple icon file: PNG images, each behind a four-letter type and a big-endian length.
for size in 32 64 128 256 512; do render "$size" "$work/icns-$size.png"; done
be32() { printf '%08x' "$1" | sed 's/../\\x&/g' | xargs -0 printf; }
{
  for pair in ic11:32 ic12:64 ic07:128 ic08:256 ic09:512; do
    type=${pair%%:*}; size=${pair##*:}
    file="$work/icns-$size.png"
    printf '%s' "$type"; be32 $(( $(stat -c %s "$file") + 8 )); cat "$file"
  done
} >"$work/body"
{ printf 'icns'; be32 $(( $(stat -c %s "$work/body") + 8 )); cat "$work/body"; } >icon.icns
ls -l 32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns
