#!/bin/sh
# Builds PixGrid and runs every test:
#  1. the normal build, warnings as errors: GoogleTest programs, the
#     tcltest suite under Tk (in a private Xvfb when there is no display),
#     the tool's tests on real files, the link, install and Valgrind
#     leak checks;
#  2. the same suite built with AddressSanitizer and UBSan;
#  3. the resampler's tests built for 64-bit Arm, run under qemu-aarch64;
#  4. a bounded libFuzzer run of the resampler against the reference,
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

# ctest_stage NAME BUILD_DIR CMAKE_OPTION...: configures, builds and runs
# CTest in BUILD_DIR, counting its tests and naming those that failed.
ctest_stage() {
    name=$1 dir=$2
    shift 2
    echo "== $name"
    if ! cmake -S . -B "$dir" "$@" >/dev/null || ! cmake --build "$dir" -j "$jobs"; then
	fail "$name: the build"
	return
    fi
    (cd "$dir" && ctest --output-on-failure -j "$jobs") | tee "$log"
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
ctest_stage "sanitized build (ASan, UBSan)" build-sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DPIXGRID_SANITIZE=ON -DPIXGRID_WERROR=ON -DPIXGRID_TESTS=ON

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
