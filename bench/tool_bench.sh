#!/bin/sh
# tool_bench.sh ?COUNT? --
#	pixgrid-resize beside vipsthumbnail and ImageMagick's convert on
#	COUNT (default 30, or PIXGRID_BENCH_COUNT) JPEGs of 6000x4000 at
#	quality 90, made here from fixed seeds (kept in build-bench/photos),
#	resized to 800x into a folder: wall time and peak memory
#	(/usr/bin/time -v), sequential (-jobs 1 against one vipsthumbnail
#	process over all files) and parallel (the default -jobs against
#	xargs -P with as many vipsthumbnail processes as cores), each the
#	median of RUNS runs (PIXGRID_BENCH_RUNS, default 3), interleaved.
#	Then a non-interlaced 10000x10000 8-bit RGBA PNG to 800x: its peak
#	memory. Needs imagemagick, libvips-tools and a built build/pixgrid-resize.
set -e
cd "$(dirname "$0")/.."
count=${1:-${PIXGRID_BENCH_COUNT:-30}}
runs=${PIXGRID_BENCH_RUNS:-3}
cores=$(nproc)
tool=$PWD/build/pixgrid-resize
work=$PWD/build-bench
photos=$work/photos
mkdir -p "$photos"
[ -x "$tool" ] || { echo "build pixgrid-resize first: cmake --build build --target pixgrid-resize"; exit 1; }
for program in convert vipsthumbnail; do
    command -v $program >/dev/null || { echo "needs $program: sh scripts/setup.sh imagemagick libvips-tools"; exit 1; }
done

# The photos: smooth plasma from a seed, scaled up, with noise of the same
# seed, so that they compress like camera photos (about 11 MB each).
i=1
while [ $i -le "$count" ]; do
    f=$photos/photo-$i.jpg
    [ -s "$f" ] || echo "$i"
    i=$((i + 1))
done | xargs -r -P "$cores" -I N sh -c 'convert -seed N -size 1200x800 plasma:fractal \
    -resize "6000x4000!" -seed N -attenuate 0.4 +noise Gaussian -quality 90 "$0/photo-N.jpg"' "$photos"
files=$(i=1; while [ $i -le "$count" ]; do echo "$photos/photo-$i.jpg"; i=$((i + 1)); done)

# measure NAME COMMAND...: one run into a fresh folder $out; appends
# "NAME seconds kilobytes" to $work/times.
measure() {
    name=$1
    shift
    rm -rf "$out" && mkdir -p "$out"
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>&1
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" |
	awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    echo "$name $wall $rss" >>"$work/times"
}

out=$work/out
rm -f "$work/times"
r=1
while [ $r -le "$runs" ]; do
    # shellcheck disable=SC2086
    measure pixgrid-seq "$tool" -quiet -jobs 1 800x -outdir "$out" $files
    measure vips-seq vipsthumbnail -s 800x -o "$out/%s.jpg" $files
    measure pixgrid-par "$tool" -quiet 800x -outdir "$out" $files
    echo "$files" | measure vips-par xargs -P "$cores" -n 1 vipsthumbnail -s 800x -o "$out/%s.jpg"
    r=$((r + 1))
done
# ImageMagick once: it takes several times as long.
measure magick-seq sh -c 'for f in "$@"; do convert "$f" -resize 800x "$0/$(basename "$f")"; done' \
    "$out" $files

median() {	# median NAME FIELD
    awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$work/times" | sort -n |
	awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
echo "$count JPEGs of 6000x4000 to 800x, $cores cores, median of $runs runs (ImageMagick: 1)"
printf '%-28s %9s %12s\n' "" "wall (s)" "peak (MB)"
for name in pixgrid-seq vips-seq magick-seq pixgrid-par vips-par; do
    printf '%-28s %9s %12.1f\n' "$name" "$(median $name 2)" "$(echo "$(median $name 3) / 1024" | bc -l)"
done
awk -v ps="$(median pixgrid-seq 2)" -v vs="$(median vips-seq 2)" -v pp="$(median pixgrid-par 2)" \
    -v vp="$(median vips-par 2)" -v ms="$(median magick-seq 2)" 'BEGIN {
    printf "sequential: pixgrid-resize / vipsthumbnail = %.2f, / ImageMagick = %.2f\n", ps / vs, ps / ms
    printf "parallel:   pixgrid-resize / vipsthumbnail = %.2f\n", pp / vp }'

# The large PNG: memory must follow the result, not the 400 MB source.
png=$work/rgba-10000.png
if [ ! -s "$png" ]; then
    # The sample zone plate with its alpha fade, enlarged by the tool.
    "$tool" -quiet 10000x10000 demo/sample.png "$png"
fi
measure png "$tool" -quiet 800x -outdir "$out" "$png"
echo "10000x10000 RGBA PNG to 800x: $(awk '$1 == "png" { printf "%.1f MB peak, %s s", $3 / 1024, $2 }' "$work/times")"
