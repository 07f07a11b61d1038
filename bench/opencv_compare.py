#!/usr/bin/python3
"""PixGrid's resampler beside OpenCV's cv2.resize(..., INTER_AREA).

Runs pixgrid_bench (its fast/ benchmarks, at alpha factors 1.0 and 0.8)
and OpenCV with one thread on the same workloads, both pinned to one core,
and prints the medians of several repetitions and the ratios PixGrid /
OpenCV (below 1 means PixGrid is faster). The sources are the bench's own
bytes: the low byte of each output of a Mersenne Twister seeded with 1,
RGBA (3-byte for the "rgb" workload, which OpenCV then resizes as 3
channels). OpenCV has no alpha factor, so both PixGrid columns are set
against its one plain resize. OpenCV is timed resizing into one target
array, as the bench resizes into one target block, and the ratios use that
figure; beside it is the time of the plain call, which makes a new array
each time.

    sh scripts/setup.sh libbenchmark-dev python3-opencv python3-numpy
    cmake -S . -B build && cmake --build build --target pixgrid_bench
    bench/opencv_compare.py                      # every workload, 5 repetitions
    bench/opencv_compare.py --only 4000x3000 --repetitions 3
    bench/opencv_compare.py --bench build/pixgrid_bench_sse2
    bench/opencv_compare.py --area               # pixgrid::resize's rule, weighted
                                                 # and straight (pixgrid_area_bench)
    bench/opencv_compare.py --threads            # on every core: OpenCV at its default
                                                 # thread count and at one, PixGrid at
                                                 # its default and at one (--area too)

With --threads nothing is pinned: OpenCV runs at the thread count it
starts with and at one thread, PixGrid's threaded benchmarks (threads-*/)
at its default count and at one, and the ratios set each against OpenCV
at the same kind of count.

It needs Debian's python3 (/usr/bin/python3), where python3-opencv is.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

try:
    import cv2
    import numpy as np
except ImportError as e:
    sys.exit("%s: install Debian's python3-opencv and python3-numpy with\n"
             "    sh scripts/setup.sh python3-opencv python3-numpy\n"
             "and run this with /usr/bin/python3" % e)

WORKLOAD = re.compile(r"^(\d+)x(\d+)->(\d+)x(\d+)( rgb)?$")
ALPHAS = ("1.0", "0.8")


def run_bench(bench, repetitions, only, kinds):
    """Runs the bench's benchmarks of the given kinds (fast/ at each alpha,
    or the area bench's weighted/ and straight/); returns {(column,
    workload): ms} from the medians of its repetitions, in the bench's
    order."""
    pattern = "^(" + "|".join(kinds) + ")/" + (".*(" + only + ")" if only else "")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "bench.json")
        run = subprocess.run(
            [bench, "--benchmark_filter=" + pattern,
             "--benchmark_repetitions=%d" % repetitions,
             "--benchmark_report_aggregates_only=true",
             "--benchmark_out=" + out, "--benchmark_out_format=json"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            sys.exit("%s failed:\n%s" % (bench, run.stderr))
        with open(out) as f:
            report = json.load(f)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    times = {}
    for b in report["benchmarks"]:
        if b.get("run_type") != "aggregate" or b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        if name.endswith("/real_time"):
            name = name[:-len("/real_time")]
        parts = name.split("/")
        column, workload = "/".join(parts[:-1]), parts[-1]
        if column.startswith("fast/"):
            column = column[len("fast/"):]
        times[(column, workload)] = b["real_time"] * scale[b["time_unit"]]
    return times


def source(sw, sh, channels):
    """The bench's source bytes: std::mt19937(1), one output per byte."""
    rng = np.random.RandomState(1)
    n = sw * sh * channels
    out = np.empty(n, dtype=np.uint8)
    chunk = 1 << 24
    for at in range(0, n, chunk):
        m = min(chunk, n - at)
        out[at:at + m] = rng.randint(0, 2**32, size=m, dtype=np.uint32)
    return out.reshape(sh, sw, channels)


def time_opencv(src, w, h, repetitions, into_dst, min_seconds=0.5):
    """Median over repetitions of the time of one resize, in ms: into one
    target array (as the bench resizes into one target block), or into a
    new array each time, as the plain call does."""
    dst = np.empty((h, w, src.shape[2]), dtype=np.uint8)

    def resize():
        if into_dst:
            cv2.resize(src, (w, h), dst=dst, interpolation=cv2.INTER_AREA)
        else:
            cv2.resize(src, (w, h), interpolation=cv2.INTER_AREA)

    resize()
    start = time.perf_counter()
    resize()
    once = max(time.perf_counter() - start, 1e-6)
    iterations = max(1, int(min_seconds / once))
    per_call = []
    for _ in range(repetitions):
        start = time.perf_counter()
        for _ in range(iterations):
            resize()
        per_call.append((time.perf_counter() - start) / iterations)
    return statistics.median(per_call) * 1e3


