#!/bin/sh
# The loadable library must run with nothing but libc and show Tcl nothing
# but its entry point: Pixgrid_Init, and in a build for Tcl 9 (named
# libtcl9...) PixGrid_Init beside it, since Tcl 9 takes the prefix of
# "load lib PixGrid" as given.
lib=$1
status=0
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$needed" != "libc.so.6" ]; then
    echo "NEEDED entries should be only libc.so.6, found:" $needed
    status=1
fi
case $(basename "$lib") in
    libtcl9*) expected="PixGrid_Init Pixgrid_Init" ;;
    *) expected="Pixgrid_Init" ;;
esac
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}' | LC_ALL=C sort -u | tr '\n' ' ')
if [ "$exported" != "$expected " ]; then
    echo "exported symbols should be only $expected, found:" $exported
    status=1
fi
[ $status -eq 0 ] && echo "links only libc.so.6 and exports only $expected"
exit $status
