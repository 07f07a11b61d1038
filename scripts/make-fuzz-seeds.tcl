# make-fuzz-seeds.tcl ?DIR? --
#	Writes the seed inputs of the fuzz targets into DIR (default
#	tests/fuzz-corpus): the shapes at the boundaries of the resampler's
#	paths and of their inner cases, for both rules, in the input format
#	that tests/fuzz_resample.cpp decodes. Needs only tclsh.
set dir [lindex $argv 0]
if {$dir eq ""} {
    set dir [file join [file dirname [info script]] .. tests fuzz-corpus]
}
file mkdir $dir

# Layout bytes: 0 Tk's own; 12 + 16*k colours permuted with alpha last;
# 13 + 16*k alpha first; 14 three-byte pixels (+128: alpha offset 3).
# Padding bytes: 192 + n for n bytes. Alpha: 0 for 1.0, 128 + i for the
# i-th table entry, 255 and a double for any other. Patterns: 0 flat,
# 1 gradient, 2 noise, 3 checker, 4 extremes, 5 white, 6 repeat.
# Rule: grid (pix_grid's) or area, with a blend and an orientation, which
# go into the flags byte beside its empty-target bits; for the area rule's
# stream, flags 6 (8-bit) or 7 (16-bit), src 0 to 3 for grey, grey and
# alpha, RGB, RGBA, and dst 1 for target alpha. Threads: 0 one thread,
# else 1 + (t & 63) bands, +64 on a third as many threads, +128 the
# planner's choice for that many threads; written only where it or source
# bytes are given, so that other seeds stay one-thread ones.
set alphaIndex {1.0 0 0.0 1 -0.0 2 0.5 3 0.6 4 nan 18 -1.0 10 2.0 13}

proc u24 {v} {
    binary format ccc [expr {$v & 255}] [expr {($v >> 8) & 255}] [expr {($v >> 16) & 255}]
}

proc seed {name sw sh w h args} {
    global dir alphaIndex
    set o [dict merge {flags 0 src 0 dst 0 srcPad 0 dstPad 0 alpha 1.0
	kind 1 param 0 noise 0 seed 12345 bytes "" rule grid blend weighted
	orient 1 threads 0} $args]
    dict with o {}
    if {$rule eq "area"} {
	set flags [expr {$flags | 128 | ($blend eq "straight" ? 64 : 0)
	    | (($orient - 1) << 3)}]
    }
    set alphaCode 255
    set alphaValue 0.0
    if {[dict exists $alphaIndex $alpha]} {
	set i [dict get $alphaIndex $alpha]
	set alphaCode [expr {$i == 0 ? 0 : 128 + $i}]
    } else {
	set alphaValue $alpha
    }
    set data [u24 $sw][u24 $sh][u24 $w][u24 $h]
    append data [binary format ccccc $flags $src $dst \
	    [expr {$srcPad ? 192 + $srcPad : 0}] [expr {$dstPad ? 192 + $dstPad : 0}]]
    append data [binary format cq $alphaCode $alphaValue]
    append data [binary format ccci $kind $param [expr {$noise ? 127 + $noise : 0}] $seed]
    if {$threads != 0 || $bytes ne ""} {
	append data [binary format c $threads] $bytes
    }
    set f [open [file join $dir $name] wb]
    puts -nonewline $f $data
    close $f
}

# The rule's small cases, in Tk's layout and in others.
seed one-pixel 1 1 1 1 kind 2
seed same-size 3 3 3 3 kind 6 bytes [binary format c* {10 10 10 255 20 20 20 255
    40 40 40 255 80 80 80 255 160 160 160 255 5 5 5 255 7 7 7 255 11 11 11 255
    13 13 13 255}]
seed to-one-pixel 299 299 1 1 src 14 kind 2
seed shrink-rgb 200 150 17 13 src [expr {14 + 16 * 3 + 128}] srcPad 3 kind 1 param 5
seed enlarge-permuted 5 4 90 60 src [expr {12 + 16 * 4}] dst [expr {13 + 16 * 2}] \
    srcPad 7 dstPad 5 alpha 0.6 kind 2
seed odd-factor 37 29 19 31 src [expr {15 + 16 * 5}] dst 15 alpha 0.5 kind 3 param 2

# One per path.
seed path-none 4 4 9 5 flags 1 kind 2
seed path-none-negative 4 4 3 3 flags 5 kind 2
seed path-plain 64 48 20 20 src 14 kind 1
seed path-small 160 120 200 150 kind 1 noise 8
seed path-medium 320 240 80 60 kind 2
seed path-prefix 480 480 16 16 kind 3 param 3 noise 20
seed padded-pitch 300 200 75 50 srcPad 12 dstPad 20 kind 2

