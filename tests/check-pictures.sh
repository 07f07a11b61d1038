#!/bin/sh
# The README's pictures can be made again: the viewer screenshot under a
# private Xvfb and the pattern comparison, each of the expected size and
# with real content (not one flat colour), made with the build's tclsh.
# Usage: check-pictures.sh SOURCE_DIR BUILD_DIR ?TCLSH?
src=$1 build=$2 tclsh=${3:-tclsh}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TCLLIBPATH=$build
PIXGRID_TCLSH=$tclsh sh "$src/scripts/make-pictures.sh" "$tmp" || exit 1
cat >"$tmp/check.tcl" <<'TCL'
package require Tk
wm withdraw .
set status 0
foreach {file minWidth minHeight} [lrange $argv 1 end] {
    set p [image create photo -file [file join [lindex $argv 0] $file]]
    set w [image width $p]
    set h [image height $p]
    set colours {}
    for {set y 0} {$y < $h} {incr y 7} {
	for {set x 0} {$x < $w} {incr x 7} {
	    dict set colours [$p get $x $y] 1
	}
    }
    set n [dict size $colours]
    if {$w >= $minWidth && $h >= $minHeight && $n > 100} {
	puts "ok: $file ${w}x$h, $n colours sampled"
    } else {
	puts "FAILED: $file ${w}x$h, $n colours sampled"
	set status 1
    }
}
exit $status
TCL
sh "$src/scripts/with-display.sh" tclsh "$tmp/check.tcl" "$tmp" \
    viewer.png 450 250 pattern-compare.png 648 240
