#!/bin/sh
# Installs into a temporary prefix and into a DESTDIR, then loads the
# package from a fresh tclsh each time and renders the installed man page.
# Usage: check-install.sh BUILD_DIR TCLSH
build=$1 tclsh=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

check() {	# check LABEL PACKAGE_ROOT MAN_PAGE
    got=$(echo 'puts [package require PixGrid]; puts [info commands pixgrid::*]; exit' |
	TCLLIBPATH=$2 "$tclsh" 2>&1)
    if [ "$got" = "$(printf '0.1\n::pixgrid::pix_grid')" ]; then
	echo "$1: package require PixGrid works"
    else
	echo "$1: package require PixGrid failed: $got"
	status=1
    fi
    warnings=$(man --warnings -l "$3" 2>&1 >/dev/null)
    if [ ! -f "$3" ] || [ -n "$warnings" ]; then
	echo "$1: man page $3 missing or with warnings: $warnings"
	status=1
    fi
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || exit 1
pkg=$(dirname "$(find "$prefix" -name pkgIndex.tcl)")
check "prefix $prefix" "$(dirname "$pkg")" "$prefix/share/man/mann/pix_grid.n"
[ -x "$prefix/bin/pixgrid-resize" ] || { echo "pixgrid-resize not installed"; status=1; }

DESTDIR=$tmp/dest cmake --install "$build" >/dev/null || exit 1
default=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
pkg=$(dirname "$(find "$tmp/dest" -name pkgIndex.tcl)")
case "$pkg" in
    "$tmp/dest$default"/*/pixgrid0.1) ;;
    *) echo "DESTDIR: package folder $pkg is not a pixgrid0.1 folder under $default"; status=1 ;;
esac
# With the default prefix, the folder's parent is on tclsh's own auto_path.
parent=${pkg%/pixgrid0.1}
parent=${parent#"$tmp/dest"}
if echo 'foreach d $auto_path {puts $d}' | "$tclsh" | grep -qx "$parent"; then
    echo "DESTDIR: $parent is on tclsh's auto_path"
else
    echo "DESTDIR: $parent is not on tclsh's auto_path (TCLLIBPATH needed)"
    [ "$default" = /usr/local ] && status=1
fi
check "DESTDIR $tmp/dest" "$tmp/dest$parent" "$tmp/dest$default/share/man/mann/pix_grid.n"
exit $status
