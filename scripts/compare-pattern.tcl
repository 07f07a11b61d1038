# compare-pattern.tcl PATTERN.png OUTPUT.png --
#	Shrinks a fine test pattern to a quarter with PixGrid and with Tk's
#	"copy -subsample 4", and writes both side by side, each enlarged
#	twice so that single pixels show: box averaging on the left, point
#	sampling on the right.
package require Tk 8.6-
wm withdraw .
lassign $argv pattern output
if {[catch {package require PixGrid}]} {
    lappend auto_path [file join [file dirname [file dirname [file normalize [info script]]]] build]
    package require PixGrid
}
set source [image create photo -file $pattern]
set w [expr {[image width $source] / 4}]
set h [expr {[image height $source] / 4}]
set boxed [image create photo]
pixgrid::pix_grid $source $w $h $boxed
set picked [image create photo]
$picked copy $source -subsample 4 4
set gap 8
set both [image create photo -width [expr {4 * $w + $gap}] -height [expr {2 * $h}]]
$both put white -to 0 0 [image width $both] [image height $both]
$both copy $boxed -zoom 2 2
$both copy $picked -zoom 2 2 -to [expr {2 * $w + $gap}] 0
$both write $output -format png
exit
