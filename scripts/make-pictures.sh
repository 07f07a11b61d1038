#!/bin/sh
# Makes the README's pictures in DIR (default doc/images) from a built
# checkout: viewer.png, a screenshot of demo/viewer.tcl taken on a private
# Xvfb, and pattern-compare.png, a test pattern shrunk by box averaging
# beside Tk's point sampling. PIXGRID_TCLSH names the tclsh to run them
# with (default tclsh), such as tclsh9.0 for a build for Tcl 9.
set -e
cd "$(dirname "$0")/.."
dir=${1:-doc/images}
tclsh=${PIXGRID_TCLSH:-tclsh}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tclsh" scripts/make-pattern.tcl "$work/pattern.png"
XVFB_FBDIR=$work sh scripts/with-display.sh sh -c '
    "$3" scripts/compare-pattern.tcl "$1/pattern.png" "$2/pattern-compare.png" &&
    "$3" scripts/snapshot-viewer.tcl "$1/Xvfb_screen0" "$2/viewer.png"' sh "$work" "$dir" "$tclsh"
echo "wrote $dir/viewer.png and $dir/pattern-compare.png"
