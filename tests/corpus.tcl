# Where the real test images made elsewhere are, and whether Tk's Img
# package is there to read their JPEG, TIFF and BMP files. Sourced by the
# test files after helpers.tcl, with Tk loaded.

if {[info exists ::env(PIXGRID_CORPUS)]} {
    set ::corpus $::env(PIXGRID_CORPUS)
} else {
    set ::corpus [file join [file dirname [file dirname [file dirname \
	[file normalize [info script]]]]] shared corpus]
}
testConstraint corpus [file isdirectory $::corpus]
if {![testConstraint corpus]} {
    puts "note: no test images in $::corpus (PIXGRID_CORPUS names another\
	folder); the tests of real files are skipped"
}

# The formats of Img that the tool and the viewer load.
set ::imgPackages {img::jpeg img::tiff img::bmp img::tga img::ico img::xpm
    img::pcx img::sgi img::sun img::xbm}
testConstraint img 1
foreach package $::imgPackages {
    if {[catch {package require $package}]} {
	testConstraint img 0
    }
}
if {![testConstraint img]} {
    puts "note: Tk's Img package (Debian: libtk-img) is not installed; the\
	tests of JPEG, TIFF, BMP and the other Img formats are skipped"
}

# corpusFile --
#	The path of a file in the corpus, such as "pngsuite/basn2c08.png".
proc corpusFile {name} {
    return [file join $::corpus $name]
}
