#!/bin/sh
# fuzz-run.sh ?SECONDS? --
#	Builds the fuzz targets (build-fuzz, clang) and runs each for
#	SECONDS (default PIXGRID_FUZZ_SECONDS, else 20), one after the
#	other: the three resampler targets from the seeds in
#	tests/fuzz-corpus, and pixgrid_fuzz_tool (bytes through
#	pixgrid-resize's read -> resize -> write pipeline) from those in
#	tests/fuzz-tool-corpus. Fails when a target finds a difference from
#	the reference or a fault, or when a resampler run does not reach
#	every resampling path of both rules. Inputs that fail are kept in
#	build-fuzz/artifacts.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-${PIXGRID_FUZZ_SECONDS:-20}}
jobs=$(nproc 2>/dev/null || echo 2)
targets="pixgrid_fuzz pixgrid_fuzz_sse2 pixgrid_fuzz_portable pixgrid_fuzz_tool"
# Every path of both rules: pix_grid's box rule, and the area rule.
paths="none plain small-box medium-box prefix-sum area-none area-copy
    area-repeat area-halve area-two-tap area-columns area-fast area-plain area-stream-8
    area-stream-16"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPIXGRID_FUZZ=ON -DPIXGRID_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target $targets
mkdir -p build-fuzz/artifacts

status=0
for target in $targets; do
    echo "-- $target, $seconds s"
    corpus=$(mktemp -d)
    log=$corpus.log
    run=0
    seeds=tests/fuzz-corpus
    [ "$target" = pixgrid_fuzz_tool ] && seeds=tests/fuzz-tool-corpus
    ./build-fuzz/$target -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
        -artifact_prefix=build-fuzz/artifacts/ "$corpus" "$seeds" >"$log" 2>&1 || run=$?
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)|^pixgrid-fuzz' "$log" || true
    if [ $run -ne 0 ]; then
        tail -n 60 "$log" | grep -vE '^"|dictionary'
        echo "$target found a difference or a fault (input in build-fuzz/artifacts)"
        status=1
    elif [ "$target" != pixgrid_fuzz_tool ]; then
        for path in $paths; do
            inputs=$(awk -v p="$path" '$1 == "pixgrid-fuzz:" && $2 == p { print $3 }' "$log")
            if [ -z "$inputs" ] || [ "$inputs" -eq 0 ]; then
                echo "$target: no input reached the $path path"
                status=1
            fi
        done
    fi
    rm -rf "$corpus" "$log"
done
exit $status
