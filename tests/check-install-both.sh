#!/bin/sh
# Installs a build for Tcl 8 and one for Tcl 9 with one prefix, then runs
# "package require PixGrid" in each build's tclsh, with the package folders
# on TCLLIBPATH in either order: each shell must load the library built for
# it and resize with it. Each build chooses its folder from its own tclsh,
# so the two may land in one folder or in two; both layouts are checked
# (the second by moving the files of one folder into the other, as they
# would be installed when both tclsh search the same folders).
# Usage: check-install-both.sh BUILD_DIR_TCL8 BUILD_DIR_TCL9
build8=$1 build9=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
setting() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
tclsh8=$(setting "$build8" TCL_TCLSH)
tclsh9=$(setting "$build9" TCL_TCLSH)

# The README's worked example: the 3x3 grey grid shrunk to 1x1 is 56.
cat >"$tmp/load.tcl" <<'TCL'
puts [package require PixGrid]
foreach entry [info loaded] {
    if {[lindex $entry 1] eq "Pixgrid"} {
	puts [lindex $entry 0]
    }
}
image create photo src -width 3 -height 3
src put {{#0a0a0a #141414 #282828} {#505050 #a0a0a0 #050505} {#070707 #0b0b0b #0d0d0d}}
image create photo dst
pixgrid::pix_grid src 1 1 dst
puts [dst get 0 0]
exit
TCL

# check LABEL TCLSH LIBRARY TCLLIBPATH: the shell loads LIBRARY and resizes.
check() {
    got=$(TCLLIBPATH=$4 "$2" "$tmp/load.tcl" 2>&1)
    if [ "$got" = "$(printf '0.1\n%s\n56 56 56' "$3")" ]; then
	echo "ok: $1"
    else
	echo "FAILED: $1: $got"
	status=1
    fi
}

# layout NAME: checks every shell against the package folders under the
# prefix, named in either order.
layout() {
    folders=$(find "$tmp/prefix" -name pkgIndex.tcl | sort | sed 's,/pkgIndex.tcl$,,')
    parents=$(for f in $folders; do dirname "$f"; done | tr '\n' ' ')
    reversed=$(for p in $parents; do echo "$p"; done | sort -r | tr '\n' ' ')
    lib8=$(find "$tmp/prefix" -name "libpixgrid0.1.*")
    lib9=$(find "$tmp/prefix" -name "libtcl9pixgrid0.1.*")
    echo "$1: $(echo $folders | wc -w) package folder(s):" $(echo $folders | sed "s,$tmp/prefix/,,g")
    for order in "$parents" "$reversed"; do
	named=$(echo $order | sed "s,$tmp/prefix/,,g")
	check "$1, TCLLIBPATH $named: Tcl 8 loads $(basename "$lib8")" "$tclsh8" "$lib8" "$order"
	check "$1, TCLLIBPATH $named: Tcl 9 loads $(basename "$lib9")" "$tclsh9" "$lib9" "$order"
	[ "$parents" = "$reversed" ] && break
    done
}

for build in "$build8" "$build9"; do
    cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || exit 1
done
set -- $(find "$tmp/prefix" -name pkgIndex.tcl)
if [ $# -eq 2 ] && ! cmp -s "$1" "$2"; then
    echo "FAILED: the two builds install different package indexes"
    status=1
fi
layout "as installed"
if [ $# -eq 2 ]; then
    mv "$(dirname "$2")"/* "$(dirname "$1")"/
    rmdir "$(dirname "$2")"
    layout "in one folder"
fi
exit $status
