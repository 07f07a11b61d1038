#!/bin/sh
# viewer.tcl -- shows an image resized by PixGrid beside Tk's own
# "copy -subsample/-zoom" at the nearest whole factor, live as the sliders
# move.
# The next line restarts with wish \
exec wish "$0" ${1+"$@"}

package require Tk 8.6

namespace eval viewer {
    variable here [file dirname [file normalize [info script]]]
    variable sample [file join $here sample.png]
    # Largest target edge the sliders offer: enough to enlarge the sample
    # twice while the two results still fit on a common screen.
    variable maxEdge 1000
    variable width 0
    variable height 0
    variable alpha 1.0
    variable keepAspect 1
    variable file ""
    variable pending ""
    variable status ""
}

# viewer::requirePixGrid --
#	Loads PixGrid: an installed package, or else the one built in this
#	checkout's build folder.
proc viewer::requirePixGrid {} {
    variable here
    if {[catch {package require PixGrid}]} {
	lappend ::auto_path [file join [file dirname $here] build]
	package require PixGrid
    }
}

# viewer::nearestFactors --
#	Tk's whole-factor copy that comes nearest to a target size: per axis,
#	subsample by the rounded shrink factor or zoom by the rounded
#	enlargement factor.
# Results:
#	A list {zoomX zoomY subsampleX subsampleY}, each at least 1.
proc viewer::nearestFactors {srcWidth srcHeight newWidth newHeight} {
    set zoom {}
    set subsample {}
    foreach src [list $srcWidth $srcHeight] new [list $newWidth $newHeight] {
	if {$new >= $src || $new <= 0} {
	    lappend zoom [expr {$new <= 0 ? 1 : max(1, round(double($new) / $src))}]
	    lappend subsample 1
	} else {
	    lappend zoom 1
	    lappend subsample [expr {max(1, round(double($src) / $new))}]
	}
    }
    return [concat $zoom $subsample]
}

# viewer::load --
#	Makes the file the source image and sets the sliders to half its size.
# Results:
#	An error with Tk's message when the file is no image Tk reads.
proc viewer::load {path} {
    variable file
    variable width
    variable height
    variable maxEdge
    # Read into a photo of its own first, so a failed read keeps the
    # current source.
    set new [image create photo -file $path]
    viewerSource blank
    viewerSource copy $new -shrink
    image delete $new
    set file $path
    set w [image width viewerSource]
    set h [image height viewerSource]
    foreach {slider edge} [list .controls.width $w .controls.height $h] {
	if {[winfo exists $slider]} {
	    $slider configure -to [expr {max($maxEdge, $edge)}]
	}
    }
    set width [expr {max(1, $w / 2)}]
    set height [expr {max(1, $h / 2)}]
    wm title . "PixGrid viewer - [file tail $path]"
    schedule
}

# viewer::choose --
#	Asks for an image file and opens it; a file Tk cannot read is reported
#	and the current image kept.
proc viewer::choose {} {
    variable file
    set path [tk_getOpenFile -parent . -initialdir [file dirname $file] -filetypes {
	{{Images} {.png .gif .ppm .pgm .pnm}}
	{{All files} *}
    }]
    if {$path eq ""} {
	return
    }
    if {[catch {load $path} message]} {
	tk_messageBox -parent . -icon error -title "PixGrid viewer" \
	    -message "Cannot open \"[file tail $path]\"" -detail $message
    }
}

# viewer::sized --
#	Keeps the other edge in proportion when one slider moves and aspect is
#	kept.
proc viewer::sized {edge value} {
    variable width
    variable height
    variable keepAspect
    if {$keepAspect && [image width viewerSource] > 0} {
	set w [image width viewerSource]
	set h [image height viewerSource]
	if {$edge eq "width"} {
	    set height [expr {max(1, round(double($value) * $h / $w))}]
	} else {
	    set width [expr {max(1, round(double($value) * $w / $h))}]
	}
    }
    schedule
}

