#!/bin/sh
# Installs into a temporary prefix and into a DESTDIR, then loads the
# package from a fresh tclsh each time and renders the installed man pages;
# runs the installed pixgrid-resize; and checks that a prefix given when
# configuring puts every file where cmake --install --prefix puts it.
# Usage: check-install.sh BUILD_DIR TCLSH
build=$1 tclsh=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

check() {	# check LABEL PACKAGE_ROOT MAN_PAGE...
    got=$(echo 'puts [package require PixGrid]; puts [lsort [info commands pixgrid::*]]; exit' |
	TCLLIBPATH=$2 "$tclsh" 2>&1)
    if [ "$got" = "$(printf '0.1\n::pixgrid::configure ::pixgrid::pix_grid ::pixgrid::resize')" ]; then
	echo "$1: package require PixGrid works"
    else
	echo "$1: package require PixGrid failed: $got"
	status=1
    fi
    label=$1
    shift 2
    for page in "$@"; do
	warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
	if [ ! -f "$page" ] || [ -n "$warnings" ]; then
	    echo "$label: man page $page missing or with warnings: $warnings"
	    status=1
	fi
    done
}

# layout PREFIX: every installed file, relative to the prefix.
layout() {
    (cd "$1" && find . -type f | sort)
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || exit 1
pkg=$(dirname "$(find "$prefix" -name pkgIndex.tcl)")
check "prefix $prefix" "$(dirname "$pkg")" "$prefix/share/man/mann/pix_grid.n" \
    "$prefix/share/man/man1/pixgrid-resize.1"
# The installed tool runs on its own.
echo 'package require Tk; image create photo p -width 6 -height 4; p put #102030 -to 0 0 6 4
      p write [lindex $argv 0] -format png; exit' >"$tmp/make.tcl"
"$tclsh" "$tmp/make.tcl" "$tmp/in.png"
if env -u TCLLIBPATH "$prefix/bin/pixgrid-resize" -quiet 3x2 \
	"$tmp/in.png" "$tmp/out.png" && [ -s "$tmp/out.png" ]; then
    echo "prefix $prefix: the installed pixgrid-resize works"
else
    echo "prefix $prefix: the installed pixgrid-resize failed"
    status=1
fi

# The same prefix given when configuring: the same files in the same places.
cache=$build/CMakeCache.txt
setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
other=$tmp/configured
cmake -S "$(setting CMAKE_HOME_DIRECTORY)" -B "$tmp/build2" -DPIXGRID_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX="$other" -DCMAKE_BUILD_TYPE="$(setting CMAKE_BUILD_TYPE)" \
    -DCMAKE_C_COMPILER="$(setting CMAKE_C_COMPILER)" -DCMAKE_CXX_COMPILER="$(setting CMAKE_CXX_COMPILER)" \
    -DTCL_TCLSH="$(setting TCL_TCLSH)" -DTCL_INCLUDE_PATH="$(setting TCL_INCLUDE_PATH)" \
    -DTK_INCLUDE_PATH="$(setting TK_INCLUDE_PATH)" -DTCL_STUB_LIBRARY="$(setting TCL_STUB_LIBRARY)" \
    -DTK_STUB_LIBRARY="$(setting TK_STUB_LIBRARY)" >/dev/null &&
    cmake --build "$tmp/build2" --target pixgrid pixgrid-resize -j 2 >/dev/null &&
    cmake --install "$tmp/build2" >/dev/null || exit 1
if [ "$(layout "$other")" = "$(layout "$prefix")" ]; then
    echo "-DCMAKE_INSTALL_PREFIX and --prefix: the same layout"
else
    echo "-DCMAKE_INSTALL_PREFIX and --prefix differ:"
    layout "$other" >"$tmp/configured.txt"
    layout "$prefix" >"$tmp/prefix.txt"
    diff "$tmp/configured.txt" "$tmp/prefix.txt"
    status=1
fi

DESTDIR=$tmp/dest cmake --install "$build" >/dev/null || exit 1
default=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
pkg=$(dirname "$(find "$tmp/dest" -name pkgIndex.tcl)")
case "$pkg" in
    "$tmp/dest$default"/*/pixgrid0.1) ;;
    *) echo "DESTDIR: package folder $pkg is not a pixgrid0.1 folder under $default"; status=1 ;;
esac
# With the default prefix, the folder's parent is on tclsh's own auto_path,
# when tclsh searches that prefix at all (a Tcl installed elsewhere, such
# as in /opt/tcl9, may search only its own).
parent=${pkg%/pixgrid0.1}
parent=${parent#"$tmp/dest"}
searched=$(echo 'foreach d $auto_path {puts $d}' | "$tclsh")
if echo "$searched" | grep -qx "$parent"; then
    echo "DESTDIR: $parent is on tclsh's auto_path"
elif echo "$searched" | grep -q "^$default/"; then
    echo "DESTDIR: $parent is not on tclsh's auto_path (TCLLIBPATH needed)"
    [ "$default" = /usr/local ] && status=1
else
    echo "DESTDIR: tclsh searches nothing under $default (TCLLIBPATH needed)"
fi
check "DESTDIR $tmp/dest" "$tmp/dest$parent" "$tmp/dest$default/share/man/mann/pix_grid.n" \
    "$tmp/dest$default/share/man/man1/pixgrid-resize.1"
exit $status
