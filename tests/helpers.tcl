# Helpers shared by the test files: loading the freshly built package and
# reading and writing exact RGBA pixels, which Tk 8.6's "put" and "get"
# cannot do for alpha. Pixels travel as PNG data, made and read here.

package require tcltest 2.5
namespace import ::tcltest::*

if {[info exists ::env(PIXGRID_LIBRARY_DIR)]} {
    set ::pixgridDir $::env(PIXGRID_LIBRARY_DIR)
} else {
    set ::pixgridDir [file join [file dirname [file dirname [file normalize [info script]]]] build]
}
# A build for Tcl 9 is named libtcl9pixgrid..., one for Tcl 8 libpixgrid...
set ::pixgridLibrary [lindex [glob -directory $::pixgridDir \
    libpixgrid*[info sharedlibextension] libtcl9pixgrid*[info sharedlibextension]] 0]
lappend ::auto_path $::pixgridDir

proc pngChunk {type data} {
    set body $type$data
    return [binary format I [string length $data]]$body[binary format I [zlib crc32 $body]]
}

# makePhoto name width height pixels --
#	Creates (or replaces) photo $name of the given size from a flat,
#	row-major list of {r g b a} pixels.
proc makePhoto {name width height pixels} {
    set raw ""
    for {set y 0} {$y < $height} {incr y} {
	append raw \x00
	for {set x 0} {$x < $width} {incr x} {
	    append raw [binary format cccc {*}[lindex $pixels [expr {$y * $width + $x}]]]
	}
    }
    set png \x89PNG\r\n\x1a\n
    append png [pngChunk IHDR [binary format IIccccc $width $height 8 6 0 0 0]]
    append png [pngChunk IDAT [zlib compress $raw]]
    append png [pngChunk IEND ""]
    catch {image delete $name}
    image create photo $name -format png -data $png
}

# grey level, alpha -> {g g g a}
proc grey {level {alpha 255}} {
    return [list $level $level $level $alpha]
}

proc paeth {a b c} {
    set p [expr {$a + $b - $c}]
    set pa [expr {abs($p - $a)}]
    set pb [expr {abs($p - $b)}]
    set pc [expr {abs($p - $c)}]
    if {$pa <= $pb && $pa <= $pc} {return $a}
    if {$pb <= $pc} {return $b}
    return $c
}

# photoPixels name --
#	Returns the pixels of photo $name as a flat, row-major list of
#	{r g b a}, read back through Tk's PNG writer.
proc photoPixels {name} {
    if {[image width $name] == 0 || [image height $name] == 0} {
	return {}
    }
    set png [$name data -format png]
    set pos 8
    set idat ""
    while {$pos < [string length $png]} {
	binary scan $png @${pos}Ia4 length type
	set data [string range $png [expr {$pos + 8}] [expr {$pos + 7 + $length}]]
	switch -- $type {
	    IHDR {binary scan $data IIcucu width height depth colorType}
	    IDAT {append idat $data}
	}
	incr pos [expr {$length + 12}]
    }
    # Tk writes grey (0), grey with alpha (4), RGB (2) or RGBA (6).
    set bpps {0 1 4 2 2 3 6 4}
    if {$depth != 8 || ![dict exists $bpps $colorType]} {
	error "unexpected PNG layout: depth $depth, colour type $colorType"
    }
    set bpp [dict get $bpps $colorType]
    set raw [zlib decompress $idat]
    set stride [expr {$width * $bpp}]
    set prev [lrepeat $stride 0]
    set pixels {}
    for {set y 0} {$y < $height} {incr y} {
	set start [expr {$y * ($stride + 1)}]
	binary scan $raw @${start}cu filter
	binary scan $raw @[expr {$start + 1}]cu$stride line
	set out {}
	for {set i 0} {$i < $stride} {incr i} {
	    set a [expr {$i >= $bpp ? [lindex $out end-[expr {$bpp - 1}]] : 0}]
	    set b [lindex $prev $i]
	    set c [expr {$i >= $bpp ? [lindex $prev [expr {$i - $bpp}]] : 0}]
	    set v [lindex $line $i]
	    switch -- $filter {
		0 {}
		1 {incr v $a}
		2 {incr v $b}
		3 {incr v [expr {($a + $b) / 2}]}
		4 {incr v [paeth $a $b $c]}
	    }
	    lappend out [expr {$v & 255}]
	}
	set prev $out
	for {set i 0} {$i < $stride} {incr i $bpp} {
	    set px [lrange $out $i [expr {$i + $bpp - 1}]]
	    if {$colorType == 0 || $colorType == 4} {
		set px [linsert $px 0 [lindex $px 0] [lindex $px 0]]
	    }
	    if {$colorType == 0 || $colorType == 2} {
		lappend px 255
	    }
	    lappend pixels $px
	}
    }
    return $pixels
}

# photoState name --
#	Width, height and pixels of a photo, for checking that a call left it
#	unchanged.
proc photoState {name} {
    return [list [image width $name] [image height $name] [photoPixels $name]]
}

# greys pixels --
#	The red channel of each pixel, for grey fixtures.
proc greys {pixels} {
    lmap px $pixels {lindex $px 0}
}

proc alphas {pixels} {
    lmap px $pixels {lindex $px 3}
}
