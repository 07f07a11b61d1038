#!/bin/sh
# Writes the seeds of pixgrid_fuzz_tool into tests/fuzz-tool-corpus: the
# sample picture, small, in every format the tool reads (a 16-bit and an
# interlaced PNG, a progressive and a CMYK JPEG through ImageMagick),
# each after the target's four-byte header (output format, flags, size).
# Needs a built build/pixgrid-resize and imagemagick.
set -e
cd "$(dirname "$0")/.."
tool=build/pixgrid-resize
sample=demo/sample.png
seeds=tests/fuzz-tool-corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$seeds"
for ext in jpg png tif webp gif ppm pgm bmp; do
    "$tool" -quiet -force 12x9 "$sample" "$tmp/sample.$ext" 2>/dev/null
done
convert "$sample" -resize 10x8 -depth 16 "$tmp/sample16.png"
convert "$sample" -resize 10x8 -interlace PNG "$tmp/interlaced.png"
convert "$sample" -resize 10x8 -interlace JPEG -quality 50 "$tmp/progressive.jpg"
convert "$sample" -resize 10x8 -colorspace CMYK "$tmp/cmyk.jpg"
n=0
for file in "$tmp"/*; do
    # Output format n, flags 0 (area, weighted, upright), 7 x 5 pixels.
    printf "\\$(printf %03o $((n % 8)))\\000\\006\\004" >"$seeds/$(basename "$file")"
    cat "$file" >>"$seeds/$(basename "$file")"
    n=$((n + 1))
done