# viewer::schedule --
#	Redraws once the slider events already queued are handled, so a
#	dragged slider does not queue a resize for each step.
proc viewer::schedule {args} {
    variable pending
    if {$pending eq ""} {
	set pending [after idle viewer::render]
    }
}

# viewer::render --
#	Resizes the source into both result photos and reports the sizes and
#	the time each took.
proc viewer::render {} {
    variable pending
    variable width
    variable height
    variable alpha
    variable status
    set pending ""
    set w [image width viewerSource]
    set h [image height viewerSource]
    if {$w == 0 || $h == 0} {
	return
    }
    set ours [lindex [time {pixgrid::pix_grid viewerSource $width $height viewerBoxed $alpha}] 0]
    lassign [nearestFactors $w $h $width $height] zx zy sx sy
    set tks [lindex [time {
	viewerTk blank
	viewerTk copy viewerSource -zoom $zx $zy -subsample $sx $sy -shrink
    }] 0]
    .results.boxed.title configure -text \
	[format "PixGrid box average, %dx%d" $width $height]
    set how [expr {$sx > 1 || $sy > 1 ? "-subsample $sx $sy" : "-zoom $zx $zy"}]
    .results.tk.title configure -text [format "Tk copy %s, %dx%d" \
	$how [image width viewerTk] [image height viewerTk]]
    set status [format "source %dx%d    pix_grid %.1f ms    Tk copy %.1f ms" \
	$w $h [expr {$ours / 1000.0}] [expr {$tks / 1000.0}]]
}

# viewer::build --
#	Creates the window: controls above, the two results side by side, a
#	status line below.
proc viewer::build {} {
    variable maxEdge
    image create photo viewerSource
    image create photo viewerBoxed
    image create photo viewerTk
    wm title . "PixGrid viewer"
    ttk::frame .controls -padding 6
    ttk::button .controls.open -text "Open..." -command viewer::choose
    ttk::checkbutton .controls.aspect -text "Keep aspect" \
	-variable viewer::keepAspect
    foreach {edge label} {width Width height Height} {
	ttk::label .controls.l$edge -text $label
	scale .controls.$edge -orient horizontal -from 1 -to $maxEdge \
	    -length 260 -variable viewer::$edge -showvalue 1 \
	    -command [list viewer::sized $edge]
    }
    ttk::label .controls.lalpha -text "Alpha"
    scale .controls.alpha -orient horizontal -from 0 -to 1 -resolution 0.01 \
	-length 260 -variable viewer::alpha -showvalue 1 \
	-command viewer::schedule
    grid .controls.open .controls.lwidth .controls.width .controls.aspect -sticky w -padx 4
    grid x .controls.lheight .controls.height x -sticky w -padx 4
    grid x .controls.lalpha .controls.alpha x -sticky w -padx 4

    ttk::frame .results -padding 6
    foreach {name photo} {boxed viewerBoxed tk viewerTk} {
	ttk::frame .results.$name
	ttk::label .results.$name.title
	# A checked backdrop would hide nothing the alpha slider fades; a
	# mid grey shows fading toward it in both results alike.
	label .results.$name.image -image $photo -background #808080 \
	    -borderwidth 0 -anchor nw
	pack .results.$name.title -anchor w
	pack .results.$name.image -anchor nw
	pack .results.$name -side left -anchor nw -padx 4
    }
    ttk::label .status -textvariable viewer::status -padding {10 2}
    pack .controls -fill x
    pack .results -fill both -expand 1
    pack .status -fill x
}

# viewer::main --
#	Builds the window and opens the image named on the command line, or
#	the shipped sample.
proc viewer::main {argv} {
    variable sample
    requirePixGrid
    build
    set path [expr {[llength $argv] ? [lindex $argv 0] : $sample}]
    if {[catch {load $path} message]} {
	puts stderr "viewer: $message"
	exit 1
    }
}

# Sourced by a test or another script, only the procedures are wanted.
if {![info exists ::viewer::embedded]} {
    viewer::main $argv
}
