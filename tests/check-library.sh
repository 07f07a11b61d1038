#!/bin/sh
# The loadable library must run with nothing but libc and show Tcl nothing
# but its entry point.
lib=$1
status=0
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$needed" != "libc.so.6" ]; then
    echo "NEEDED entries should be only libc.so.6, found:" $needed
    status=1
fi
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort -u)
if [ "$exported" != "Pixgrid_Init" ]; then
    echo "exported symbols should be only Pixgrid_Init, found:" $exported
    status=1
fi
[ $status -eq 0 ] && echo "links only libc.so.6 and exports only Pixgrid_Init"
exit $status
