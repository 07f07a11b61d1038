# Times pixgrid::pix_grid beside Tk's own unfiltered "copy -subsample 2"
# and "copy -zoom 4" on the same photos, in one process; then what share of
# each command's time is Tk's own: sizing the destination and putting the
# finished block (Tk_PhotoPutBlock), timed as a copy of a photo of the
# result's size into a blank one, on one thread and on the default count.
#
#	TCLLIBPATH=build sh scripts/with-display.sh tclsh bench/tk_bench.tcl

package require Tk
package require PixGrid
wm withdraw .

# A photo of the given size with varied (not uniform) pixels.
proc testPhoto {width height} {
    set img [image create photo -width $width -height $height]
    set row {}
    for {set x 0} {$x < $width} {incr x} {
	lappend row [format #%02x%02x%02x [expr {$x % 256}] [expr {$x * 7 % 256}] 128]
    }
    set rows [lrepeat 8 $row]
    for {set y 0} {$y < $height} {incr y 8} {
	$img put $rows -to 0 $y
    }
    return $img
}

# The median of single timed runs, in milliseconds: one slow run (another
# process, a page reclaim) does not move it.
proc ms {script runs} {
    set times {}
    for {set i 0} {$i < $runs} {incr i} {
	lappend times [lindex [uplevel 1 [list time $script]] 0]
    }
    return [expr {[lindex [lsort -real $times] [expr {$runs / 2}]] / 1000.0}]
}

set big [testPhoto 4000 3000]
set small [testPhoto 1000 1000]
set dst [image create photo]
set runs 9

set cases [list \
    "4000x3000 to 2000x1500" \
	[list pixgrid::pix_grid $big 2000 1500 $dst] \
	[list apply {{big dst} {$dst blank; $dst configure -width 0 -height 0; $dst copy $big -subsample 2}} $big $dst] \
	"copy -subsample 2" \
    "1000x1000 to 4000x4000" \
	[list pixgrid::pix_grid $small 4000 4000 $dst] \
	[list apply {{small dst} {$dst blank; $dst configure -width 0 -height 0; $dst copy $small -zoom 4}} $small $dst] \
	"copy -zoom 4"]

puts [format "%-24s %14s %20s %8s" resize "pix_grid (ms)" "Tk copy (ms)" ratio]
foreach {name ours theirs label} $cases {
    eval $ours
    eval $theirs
    # Interleaved, so that both see the same machine.
    set a {}
    set b {}
    for {set round 0} {$round < 3} {incr round} {
	lappend a [ms $ours $runs]
	lappend b [ms $theirs $runs]
    }
    set a [lindex [lsort -real $a] 1]
    set b [lindex [lsort -real $b] 1]
    puts [format "%-24s %14.1f %13.1f %-6s %7.2f" $name $a $b "" [expr {$a / $b}]]
    puts [format "%-24s %14s %20s" "" "" "($label)"]
}

# Tk's part of a resize: a blank destination given the size and the
# finished pixels, as the commands do after resampling.
proc putOnly {result dst} {
    $dst blank
    $dst configure -width 0 -height 0
    $dst copy $result -compositingrule set
}

set defaultThreads [pixgrid::configure -threads]
puts ""
puts [format "%-24s %-10s %8s %12s %12s %12s" resize command threads "total (ms)" "Tk put (ms)" "Tk share"]
foreach {name source width height} [list \
	"4000x3000 to 2000x1500" $big 2000 1500 \
	"4000x3000 to 400x300" $big 400 300 \
	"1000x1000 to 4000x4000" $small 4000 4000] {
    set result [image create photo]
    pixgrid::pix_grid $source $width $height $result
    foreach command {pix_grid resize} {
	foreach threads [lsort -unique [list 1 $defaultThreads]] {
	    pixgrid::configure -threads $threads
	    set ours [list pixgrid::$command $source $width $height $dst]
	    set put [list putOnly $result $dst]
	    eval $ours
	    set a {}
	    set b {}
	    for {set round 0} {$round < 3} {incr round} {
		lappend a [ms $ours $runs]
		lappend b [ms $put $runs]
	    }
	    set a [lindex [lsort -real $a] 1]
	    set b [lindex [lsort -real $b] 1]
	    puts [format "%-24s %-10s %8d %12.1f %12.1f %12.2f" $name $command $threads $a $b [expr {$b / $a}]]
	}
    }
    image delete $result
}
pixgrid::configure -threads $defaultThreads
exit
