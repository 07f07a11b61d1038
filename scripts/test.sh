#!/bin/sh
# Builds PixGrid and runs every test:
#  1. the normal build, warnings as errors: GoogleTest programs, the
#     tcltest suite under Tk (in a private Xvfb when there is no display),
#     the tool's tests on real files, the link, install and Valgrind
#     leak checks;
#  2. the same suite built with AddressSanitizer and UBSan, and the
#     GoogleTest programs built with ThreadSanitizer;
#  3. the build for Tcl/Tk 9 and its tests under tclsh9.x, and both builds
#     installed with one prefix, when a Tcl 9 is found: the prefix that
#     PIXGRID_TCL9 names, else ../shared/tcl9 beside the checkout, else
#     the prefix of a tclsh9.x on the PATH (PIXGRID_TCL9=none skips it);
#  4. the resampler's tests built for 64-bit Arm, run under qemu-aarch64;
#  5. a bounded libFuzzer run of the resampler against the reference,
#     one target per kernel set (PIXGRID_FUZZ_SECONDS each, default 20).
# Every stage runs even when an earlier one fails. The last line is the
# verdict, "all N checks passed" or "FAILED: " and what failed; the exit
# status is 0 only when everything passed.
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
checks=0
failed=""

# fail WHAT: adds WHAT to the list of failures.
fail() {
    failed="${failed:+$failed; }$1"
}

# find_tcl9: prints the prefix of the Tcl 9 to test with, or nothing.
find_tcl9() {
    if [ -n "${PIXGRID_TCL9+set}" ]; then
	[ "$PIXGRID_TCL9" != none ] && echo "$PIXGRID_TCL9"
	return
    fi
    if [ -d ../shared/tcl9 ]; then
	echo ../shared/tcl9
	return
    fi
    for dir in $(echo "$PATH" | tr ':' ' '); do
	for shell in "$dir"/tclsh9.*; do
	    if [ -x "$shell" ]; then
		dirname "$dir"
		return
	    fi
	done
    done
}

# ctest_stage NAME BUILD_DIR CMAKE_OPTION...: configures, builds and runs
# CTest in BUILD_DIR, counting its tests and naming those that failed.
ctest_stage() {
    name=$1 dir=$2
    shift 2
    echo "== $name"
    started=$(date +%s)
    if ! cmake -S . -B "$dir" "$@" >/dev/null || ! cmake --build "$dir" -j "$jobs"; then
	fail "$name: the build"
	return
    fi
    built=$(date +%s)
    (cd "$dir" && ctest --output-on-failure -j "$jobs") | tee "$log"
    # What each stage costs, for keeping the whole run short.
    echo "== $name: built in $((built - started)) s, tested in $(($(date +%s) - built)) s"
    total=$(sed -n 's/.* tests failed out of \([0-9][0-9]*\)$/\1/p' "$log")
    if [ -z "$total" ]; then
	fail "$name: CTest did not finish"
	return
    fi
    checks=$((checks + total))
    names=$(sed -n 's/^[[:space:]]*[0-9][0-9]* - \([^ ]*\) (.*)$/\1/p' "$log" | tr '\n' ' ')
    [ -n "$names" ] && fail "$name: $(echo $names | sed 's/ /, /g')"
}

if ! sh scripts/setup.sh clang libclang-rt-14-dev valgrind imagemagick; then
    echo "FAILED: the packages needed for the tests are missing"
    exit 1
fi

ctest_stage "normal build" build -DPIXGRID_WERROR=ON -DPIXGRID_TESTS=ON
# The benches, where Google Benchmark is installed, are built by the normal
# build alone: the other builds would only spend the time compiling them.
nobench=-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
ctest_stage "sanitized build (ASan, UBSan)" build-sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DPIXGRID_SANITIZE=ON -DPIXGRID_WERROR=ON -DPIXGRID_TESTS=ON $nobench
# Optimised, as the threads run in use; any race report fails its test.
ctest_stage "thread-sanitized build (TSan)" build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPIXGRID_SANITIZE=thread -DPIXGRID_WERROR=ON -DPIXGRID_TESTS=ON

tcl9=$(find_tcl9)
if [ -z "$tcl9" ] && [ -n "${PIXGRID_TCL9+set}" ]; then
    echo "== Tcl 9: none given (PIXGRID_TCL9=$PIXGRID_TCL9); its build and tests were skipped"
elif [ -z "$tcl9" ]; then
    echo "== Tcl 9: none found (PIXGRID_TCL9 names its prefix); its build and tests were skipped"
elif ! ls "$tcl9"/bin/tclsh9.* >/dev/null 2>&1; then
    echo "== Tcl 9: no bin/tclsh9.x in $tcl9"
    fail "Tcl 9: no bin/tclsh9.x in $tcl9"
else
    tcl9=$(cd "$tcl9" && pwd)
    # A build made for another prefix and moved, as ../shared/tcl9 is, finds
    # its libraries only this way; for others this changes nothing.
    saved_path=${LD_LIBRARY_PATH-}
    export LD_LIBRARY_PATH="$tcl9/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    # A build folder configured for another Tcl 9 starts afresh.
    cache=build-tcl9/CMakeCache.txt
    if [ -f "$cache" ] && [ "$(sed -n 's/^CMAKE_PREFIX_PATH:[A-Z]*=//p' "$cache")" != "$tcl9" ]; then
	rm -f "$cache"
    fi
    ctest_stage "Tcl 9 build ($tcl9)" build-tcl9 -DCMAKE_PREFIX_PATH="$tcl9" \
	-DPIXGRID_WERROR=ON -DPIXGRID_TESTS=ON $nobench
    echo "== both builds installed with one prefix, loaded by tclsh 8 and 9"
    checks=$((checks + 1))
    sh scripts/with-display.sh sh tests/check-install-both.sh build build-tcl9 ||
	fail "Tcl 9: both builds installed with one prefix"
    if [ -n "$saved_path" ]; then
	LD_LIBRARY_PATH=$saved_path
    else
	unset LD_LIBRARY_PATH
    fi
fi

echo "== the resampler for 64-bit Arm, under qemu-aarch64"
checks=$((checks + 1))
sh scripts/test-aarch64.sh || fail "aarch64: the resampler's tests"

seconds=${PIXGRID_FUZZ_SECONDS:-20}
echo "== fuzzing the resampler, each kernel set for $seconds s (PIXGRID_FUZZ_SECONDS):"
echo "   random layouts, sizes and alpha factors, each result compared byte for byte"
echo "   with the reference; every path must be reached"
checks=$((checks + 1))
sh scripts/fuzz-run.sh "$seconds" || fail "fuzzing: a difference, a fault or a path not reached"

if [ -n "$failed" ]; then
    echo "FAILED: $failed"
    exit 1
fi
echo "all $checks checks passed"
