#!/bin/sh
# viewer.tcl -- shows an image resized two ways side by side, live as the
# sliders move: each side one of PixGrid's two rules (resize, weighted or
# straight, and pix_grid) or Tk's own "copy -subsample/-zoom" at the
# nearest whole factor. A JPEG opens upright when tcllib's jpeg package
# is there to read its EXIF orientation.
# The next line restarts with wish \
exec wish "$0" ${1+"$@"}

package require Tk 8.6-

namespace eval viewer {
    variable here [file dirname [file normalize [info script]]]
    variable sample [file join $here sample.png]
    variable width 0
    variable height 0
    # A third of the sample with a light fade: the two sides then differ
    # at first sight, in the filtering and in the alpha.
    variable alpha 0.85
    variable keepAspect 1
    variable file ""
    variable pending ""
    variable status ""
    # Room on the screen for the two results side by side, and the ends
    # of the sliders; set by viewer::fitLimits.
    variable roomWidth 2
    variable roomHeight 1
    variable maxWidth 1
    variable maxHeight 1
    # The formats of Tk's Img package that loaded, and their extensions.
    variable imgFormats {
	jpeg {.jpg .jpeg} tiff {.tif .tiff} bmp .bmp tga .tga ico .ico
	xpm .xpm pcx .pcx sgi {.sgi .rgb} sun .ras xbm .xbm
    }
    variable imgLoaded {}
    # What each side can show, in the order of the choices; it starts with
    # the area rule beside the grid rule, whose differences show at the
    # sample's transparent edge.
    variable rules {
	resize {resize (weighted)}
	straight {resize -blend straight}
	pix_grid pix_grid
	tk {Tk's copy}
    }
    variable left resize
    variable right pix_grid
    # Whether tcllib's jpeg package loaded, and the EXIF orientation of
    # the open file (1 when it was stored upright or is not known).
    variable haveJpeg 0
    variable orientation 1
}

# viewer::requirePixGrid --
#	Loads PixGrid: an installed package, or else the one built in this
#	checkout's build folder (build-tcl9 for Tcl 9, where the tests build
#	it; the index in each folder offers only the library it holds).
proc viewer::requirePixGrid {} {
    variable here
    if {[catch {package require PixGrid}]} {
	lappend ::auto_path [file join [file dirname $here] build] \
	    [file join [file dirname $here] build-tcl9]
	package require PixGrid
    }
}

# viewer::requireImg --
#	Loads the format packages of Tk's Img that are installed, leaving
#	PNG, GIF and PPM to Tk's own readers.
# Side effects:
#	Sets the list of loaded formats.
proc viewer::requireImg {} {
    variable imgFormats
    variable imgLoaded
    set imgLoaded {}
    dict for {format extensions} $imgFormats {
	if {![catch {package require img::$format}]} {
	    lappend imgLoaded $format
	}
    }
}

# viewer::requireJpeg --
#	Loads tcllib's jpeg package when it is installed: Tk's photos carry no
#	EXIF, so it is the only way here to learn how a photo was turned.
# Side effects:
#	Sets haveJpeg.
proc viewer::requireJpeg {} {
    variable haveJpeg
    set haveJpeg [expr {![catch {package require jpeg}]}]
}

# viewer::exifOrientation --
#	The EXIF orientation of an image file, read with tcllib's jpeg package.
# Results:
#	1 to 8; 1 without tcllib, for a file that is no JPEG or has no
#	readable tag, and for values outside 1 to 8 (cameras write 0).
proc viewer::exifOrientation {path} {
    variable haveJpeg
    if {!$haveJpeg || [catch {
	set exif {}
	if {[jpeg::isJPEG $path]} {
	    set exif [jpeg::getExif $path]
	}
	set turn [dict get $exif Orientation]
    }] || $turn ni {1 2 3 4 5 6 7 8}} {
	return 1
    }
    return $turn
}

# viewer::fileTypes --
#	The file types of the open dialog: every format that can be read.
proc viewer::fileTypes {} {
    variable imgFormats
    variable imgLoaded
    set extensions {.png .gif .ppm .pgm .pnm}
    foreach format $imgLoaded {
	lappend extensions {*}[dict get $imgFormats $format]
    }
    return [list [list Images $extensions] {{All files} *}]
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

# viewer::tkSize --
#	The size of Tk's copy at the nearest whole factor to a target size.
# Results:
#	A list {width height}.
proc viewer::tkSize {srcWidth srcHeight newWidth newHeight} {
    lassign [nearestFactors $srcWidth $srcHeight $newWidth $newHeight] zx zy sx sy
    # A subsampled copy keeps every sx-th pixel, the last one included.
    return [list [expr {($srcWidth * $zx + $sx - 1) / $sx}] \
	[expr {($srcHeight * $zy + $sy - 1) / $sy}]]
}

# viewer::fitLimits --
#	Works out the room on the screen for the two results side by side:
#	the screen less the window's chrome and a window manager's frame.
# Side effects:
#	Sets roomWidth, roomHeight, maxWidth and maxHeight and the ends of
#	the two sliders.
proc viewer::fitLimits {} {
    variable roomWidth
    variable roomHeight
    variable maxWidth
    variable maxHeight
    update idletasks
    # Around each image: its label's own border and padding, then each
    # result's padx and the results frame's padding.
    set label .results.left.image
    set besides [expr {2 * ([winfo reqwidth $label] - [image width viewerLeft])
	+ 4 * 4 + 2 * 6 + 16}]
    set above [expr {[winfo reqheight $label] - [image height viewerLeft]
	+ [winfo reqheight .controls] + [winfo reqheight .status]
	+ [winfo reqheight .results.left.head] + 2 * 6 + 48}]
    set roomWidth [expr {max(2, [winfo screenwidth .] - $besides)}]
    set roomHeight [expr {max(1, [winfo screenheight .] - $above)}]
    set maxWidth [expr {$roomWidth / 2}]
    set maxHeight $roomHeight
    .controls.width configure -to $maxWidth
    .controls.height configure -to $maxHeight
}

# viewer::shownSize --
#	The size a rule's result comes out for a target size: the target
#	itself, or for Tk's copy the size at its nearest whole factor.
# Results:
#	A list {width height}.
proc viewer::shownSize {rule width height} {
    if {$rule ne "tk"} {
	return [list $width $height]
    }
    return [tkSize [image width viewerSource] [image height viewerSource] \
	$width $height]
}

# viewer::fits --
#	Whether the results of a target size, the two chosen ones side by
#	side, fit in the room on the screen.
proc viewer::fits {width height} {
    variable roomWidth
    variable roomHeight
    variable left
    variable right
    lassign [shownSize $left $width $height] leftWidth leftHeight
    lassign [shownSize $right $width $height] rightWidth rightHeight
    expr {$leftWidth + $rightWidth <= $roomWidth
	&& max($leftHeight, $rightHeight) <= $roomHeight}
}

# viewer::fitSize --
#	Brings a result size within the sliders' ends and then, as Tk's copy
#	can come out up to half as large again, down until both chosen
#	results fit;
#	with the aspect kept, both edges shrink together.
# Results:
#	A list {width height}, each at least 1.
proc viewer::fitSize {width height} {
    variable maxWidth
    variable maxHeight
    variable roomWidth
    variable roomHeight
    variable keepAspect
    variable left
    variable right
    set width [expr {max(1, $width)}]
    set height [expr {max(1, $height)}]
    if {$keepAspect && ($width > $maxWidth || $height > $maxHeight)} {
	set scale [expr {min(double($maxWidth) / $width, double($maxHeight) / $height)}]
	set width [expr {round($width * $scale)}]
	set height [expr {round($height * $scale)}]
    }
    set width [expr {max(1, min($width, $maxWidth))}]
    set height [expr {max(1, min($height, $maxHeight))}]
    if {[image width viewerSource] == 0} {
	return [list $width $height]
    }
    set ratio [expr {double($height) / $width}]
    while {![fits $width $height]} {
	if {$keepAspect && $width > 1} {
	    incr width -1
	    set height [expr {max(1, round($width * $ratio))}]
	    continue
	}
	# Each edge on its own, the one too large.
	lassign [shownSize $left $width $height] leftWidth leftHeight
	lassign [shownSize $right $width $height] rightWidth rightHeight
	set before [list $width $height]
	if {$width > 1 && $leftWidth + $rightWidth > $roomWidth} {
	    incr width -1
	}
	if {$height > 1 && max($leftHeight, $rightHeight) > $roomHeight} {
	    incr height -1
	}
	if {[list $width $height] eq $before} {
	    break
	}
    }
    return [list $width $height]
}

# viewer::load --
#	Makes the file the source image, turned upright by its EXIF
#	orientation, and sets the sliders to a third of its size, or less
#	when that would not fit on the screen.
# Results:
#	An error with Tk's message when the file is no image Tk reads.
proc viewer::load {path} {
    variable file
    variable width
    variable height
    variable orientation
    # Read into a photo of its own first, so a failed read keeps the
    # current source.
    set new [image create photo -file $path]
    set turn [exifOrientation $path]
    set w [image width $new]
    set h [image height $new]
    if {$turn >= 5} {
	lassign [list $h $w] w h
    }
    # The source is kept upright, so that both sides, Tk's copy included,
    # show the photo as it was taken; at its own size resize is an exact
    # copy, and it sets the source's size as well.
    set failed [catch {pixgrid::resize $new $w $h viewerSource -orient $turn} message]
    image delete $new
    if {$failed} {
	return -code error $message
    }
    set orientation $turn
    set file $path
    set w [image width viewerSource]
    set h [image height viewerSource]
    lassign [fitSize [expr {round($w / 3.0)}] [expr {round($h / 3.0)}]] width height
    wm title . "PixGrid viewer - [file tail $path]"
    schedule
}

# viewer::choose --
#	Asks for an image file and opens it; a file Tk cannot read is reported
#	and the current image kept.
proc viewer::choose {} {
    variable file
    variable imgLoaded
    set path [tk_getOpenFile -parent . -initialdir [file dirname $file] \
	-filetypes [fileTypes]]
    if {$path eq ""} {
	return
    }
    if {[catch {load $path} message]} {
	if {![llength $imgLoaded]} {
	    append message "\n\nTk alone reads PNG, GIF and PPM/PGM; Tk's Img\
		package (Debian: libtk-img) adds JPEG, TIFF, BMP and more."
	}
	tk_messageBox -parent . -icon error -title "PixGrid viewer" \
	    -message "Cannot open \"[file tail $path]\"" -detail $message
    }
}

# viewer::sized --
#	Takes a slider's new value as a whole number of pixels and keeps the
#	other edge in proportion when aspect is kept, within what fits.
proc viewer::sized {edge value} {
    variable width
    variable height
    variable keepAspect
    set value [expr {max(1, round($value))}]
    set $edge $value
    set w [image width viewerSource]
    set h [image height viewerSource]
    if {$keepAspect && $w > 0 && $h > 0} {
	if {$edge eq "width"} {
	    set height [expr {max(1, round(double($value) * $h / $w))}]
	} else {
	    set width [expr {max(1, round(double($value) * $w / $h))}]
	}
    }
    lassign [fitSize $width $height] width height
    schedule
}

# viewer::faded --
#	Takes the alpha slider's value to two decimals.
proc viewer::faded {value} {
    variable alpha
    set alpha [expr {round($value * 100) / 100.0}]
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

# viewer::rule --
#	Chooses what one side shows, as the side's choice box does.
# Side effects:
#	Sets the side's rule and its choice box, brings the size within what
#	now fits and redraws.
proc viewer::rule {side rule} {
    variable rules
    variable width
    variable height
    if {![dict exists $rules $rule]} {
	return -code error "bad rule \"$rule\": must be [join [dict keys $rules] {, }]"
    }
    variable $side $rule
    .results.$side.rule set [dict get $rules $rule]
    if {[image width viewerSource] > 0} {
	lassign [fitSize $width $height] width height
    }
    schedule
}

# viewer::picked --
#	Takes the choice made in one side's choice box.
proc viewer::picked {side} {
    variable rules
    set label [.results.$side.rule get]
    dict for {rule text} $rules {
	if {$text eq $label} {
	    rule $side $rule
	}
    }
}

# viewer::draw --
#	Resizes the source into a side's photo by its rule.
# Results:
#	A list {microseconds caption}: the time taken and how the result
#	was made, with its size.
proc viewer::draw {rule photo} {
    variable width
    variable height
    variable alpha
    switch -- $rule {
	resize {
	    set spent [time {pixgrid::resize viewerSource $width $height $photo -alpha $alpha}]
	}
	straight {
	    set spent [time {pixgrid::resize viewerSource $width $height $photo \
		-alpha $alpha -blend straight}]
	}
	pix_grid {
	    set spent [time {pixgrid::pix_grid viewerSource $width $height $photo $alpha}]
	}
	tk {
	    lassign [nearestFactors [image width viewerSource] [image height viewerSource] \
		$width $height] zx zy sx sy
	    # PixGrid's commands fix the photo's -width and -height; Tk's copy
	    # can only take its own size when they are unset.
	    set spent [time {
		$photo configure -width 0 -height 0
		$photo blank
		$photo copy viewerSource -zoom $zx $zy -subsample $sx $sy -shrink
	    }]
	    set how [expr {$sx > 1 || $sy > 1 ? "-subsample $sx $sy" : "-zoom $zx $zy"}]
	}
    }
    set caption [format %dx%d [image width $photo] [image height $photo]]
    if {$rule eq "tk"} {
	set caption "$how, $caption"
    }
    return [list [lindex $spent 0] $caption]
}

# viewer::render --
#	Resizes the source into both result photos and reports the sizes and
#	the time each took.
proc viewer::render {} {
    variable pending
    variable left
    variable right
    variable orientation
    variable status
    set pending ""
    set w [image width viewerSource]
    set h [image height viewerSource]
    if {$w == 0 || $h == 0} {
	return
    }
    set status [format "source %dx%d" $w $h]
    if {$orientation != 1} {
	append status " (EXIF orientation $orientation, shown upright)"
    }
    foreach side {left right} photo {viewerLeft viewerRight} {
	set rule [set $side]
	lassign [draw $rule $photo] spent caption
	.results.$side.caption configure -text $caption
	append status [format "    %s %.1f ms" \
	    [expr {$rule eq "tk" ? "Tk copy" : $rule}] [expr {$spent / 1000.0}]]
    }
}

# viewer::build --
#	Creates the window of themed widgets: controls above, the two results
#	side by side, each under the choice of its rule, a status line below.
proc viewer::build {} {
    variable rules
    image create photo viewerSource
    image create photo viewerLeft
    image create photo viewerRight
    wm title . "PixGrid viewer"
    ttk::frame .controls -padding 6
    ttk::button .controls.open -text "Open..." -command viewer::choose
    ttk::checkbutton .controls.aspect -text "Keep aspect" \
	-variable viewer::keepAspect
    foreach {edge label} {width Width height Height} {
	ttk::label .controls.l$edge -text $label
	ttk::scale .controls.$edge -orient horizontal -from 1 -to 1 \
	    -length 260 -variable viewer::$edge \
	    -command [list viewer::sized $edge]
	ttk::label .controls.v$edge -textvariable viewer::$edge -width 5
    }
    ttk::label .controls.lalpha -text "Alpha"
    ttk::scale .controls.alpha -orient horizontal -from 0 -to 1 \
	-length 260 -variable viewer::alpha -command viewer::faded
    ttk::label .controls.valpha -textvariable viewer::alpha -width 5
    grid .controls.open .controls.lwidth .controls.width .controls.vwidth \
	.controls.aspect -sticky w -padx 4
    grid x .controls.lheight .controls.height .controls.vheight x -sticky w -padx 4
    grid x .controls.lalpha .controls.alpha .controls.valpha x -sticky w -padx 4

    ttk::frame .results -padding 6
    set labels [dict values $rules]
    set widest [tcl::mathfunc::max {*}[lmap label $labels {string length $label}]]
    foreach {side photo} {left viewerLeft right viewerRight} {
	ttk::frame .results.$side
	ttk::frame .results.$side.head
	ttk::combobox .results.$side.rule -state readonly -values $labels \
	    -width $widest
	bind .results.$side.rule <<ComboboxSelected>> [list viewer::picked $side]
	# A caption from the start, so that fitLimits measures its height.
	ttk::label .results.$side.caption -text 1x1
	# A checked backdrop would hide nothing the alpha slider fades; a
	# mid grey shows fading toward it, and a fringe, in both results alike.
	ttk::label .results.$side.image -image $photo -background #808080 \
	    -padding 0 -anchor nw
	pack .results.$side.rule .results.$side.caption -in .results.$side.head \
	    -side left -padx {0 6}
	pack .results.$side.head -anchor w -pady {0 2}
	pack .results.$side.image -anchor nw
	pack .results.$side -side left -anchor nw -padx 4
	.results.$side.rule set [dict get $rules [set ::viewer::$side]]
    }
    ttk::label .status -textvariable viewer::status -padding {10 2}
    pack .controls -fill x
    pack .results -fill both -expand 1
    pack .status -fill x
    fitLimits
}

# viewer::main --
#	Builds the window and opens the image named on the command line, or
#	the shipped sample.
proc viewer::main {argv} {
    variable sample
    requirePixGrid
    requireImg
    requireJpeg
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
