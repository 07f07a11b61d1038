# snapshot-viewer.tcl FRAMEBUFFER OUTPUT.png ?IMAGE? --
#	Runs the demo viewer on an Xvfb display, then cuts its window out of
#	the server's framebuffer file (Xvfb -fbdir writes it in XWD format)
#	and saves that as a PNG. Without a window manager the window sits at
#	the screen's top left corner with no frame.
package require Tk 8.6-
lassign $argv framebuffer output image
namespace eval viewer {variable embedded 1}
set here [file dirname [file normalize [info script]]]
source [file join [file dirname $here] demo viewer.tcl]
viewer::main [expr {$image eq "" ? {} : [list $image]}]
viewer::render
update
# Let the server draw what Tk sent before reading its framebuffer.
after 300
update

# readWindow --
#	The pixels of window $w from an XWD file of the whole screen, as rows
#	of #rrggbb colours. Only 32-bit ZPixmap framebuffers are read.
proc readWindow {file w} {
    set chan [open $file rb]
    set data [read $chan]
    close $chan
    binary scan $data I25 header
    lassign $header headerSize version format depth width height xoffset \
	byteOrder unit bitOrder pad bitsPerPixel bytesPerLine visualClass \
	redMask greenMask blueMask bitsPerRgb colormapEntries colours
    if {$version != 7 || $format != 2 || $bitsPerPixel != 32} {
	error "$file: not a 32-bit XWD framebuffer"
    }
    set start [expr {$headerSize + 12 * $colours}]
    set x0 [winfo rootx $w]
    set y0 [winfo rooty $w]
    set cols [winfo width $w]
    set rows [winfo height $w]
    # Masks give the byte of each channel within a little- or big-endian
    # pixel word.
    set order {}
    foreach mask [list $redMask $greenMask $blueMask] {
	set shift 0
	while {$mask && !($mask & 1)} {
	    set mask [expr {$mask >> 1}]
	    incr shift
	}
	set byte [expr {$shift / 8}]
	lappend order [expr {$byteOrder ? 3 - $byte : $byte}]
    }
    lassign $order r g b
    set pixels {}
    for {set y $y0} {$y < $y0 + $rows} {incr y} {
	set at [expr {$start + $y * $bytesPerLine + 4 * $x0}]
	binary scan [string range $data $at [expr {$at + 4 * $cols - 1}]] cu* bytes
	set row {}
	foreach {c0 c1 c2 c3} $bytes {
	    set c [list $c0 $c1 $c2 $c3]
	    lappend row [format #%02x%02x%02x [lindex $c $r] [lindex $c $g] [lindex $c $b]]
	}
	lappend pixels $row
    }
    return $pixels
}

set shot [image create photo]
$shot put [readWindow $framebuffer .]
$shot write $output -format png
exit
