#!/bin/sh
# pixgrid-resize: its tcltest file (resize.test), which reads the results
# back through Tk under a display, then what only a bare environment
# shows: the program itself runs with no display, no Tcl and no
# environment at all.
# Usage: check-resize.sh SOURCE_DIR BUILD_DIR
src=$1 build=$2
tool=$build/pixgrid-resize
status=0
ok() { echo "ok: $1"; }
bad() { echo "FAILED: $1"; status=1; }

PIXGRID_LIBRARY_DIR=$build sh "$src/scripts/with-display.sh" \
    tclsh "$src/tests/all.tcl" -file resize.test || status=1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -x "$tool" ] && ok "the tool is executable" || bad "$tool is not executable"

out=$(env -i "$tool" 40x30 "$src/demo/sample.png" "$tmp/b.png" 2>&1)
[ $? -eq 0 ] && [ -s "$tmp/b.png" ] && ok "no DISPLAY, no Tcl, no environment" || bad "a bare run: $out"
exit $status