# Largest counts 255 to 258 (medium up to 257) and 65535 to 65537 (the
# double division above 65536), over one target pixel and over several.
seed count-255 4 254 1 1 kind 5
seed count-256 30 34 1 1 kind 5
seed count-255-row 508 1 1 1 kind 5
seed count-256-row 510 1 1 1 kind 5
seed count-257 32 32 1 1 kind 5
seed count-258 514 1 1 1 kind 5
seed count-257-tiles 160 160 10 10 kind 2
seed count-65535 302 868 1 1 kind 5
seed count-65536 510 514 1 1 kind 5
seed count-65537 512 512 1 1 kind 5
seed count-65537-tiles 512 512 2 2 kind 4

# Halving, and a pixel off either way.
seed halve 320 240 160 120 kind 2
seed halve-plus-one 321 240 160 120 kind 2
seed halve-minus-one 319 240 160 120 kind 2
seed halve-height 200 160 200 80 kind 2
seed halve-wide 8192 4 4096 2 kind 1 param 6

# Thin images.
seed thin-1x100000 1 100000 1 100 kind 2
seed thin-100000x1 100000 1 100 1 kind 2
seed thin-to-1x20000 1 50 1 20000 kind 1
seed thin-to-20000x1 50 1 20000 1 kind 1
seed thin-60000x1-to-1 60000 1 1 1 kind 5

# Strips, streamed stores and boxes too wide for the fast paths.
seed small-strips-targets 2100 2 4200 4 kind 1 param 3
seed small-strips-anchors 8000 4 4200 4 kind 2
seed small-streamed 1024 1025 2048 2049 kind 1 param 2
seed small-streamed-alpha 1024 1025 2048 2049 alpha 0.5 kind 2
seed medium-strips-targets 4000 40 1300 10 kind 2
seed medium-strips-columns 8192 8 2048 2 kind 2
seed prefix-strips-runs 1300 260 650 1 kind 2
seed prefix-strips-columns 6000 50 20 1 kind 3 param 4
# The widest box at the prefix sums' strip limit of 2558 columns, which a
# strip must still take, and a column either side (2559 is the plain
# rule's); libFuzzer's -timeout fails a run that does not finish.
seed prefix-limit 5116 1 2 1 kind 2
seed prefix-limit-one 5116 1 1 1 kind 4
seed prefix-limit-rows 5116 3 2 2 alpha 0.6 kind 3 param 2
seed prefix-limit-three 7674 1 3 1 kind 2
seed prefix-limit-below 5114 1 1 1 kind 2
seed prefix-limit-above 5118 1 1 1 kind 2
seed plain-wide-box 8192 2 1 1 kind 4

# The area rule: each path and orientation, the same size, integer and
# other shrinks, enlargements, one axis each way, strips of target
# columns in rows and, turned, in columns, thin images and large boxes.
seed area-none 4 4 9 5 flags 1 rule area kind 2
seed area-none-negative 4 4 3 3 flags 5 rule area orient 6 kind 2
seed area-weighted 64 48 20 20 rule area kind 2
seed area-straight 64 48 20 20 rule area blend straight kind 2
seed area-opaque 64 48 20 20 rule area src 14 kind 1
seed area-opaque-straight 50 30 70 20 rule area blend straight src [expr {14 + 16 * 2 + 128}] \
    srcPad 5 kind 3 param 2
foreach orient {1 2 3 4 5 6 7 8} {
    seed area-orient-$orient 37 23 11 17 rule area orient $orient alpha 0.7 kind 2 \
	src [expr {$orient % 2 ? 0 : 12 + 16 * $orient}] dst [expr {$orient > 4 ? 13 : 0}] \
	dstPad [expr {$orient * 3}]
}
seed area-same-size 3 3 3 3 rule area kind 6 bytes [binary format c* {10 10 10 255
    20 20 20 0 40 40 40 128 80 80 80 255 160 160 160 1 5 5 5 255 7 7 7 0 11 11 11 255
    13 13 13 64}]
