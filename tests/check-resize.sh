#!/bin/sh
# pixgrid-resize: single file, batch, and each refusal (message, status 1,
# no output file). Runs without DISPLAY, so the tool starts its own Xvfb.
# Usage: check-resize.sh SOURCE_DIR BUILD_DIR
src=$1 build=$2
tool="tclsh $src/tools/pixgrid-resize"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TCLLIBPATH=$build
unset DISPLAY
status=0
ok() { echo "ok: $1"; }
bad() { echo "FAILED: $1"; status=1; }

echo 'package require Tk; image create photo p -width 9 -height 7; p put #336699 -to 0 0 9 7
      p write [lindex $argv 0]/a.png -format png; p write [lindex $argv 0]/b.gif -format gif; exit' >"$tmp/make.tcl"
sh "$src/scripts/with-display.sh" tclsh "$tmp/make.tcl" "$tmp" || exit 1
printf 'not an image' >"$tmp/junk.png"

$tool 4x3 "$tmp/a.png" "$tmp/out.ppm" && [ -s "$tmp/out.ppm" ] \
    && head -c 2 "$tmp/out.ppm" | grep -q P6 && ok "single file to PPM" || bad "single file"
mkdir "$tmp/outdir"
out=$($tool -alpha 0.5 5x5 -outdir "$tmp/outdir" "$tmp/a.png" "$tmp/b.gif")
[ -s "$tmp/outdir/a.png" ] && [ -s "$tmp/outdir/b.gif" ] && [ "$(echo "$out" | wc -l)" -eq 2 ] \
    && ok "batch with progress lines" || bad "batch: $out"
$tool --help | grep -q "usage: pixgrid-resize" && ok "--help" || bad "--help"

refuse() {	# refuse LABEL EXPECTED-TEXT ARGS...
    label=$1 text=$2
    shift 2
    msg=$($tool "$@" 2>&1 >/dev/null)
    code=$?
    if [ $code -eq 1 ] && echo "$msg" | grep -q "$text" && [ ! -e "$tmp/o.png" ]; then
	ok "$label: $msg"
    else
	bad "$label: status $code, message: $msg"
    fi
}
refuse "missing file" "cannot read" 4x4 "$tmp/nosuch.png" "$tmp/o.png"
refuse "not an image" "not an image" 4x4 "$tmp/junk.png" "$tmp/o.png"
refuse "unknown format" "unknown output format" 4x4 "$tmp/a.png" "$tmp/o.xyz"
refuse "malformed size" "bad size" 4by4 "$tmp/a.png" "$tmp/o.png"
refuse "negative size" "bad size" -4x4 "$tmp/a.png" "$tmp/o.png"
refuse "bad alpha" "bad alpha" -alpha x 4x4 "$tmp/a.png" "$tmp/o.png"
refuse "too large" "needs more than" 50000x50000 "$tmp/a.png" "$tmp/o.png"
exit $status
