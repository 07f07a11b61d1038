#!/bin/sh
# pixgrid-resize: its tcltest file (resize.test) under a display, then what
# only a bare environment shows: without DISPLAY the tool starts its own
# Xvfb, and in a built checkout it finds the library without TCLLIBPATH.
# Usage: check-resize.sh SOURCE_DIR BUILD_DIR
src=$1 build=$2
tool=$src/tools/pixgrid-resize
status=0
ok() { echo "ok: $1"; }
bad() { echo "FAILED: $1"; status=1; }

PIXGRID_LIBRARY_DIR=$build sh "$src/scripts/with-display.sh" \
    tclsh "$src/tests/all.tcl" -file resize.test || status=1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo 'package require Tk; image create photo p -width 9 -height 7; p put #336699 -to 0 0 9 7
      p write [lindex $argv 0] -format png; exit' >"$tmp/make.tcl"
sh "$src/scripts/with-display.sh" tclsh "$tmp/make.tcl" "$tmp/a.png" || exit 1

[ -x "$tool" ] && ok "the tool is executable" || bad "$tool is not executable"

out=$(env -u DISPLAY TCLLIBPATH="$build" "$tool" 4x3 "$tmp/a.png" "$tmp/b.png" 2>&1)
[ $? -eq 0 ] && [ -s "$tmp/b.png" ] && ok "no DISPLAY: a private Xvfb" || bad "no DISPLAY: $out"

# Only a checkout's own build folder is found without TCLLIBPATH, and only
# when no installed PixGrid comes first.
installed=$(echo 'puts [expr {![catch {package require PixGrid}]}]; exit' | env -u TCLLIBPATH tclsh 2>/dev/null)
if [ "$(cd "$build" && pwd -P)" != "$(cd "$src/build" 2>/dev/null && pwd -P)" ]; then
    echo "skipped: no TCLLIBPATH (the build folder is not $src/build)"
elif [ "$installed" = 1 ]; then
    echo "skipped: no TCLLIBPATH (an installed PixGrid would be found first)"
else
    out=$(env -u TCLLIBPATH sh "$src/scripts/with-display.sh" "$tool" 4x3 "$tmp/a.png" "$tmp/c.png" 2>&1)
    [ $? -eq 0 ] && [ -s "$tmp/c.png" ] && ok "no TCLLIBPATH: the checkout's build folder" \
	|| bad "no TCLLIBPATH: $out"
fi
exit $status
