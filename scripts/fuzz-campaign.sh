#!/bin/sh
# fuzz-campaign.sh SECONDS JOBS --
#	A long fuzzing campaign: JOBS processes, spread over the three fuzz
#	targets, for SECONDS each, sharing one corpus that is kept between
#	campaigns in PIXGRID_FUZZ_DIR (default $HOME/.cache/pixgrid-fuzz).
#	A process that finds a difference or a fault is started again for
#	the time left, so one finding does not end its share of the
#	campaign. At the end it prints, per target, the executions, the
#	executions per second, libFuzzer's coverage, the inputs that reached
#	each path, and every finding (kept in PIXGRID_FUZZ_DIR/artifacts).
set -e
if [ $# -ne 2 ]; then
    echo "usage: $0 SECONDS JOBS" >&2
    exit 2
fi
seconds=$1
jobs=$2
cd "$(dirname "$0")/.."
root=$(pwd)
dir=${PIXGRID_FUZZ_DIR:-$HOME/.cache/pixgrid-fuzz}
targets="pixgrid_fuzz pixgrid_fuzz_sse2 pixgrid_fuzz_portable"
paths="none plain small-box medium-box prefix-sum"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPIXGRID_FUZZ=ON -DPIXGRID_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target $targets >/dev/null
logs=$dir/logs/$(date +%Y%m%d-%H%M%S)
mkdir -p "$dir/corpus" "$dir/artifacts" "$logs"
before=$(ls "$dir/artifacts" | wc -l)

# One worker: runs the target until its time is used, again after each
# finding; every run appends to the worker's log.
worker() {
    target=$1
    log=$2
    end=$(($(date +%s) + seconds))
    while :; do
        left=$((end - $(date +%s)))
        [ $left -gt 0 ] || break
        "$root/build-fuzz/$target" -max_total_time=$left -timeout=20 -print_final_stats=1 \
            -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$root/tests/fuzz-corpus" \
            >>"$log" 2>&1 || echo "pixgrid-campaign: $target stopped with status $?" >>"$log"
    done
}

echo "campaign: $jobs processes for $seconds s, corpus $dir/corpus, logs $logs"
i=0
while [ $i -lt "$jobs" ]; do
    set -- $targets
    shift $((i % 3))
    worker "$1" "$logs/$1.$i.log" &
    i=$((i + 1))
done
wait

for target in $targets; do
    processes=$(ls "$logs/$target".*.log 2>/dev/null | wc -l)
    [ "$processes" -gt 0 ] || continue
    cat "$logs/$target".*.log | awk -v target="$target" -v seconds="$seconds" \
        -v processes="$processes" -v paths="$paths" '
        /^stat::number_of_executed_units:/ { runs += $2 }
        /^#[0-9]+[ \t]+DONE/ {
            for (k = 1; k < NF; k++) {
                if ($k == "cov:" && $(k + 1) > cov) cov = $(k + 1)
                if ($k == "ft:" && $(k + 1) > ft) ft = $(k + 1)
            }
        }
        /^pixgrid-fuzz: kernel set/ { kernels = $4; sub(":", "", kernels); resampled += $5 }
        $1 == "pixgrid-fuzz:" && index(" " paths " ", " " $2 " ") { inputs[$2] += $3 }
        /^pixgrid-campaign:/ { stops++ }
        END {
            printf "%s (%s, %d processes): %d executions, %.0f/s per process;", target, kernels,
                processes, runs, runs / seconds / processes
            printf " %d inputs resampled, %.0f/s per process; cov %d ft %d; %d runs stopped\n",
                resampled, resampled / seconds / processes, cov, ft, stops
            n = split(paths, p, " ")
            line = "    inputs per path:"
            for (k = 1; k <= n; k++) line = line sprintf(" %s %d", p[k], inputs[p[k]])
            print line
        }'
done
after=$(ls "$dir/artifacts" | wc -l)
echo "corpus: $(ls "$dir/corpus" | wc -l) inputs; findings in this campaign: $((after - before))"
if [ "$after" -gt "$before" ]; then
    ls -t "$dir/artifacts" | head -n $((after - before)) | sed "s|^|    $dir/artifacts/|"
    exit 1
fi
