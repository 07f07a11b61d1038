# make-pattern.tcl ?-vignette? ?-cutout? FILE ?WIDTH HEIGHT? --
#	Writes a test pattern as a PNG file: a zone plate, rings that get finer
#	toward the edges, over colour ramps; 640x480 unless a size is given.
#	Point sampling turns its fine rings into false patterns; box averaging
#	greys them out. With -vignette, alpha fades from opaque in the middle
#	to transparent in the corners. With -cutout, the pattern is cut to the
#	ellipse that touches the middle of each edge and crossed by two bars
#	4 pixels wide through its centre, hard-edged and opaque; the pixels of
#	the bars and outside the ellipse are fully transparent magenta, a
#	colour hidden in the source that shows as a fringe wherever a resize
#	averages colour without regard to alpha. Needs only tclsh.
set vignette 0
set cutout 0
while {[lindex $argv 0] in {-vignette -cutout}} {
    set [string range [lindex $argv 0] 1 end] 1
    set argv [lrange $argv 1 end]
}
lassign $argv file w h
if {$w eq ""} {
    set w 640
    set h 480
}

proc chunk {type data} {
    set body $type$data
    return [binary format I [string length $data]]$body[binary format I [zlib crc32 $body]]
}

set k [expr {acos(-1) / (2.0 * $w)}]
set raw ""
set above [lrepeat [expr {4 * $w}] 0]
for {set y 0} {$y < $h} {incr y} {
    set row ""
    set dy [expr {$y - $h / 2}]
    for {set x 0} {$x < $w} {incr x} {
	set dx [expr {$x - $w / 2}]
	set v [expr {0.5 + 0.5 * cos($k * ($dx * $dx + $dy * $dy))}]
	set r [expr {int(255 * $v * $x / ($w - 1))}]
	set g [expr {int(255 * $v)}]
	set b [expr {int(255 * $v * $y / ($h - 1))}]
	set a 255
	if {$vignette} {
	    # Distance from the centre, 1 at the middle of each edge.
	    set d [expr {hypot(2.0 * $dx / $w, 2.0 * $dy / $h)}]
	    set a [expr {int(255 * min(1.0, max(0.0, (1.35 - $d) / 0.4)))}]
	}
	if {$cutout && (hypot(2.0 * $dx / $w, 2.0 * $dy / $h) > 1.0
		|| abs($dx + 0.5) < 2 || abs($dy + 0.5) < 2)} {
	    lassign {255 0 255 0} r g b a
	}
	append row [binary format cccc $r $g $b $a]
    }
    # Filter "up": the difference to the row above, which for smooth rings
    # compresses to a fraction of the plain bytes.
    binary scan $row cu* bytes
    append raw \x02 [binary format c* [lmap b $bytes u $above {expr {$b - $u}}]]
    set above $bytes
}
set png \x89PNG\r\n\x1a\n
append png [chunk IHDR [binary format IIccccc $w $h 8 6 0 0 0]]
append png [chunk IDAT [zlib compress $raw 9]]
append png [chunk IEND ""]
set out [open $file wb]
puts -nonewline $out $png
close $out
