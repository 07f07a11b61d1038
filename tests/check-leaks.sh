#!/bin/sh
# Runs pix_grid and resize calls of every kind under Valgrind's memcheck and fails on
# any invalid access, or any block lost, that passes through the library.
# Usage: check-leaks.sh VALGRIND TCLSH BUILD_DIR
valgrind=$1 tclsh=$2 dir=$3
log=$(mktemp)
script=$(mktemp)
cat >"$script" <<'TCL'
# Tk first, so that its own start-up allocations are not reached through
# the library's entry point.
package require Tk
lappend auto_path [lindex $argv 0]
package require PixGrid
image create photo src -width 37 -height 23
src put {{#102030 #405060} {#708090 #a0b0c0}} -to 0 0 37 23
image create photo dst
label .l -image dst
pack .l
set calls 0
for {set i 0} {$i < 300} {incr i} {
    foreach args {
	{src 11 7 dst} {src 80 50 dst 0.5} {src 37 23 src} {src 0 5 dst}
	{src -1 5 dst} {src 50000 50000 dst} {nosuch 5 5 dst} {src 5 5 nosuch}
	{src x 5 dst} {src 5 5 dst bad} {src 5} {src 2147483647 0 dst}
    } {
	catch {pixgrid::pix_grid {*}$args}
	incr calls
    }
    foreach args {
	{src 11 7 dst} {src 80 50 dst -alpha 0.5 -blend straight} {src 37 23 src}
	{src 7 11 dst -orient 6} {src 300 2 dst -orient 3} {src 0 5 dst -orient 8}
	{src 5 5 dst -x 1} {src 5 5 dst -alpha} {src 5 5 dst -orient 9}
	{src 2147483647 0 dst -orient 5}
    } {
	catch {pixgrid::resize {*}$args}
	incr calls
    }
    if {$i % 50 == 0} update
}
puts "calls: $calls"
exit
TCL
"$valgrind" --leak-check=full --show-leak-kinds=definite --num-callers=30 \
    "$tclsh" "$script" "$dir" >"$log" 2>&1
status=$?
grep -E "^calls:|definitely lost:|ERROR SUMMARY" "$log"
bad=0
# A report that passes through the library: an invalid access, or a lost block.
if awk '/^==[0-9]+== (Invalid|Conditional|Use of uninit|[0-9,]+ bytes in [0-9,]+ blocks are definitely lost)/ {inblock=1; text=""}
     inblock {text = text "\n" $0}
     /^==[0-9]+== $/ {if (inblock && text ~ /lib(tcl9)?pixgrid|Pixgrid_|PixGrid_/) {print text; found=1} inblock=0}
     END {exit found ? 0 : 1}' "$log"; then
    bad=1
fi
rm -f "$log" "$script"
if [ $status -ne 0 ] || [ $bad -ne 0 ]; then
    echo "memcheck found a problem in the library"
    exit 1
fi
echo "no invalid access and no block lost through the library"