def threaded(args, alphas):
    """Both on every core the process may use, at their default thread
    counts and at one thread."""
    opencv_threads = cv2.getNumThreads()
    columns = ["threads-%s/%s" % (a, n) for a in alphas for n in ("default", "1")]
    pixgrid = run_bench(args.bench, args.repetitions, args.only, columns)
    workloads = list(dict.fromkeys(w for _, w in pixgrid))
    print("every core (%d), OpenCV %s at %d threads and at 1, PixGrid at its default "
          "and at 1, medians of %d repetitions"
          % (len(os.sched_getaffinity(0)), cv2.__version__, opencv_threads,
             args.repetitions))
    print("%-24s %9s %9s" % ("", "OCV", "OCV") + "".join(
        " %9s %9s" % (a[:9], a[:9]) for a in alphas) + "".join(
        " %9s %9s" % (a[:9], a[:9]) for a in alphas))
    print("%-24s %9s %9s" % ("workload (ms)", "threads", "1 thread") + "".join(
        " %9s %9s" % ("threads", "1 thread") for _ in alphas) + "".join(
        " %9s %9s" % ("/OCV thr", "/OCV 1") for _ in alphas))
    for workload in workloads:
        m = WORKLOAD.match(workload)
        if not m:
            continue
        sw, sh, w, h = (int(g) for g in m.groups()[:4])
        src = source(sw, sh, 3 if m.group(5) else 4)
        cv2.setNumThreads(opencv_threads)
        opencv = time_opencv(src, w, h, args.repetitions, True)
        cv2.setNumThreads(1)
        opencv_one = time_opencv(src, w, h, args.repetitions, True)
        del src
        cells, ratios = [], []
        for a in alphas:
            many = pixgrid.get(("threads-%s/default" % a, workload))
            one = pixgrid.get(("threads-%s/1" % a, workload))
            cells += ["%9.3f" % t if t is not None else "%9s" % "-" for t in (many, one)]
            ratios += ["%8.2fx" % (t / o) if t is not None else "%9s" % "-"
                       for t, o in ((many, opencv), (one, opencv_one))]
        print("%-24s %9.3f %9.3f %s %s" % (workload, opencv, opencv_one, " ".join(cells),
                                           " ".join(ratios)), flush=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=None,
                        help="the bench program (default build/pixgrid_bench, or "
                        "build/pixgrid_area_bench with --area)")
    parser.add_argument("--area", action="store_true",
                        help="pixgrid::resize's area rule, weighted and straight")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--only", default="",
                        help="a regular expression: run only the workloads it finds")
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)),
                        help="the core both run on (default the last allowed)")
    parser.add_argument("--threads", action="store_true",
                        help="every core: both at their default thread counts and at one")
    args = parser.parse_args()
    if args.bench is None:
        args.bench = os.path.join(here, "..", "build",
                                  "pixgrid_area_bench" if args.area else "pixgrid_bench")
    columns = ("weighted", "straight") if args.area else ALPHAS
    kinds = columns if args.area else ("fast",)
    if not os.access(args.bench, os.X_OK):
        sys.exit("no bench program %s: build it with "
                 "cmake --build build --target pixgrid_bench" % args.bench)
    if args.threads:
        threaded(args, ("weighted", "weighted-0.7") if args.area else ALPHAS)
        return

    # One core and one thread, for OpenCV and for the bench it starts.
    os.sched_setaffinity(0, {args.cpu})
    cv2.setNumThreads(1)

    pixgrid = run_bench(args.bench, args.repetitions, args.only, kinds)
    workloads = list(dict.fromkeys(w for _, w in pixgrid))

    print("one core (cpu %d), OpenCV %s with %d thread, medians of %d repetitions"
          % (args.cpu, cv2.__version__, cv2.getNumThreads(), args.repetitions))
    row = "%-24s" + " %10s" * 2
    print(row % ("", "OpenCV", "OpenCV new"))
    print(row % ("workload", "(ms)", "array (ms)") + "".join(
        " %10s" % ("%s (ms)" % c) for c in columns) + "".join(
        " %10s" % ("%s/OCV" % c[:6]) for c in columns))
    for workload in workloads:
        m = WORKLOAD.match(workload)
        if not m:
            continue
        sw, sh, w, h = (int(g) for g in m.groups()[:4])
        src = source(sw, sh, 3 if m.group(5) else 4)
        opencv = time_opencv(src, w, h, args.repetitions, True)
        opencv_new = time_opencv(src, w, h, args.repetitions, False)
        del src
        fast = [pixgrid.get((c, workload)) for c in columns]
        cells = ["%10.3f" % t if t is not None else "%10s" % "-" for t in fast]
        ratios = ["%9.2fx" % (t / opencv) if t is not None else "%10s" % "-" for t in fast]
        print("%-24s %10.3f %10.3f %s %s" % (workload, opencv, opencv_new, " ".join(cells),
                                             " ".join(ratios)), flush=True)


if __name__ == "__main__":
    main()
