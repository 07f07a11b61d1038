#!/bin/sh
# Builds PixGrid and runs every test:
#  1. the normal build, warnings as errors: GoogleTest programs, the
#     tcltest suite under Tk (in a private Xvfb when there is no display),
#     the link check and the Valgrind leak check;
#  2. the same suite built with AddressSanitizer and UBSan;
#  3. a bounded libFuzzer run of the resampler against the reference
#     (PIXGRID_FUZZ_SECONDS, default 60).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh clang libclang-rt-14-dev valgrind
jobs=$(nproc 2>/dev/null || echo 2)

echo "== normal build"
cmake -S . -B build -DPIXGRID_WERROR=ON -DPIXGRID_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

echo "== sanitized build (ASan, UBSan)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPIXGRID_SANITIZE=ON \
    -DPIXGRID_WERROR=ON -DPIXGRID_TESTS=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest --output-on-failure -j "$jobs")

echo "== fuzzing the resampler"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPIXGRID_FUZZ=ON -DPIXGRID_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target pixgrid_fuzz
corpus=$(mktemp -d)
status=0
./build-fuzz/pixgrid_fuzz -max_total_time="${PIXGRID_FUZZ_SECONDS:-60}" \
    -print_final_stats=1 "$corpus" tests/fuzz-corpus >"$corpus.log" 2>&1 || status=$?
tail -n 40 "$corpus.log" | grep -vE '^"|dictionary'
rm -rf "$corpus" "$corpus.log"
if [ $status -ne 0 ]; then
    echo "the fuzzer found a difference or a fault"
fi
exit $status
