#!/bin/sh
# Makes the README's pictures in DIR (default doc/images) from a built
# checkout: viewer.png, a screenshot of demo/viewer.tcl taken on a private
# Xvfb, and pattern-compare.png, a test pattern shrunk by box averaging
# beside Tk's point sampling.
set -e
cd "$(dirname "$0")/.."
dir=${1:-doc/images}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tclsh scripts/make-pattern.tcl "$work/pattern.png"
XVFB_FBDIR=$work sh scripts/with-display.sh sh -c '
    tclsh scripts/compare-pattern.tcl "$1/pattern.png" "$2/pattern-compare.png" &&
    tclsh scripts/snapshot-viewer.tcl "$1/Xvfb_screen0" "$2/viewer.png"' sh "$work" "$dir"
echo "wrote $dir/viewer.png and $dir/pattern-compare.png"
