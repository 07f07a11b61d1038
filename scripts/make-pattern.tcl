# Writes a test pattern to the PNG file named as argument: a zone plate,
# rings that get finer toward the edges, over colour ramps. Point sampling
# turns its fine rings into false patterns; box averaging greys them out.
package require Tk
wm withdraw .
set w 640
set h 480
set img [image create photo -width $w -height $h]
set k [expr {acos(-1) / (2.0 * $w)}]
for {set y 0} {$y < $h} {incr y} {
    set row {}
    set dy [expr {$y - $h / 2}]
    for {set x 0} {$x < $w} {incr x} {
	set dx [expr {$x - $w / 2}]
	set v [expr {0.5 + 0.5 * cos($k * ($dx * $dx + $dy * $dy))}]
	set r [expr {int(255 * $v * $x / ($w - 1))}]
	set g [expr {int(255 * $v)}]
	set b [expr {int(255 * $v * $y / ($h - 1))}]
	lappend row [format #%02x%02x%02x $r $g $b]
    }
    $img put [list $row] -to 0 $y
}
$img write [lindex $argv 0] -format png
exit