seed area-same-size-turned 40 30 30 40 rule area orient 6 kind 2
seed area-halve 96 64 48 32 rule area kind 2
seed area-shrink-8 128 96 16 12 rule area kind 4
seed area-shrink-16 128 128 8 8 rule area blend straight kind 2 noise 20
seed area-shrink-odd 101 71 23 17 rule area alpha 0.5 kind 3 param 3
seed area-enlarge 5 4 90 60 rule area alpha 0.6 kind 2
seed area-enlarge-turned 7 3 40 90 rule area orient 5 kind 2
seed area-mixed 50 9 7 40 rule area kind 2
seed area-mixed-turned 9 50 7 40 rule area orient 8 blend straight kind 2
seed area-strips 1100 3 900 2 rule area kind 2
seed area-strips-turned 600 3 2 257 rule area orient 6 kind 2
seed area-strips-257 600 3 257 2 rule area orient 3 kind 1 param 4
seed area-thin-row 20000 1 7 1 rule area kind 5
seed area-thin-column 1 3000 1 7 rule area kind 5
seed area-thin-column-turned 3000 1 1 7 rule area orient 7 kind 5
seed area-to-one-pixel 100 100 1 1 rule area kind 5
seed area-one-pixel 1 1 1 1 rule area kind 2
seed area-one-to-many 1 1 200 3 rule area orient 2 kind 2

# The area rule's stream: both sample sizes, every layout, rows out as
# they finish (orientations 1 and 2) and at the end (the others).
seed area-stream-8-grey 37 23 11 7 rule area flags 6 kind 2
seed area-stream-8-rgba 37 23 50 9 rule area flags 6 src 3 dst 1 alpha 0.7 kind 2
seed area-stream-8-mirrored 64 48 16 12 rule area flags 6 src 2 orient 2 kind 3 param 2
seed area-stream-16-grey-alpha 40 30 13 11 rule area flags 7 src 1 dst 1 kind 2
seed area-stream-16-rgb 40 30 90 7 rule area flags 7 src 2 blend straight kind 1
seed area-stream-16-extremes 64 64 8 8 rule area flags 7 src 3 dst 1 kind 4
foreach orient {3 4 5 6 7 8} {
    seed area-stream-16-orient-$orient 29 17 13 19 rule area flags 7 src 3 dst 1 \
	orient $orient alpha 0.6 kind 2
}
seed area-stream-16-wide 1500 2 600 3 rule area flags 7 src 1 dst 1 kind 2

# The area rule's planner: the longest reduced target cell the fast path's
# 32-bit sums hold.
seed area-fast-longest 33025 1 1 1 rule area kind 5
# The column path finishing an odd number of pixels, one enlarged along x:
# the shape of an input that once found its portable finish undefined.
seed area-columns-odd 1 37 23 11 rule area orient 3 kind 2
# The two-tap path: an enlargement by fractions, and a shrink by 3/2
# turned into columns, both at the end of a row within eight columns.
seed area-two-tap 40 60 92 138 rule area kind 2
seed area-two-tap-shrink 300 9 6 200 rule area orient 6 kind 3 alpha 0.6

# Bands on several threads: each path of both rules cut into 2, 3 and 7
# bands, more bands than threads, one row a band, orientations whose rows
# become columns, and the planner's own choice on an image it shares.
seed bands-small 160 120 200 150 kind 1 noise 8 threads 1
seed bands-small-copies 60 45 190 150 alpha 0.7 kind 2 threads 6
seed bands-small-halve 320 240 160 120 kind 2 threads 2
seed bands-medium 320 240 80 60 kind 2 threads [expr {64 + 6}]
seed bands-prefix 480 480 16 16 kind 3 param 3 threads 15
seed bands-plain 64 48 20 20 src 14 kind 1 threads 2
seed bands-one-row-each 90 40 30 9 kind 2 threads 63
seed bands-planner 1100 900 1000 800 kind 2 threads [expr {128 + 7}]
seed area-bands-fast 101 71 23 17 rule area alpha 0.5 kind 3 param 3 threads 2
seed area-bands-columns 128 96 16 12 rule area kind 4 threads 6
seed area-bands-repeat 40 30 120 90 rule area orient 6 kind 2 threads 6
seed area-bands-halve 96 64 48 32 rule area orient 7 kind 2 threads 2
seed area-bands-copy 40 30 30 40 rule area orient 6 kind 2 threads [expr {64 + 8}]
seed area-bands-plain 64 48 20 20 rule area src 14 orient 5 kind 1 threads 63
seed area-bands-enlarge 5 4 90 60 rule area alpha 0.6 orient 8 kind 2 threads 3
seed area-bands-planner 1100 900 1000 800 rule area orient 6 kind 2 threads [expr {128 + 7}]
