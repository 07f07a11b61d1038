/*
 * resample_bench.cpp --
 *
 *	Times the resampler at alpha factors 1.0, 0.8 and 0.7 (the reference
 *	at the first two) beside the plain reference and beside the floor of
 *	its memory traffic: a memcpy of the
 *	source bytes for shrinking and same size, a memset of the target bytes
 *	for enlarging. Everything runs in one process on one core, so ratios
 *	are free of machine noise; then the same on 1, 2, 4, 8 and the
 *	default number of threads beside a threaded memory floor
 *	(thread_runs.h).
 *
 *	Benchmark names are "fast/<alpha>/<workload>", "reference/<alpha>/
 *	<workload>", "floor/<workload>", "threads-<alpha>/<count>/<workload>"
 *	and "floor-threads/<count>/<workload>", the workload "SWxSH->WxH"
 *	with " rgb" for a 3-byte source; bench/opencv_compare.py reads them.
 */

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "reference_resample.h"
#include "resample.h"
#include "thread_runs.h"

namespace {

struct Workload {
    const char *name;
    int sw, sh, w, h, pixelSize;
};

const Workload WORKLOADS[] = {
    {"4000x3000->400x300", 4000, 3000, 400, 300, 4},
    {"4000x3000->2000x1500", 4000, 3000, 2000, 1500, 4},
    {"4000x3000->64x48", 4000, 3000, 64, 48, 4},
    {"1920x1080->1280x720", 1920, 1080, 1280, 720, 4},
    {"1000x1000->1000x1000", 1000, 1000, 1000, 1000, 4},
    {"1000x1000->4000x4000", 1000, 1000, 4000, 4000, 4},
    {"800x600->1840x1380", 800, 600, 1840, 1380, 4},
    /* One scale, growing sizes: how the cost grows with the image. */
    {"1000x1000->333x333", 1000, 1000, 333, 333, 4},
    {"4000x4000->1333x1333", 4000, 4000, 1333, 1333, 4},
    {"8000x8000->2666x2666", 8000, 8000, 2666, 2666, 4},
    {"2000x1500->640x480 rgb", 2000, 1500, 640, 480, 3},
};

/*
 * The command's alpha factors: opaque, and two fades, one whose alpha
 * products the fade table of the medium-box path serves exactly and one
 * whose products near integers it divides.
 */
const char *const ALPHA_NAMES[] = {"1.0", "0.8", "0.7"};
const double ALPHAS[] = {1.0, 0.8, 0.7};
const int N_ALPHAS = 3;
const int N_REFERENCE_ALPHAS = 2;

/* The reference takes about a second per 16 million source pixels. */
int
ReferenceIterations(const Workload &wl)
{
    return (long) wl.sw * wl.sh >= 16000000L ? 1 : 3;
}

bool
Enlarging(const Workload &wl)
{
    return (long) wl.w * wl.h > (long) wl.sw * wl.sh;
}

struct Buffers {
    std::vector<unsigned char> src, dst;
    Tk_PhotoImageBlock srcBlock, dstBlock;

    explicit Buffers(const Workload &wl)
    {
	src.resize((size_t) wl.sw * wl.sh * wl.pixelSize);
	std::mt19937 rng(1);
	for (auto &b : src) {
	    b = (unsigned char) rng();
	}
	dst.assign((size_t) wl.w * wl.h * 4, 0);
	srcBlock = {src.data(), wl.sw, wl.sh, wl.sw * wl.pixelSize, wl.pixelSize,
		{0, 1, 2, wl.pixelSize == 4 ? 3 : 0}};
	dstBlock = {dst.data(), wl.w, wl.h, wl.w * 4, 4, {0, 1, 2, 3}};
    }
};

/*
 * One workload's buffers at a time: the benchmarks of a workload run
 * together, and the largest source alone is 256 MB.
 */
Buffers &
BuffersFor(const Workload &wl)
{
    static const Workload *current = nullptr;
    static std::unique_ptr<Buffers> buffers;
    if (current != &wl) {
	buffers.reset();
	buffers.reset(new Buffers(wl));
	current = &wl;
    }
    return *buffers;
}

struct Case {
    const Workload *wl;
    double alpha;
};

void
Fast(benchmark::State &state, Case c)
{
    Buffers &b = BuffersFor(*c.wl);
    for (auto _ : state) {
	Pixgrid_Resample(&b.srcBlock, c.wl->w, c.wl->h, c.alpha, &b.dstBlock);
	benchmark::DoNotOptimize(b.dst.data());
	benchmark::ClobberMemory();
    }
}

struct ThreadedCase {
    const Workload *wl;
    double alpha;
    int threads;
};

void
Threaded(benchmark::State &state, ThreadedCase c)
{
    Buffers &b = BuffersFor(*c.wl);
    UseAllCpus();
    for (auto _ : state) {
	Pixgrid_ResampleThreads(&b.srcBlock, c.wl->w, c.wl->h, c.alpha, &b.dstBlock,
		c.threads);
	benchmark::DoNotOptimize(b.dst.data());
	benchmark::ClobberMemory();
    }
    UseOneCpu();
}

void
FloorThreads(benchmark::State &state, ThreadedCase c)
{
    Buffers &b = BuffersFor(*c.wl);
    ThreadedFloor(state, b.src.data(), b.src.size(), b.dst.data(), b.dst.size(), c.threads);
}

void
Reference(benchmark::State &state, Case c)
{
    Buffers &b = BuffersFor(*c.wl);
    for (auto _ : state) {
	ReferenceResample(&b.srcBlock, c.wl->w, c.wl->h, c.alpha, &b.dstBlock);
	benchmark::DoNotOptimize(b.dst.data());
	benchmark::ClobberMemory();
    }
}

void
Floor(benchmark::State &state, const Workload *wl)
{
    Buffers &b = BuffersFor(*wl);
    const bool enlarging = Enlarging(*wl);
    std::vector<unsigned char> copy(enlarging ? 0 : b.src.size());
    for (auto _ : state) {
	if (enlarging) {
	    memset(b.dst.data(), (int) state.iterations() & 0xFF, b.dst.size());
	    benchmark::DoNotOptimize(b.dst.data());
	} else {
	    memcpy(copy.data(), b.src.data(), b.src.size());
	    benchmark::DoNotOptimize(copy.data());
	}
	benchmark::ClobberMemory();
    }
    state.SetLabel(enlarging ? "memset of target" : "memcpy of source");
}


/* Prints a time or a ratio in a column, or a dash where a part is missing. */
void
Column(double value, int width, int precision, const char *suffix)
{
    if (value < 0.0) {
	std::printf(" %*s%s", width, "-", suffix[0] ? " " : "");
    } else {
	std::printf(" %*.*f%s", width, precision, value, suffix);
    }
}

double
Ratio(double a, double b)
{
    return a < 0.0 || b <= 0.0 ? -1.0 : a / b;
}

void
PrintSummary(const RatioReporter &reporter)
{
    std::printf("\n%-24s %9s %9s %9s %9s %8s %8s %9s %9s %9s %9s %9s\n", "", "floor",
	    "fast 1.0", "fast 0.8", "fast 0.7", "0.8 /", "0.7 /", "ref/fast", "ref/fast",
	    "fast/flr", "fast/flr", "fast/flr");
    std::printf("%-24s %9s %9s %9s %9s %8s %8s %9s %9s %9s %9s %9s\n", "workload", "(ms)",
	    "(ms)", "(ms)", "(ms)", "1.0", "1.0", "1.0", "0.8", "1.0", "0.8", "0.7");
    for (const Workload &wl : WORKLOADS) {
	const std::string name = wl.name;
	const double floor = reporter.Time("floor/" + name);
	double fast[N_ALPHAS], ref[N_ALPHAS];
	for (int a = 0; a < N_ALPHAS; a++) {
	    fast[a] = reporter.Time(std::string("fast/") + ALPHA_NAMES[a] + "/" + name);
	    ref[a] = reporter.Time(std::string("reference/") + ALPHA_NAMES[a] + "/" + name);
	}
	if (floor < 0.0 && fast[0] < 0.0 && fast[1] < 0.0 && fast[2] < 0.0) {
	    continue;
	}
	std::printf("%-24s", wl.name);
	Column(floor, 9, 3, "");
	Column(fast[0], 9, 3, "");
	Column(fast[1], 9, 3, "");
	Column(fast[2], 9, 3, "");
	Column(Ratio(fast[1], fast[0]), 7, 2, "x");
	Column(Ratio(fast[2], fast[0]), 7, 2, "x");
	Column(Ratio(ref[0], fast[0]), 8, 1, "x");
	Column(Ratio(ref[1], fast[1]), 8, 1, "x");
	Column(Ratio(fast[0], floor), 8, 2, "x");
	Column(Ratio(fast[1], floor), 8, 2, "x");
	Column(Ratio(fast[2], floor), 8, 2, "x");
	std::printf("\n");
    }
    std::printf("floor: memcpy of the source for shrinking and same size, "
	    "memset of the target for enlarging\n");
}

} // namespace

int
main(int argc, char **argv)
{
    /* One core, so the figures of all three compare; the threaded runs use all. */
    const std::vector<ThreadCount> counts = PinAndCountThreads();
    std::vector<std::string> names;

    for (const Workload &wl : WORKLOADS) {
	for (int a = 0; a < N_ALPHAS; a++) {
	    const std::string alpha = std::string(ALPHA_NAMES[a]) + "/";
	    benchmark::RegisterBenchmark(("fast/" + alpha + wl.name).c_str(), Fast,
		    Case{&wl, ALPHAS[a]})->Unit(benchmark::kMillisecond);
	}
	for (int a = 0; a < N_REFERENCE_ALPHAS; a++) {
	    const std::string alpha = std::string(ALPHA_NAMES[a]) + "/";
	    benchmark::RegisterBenchmark(("reference/" + alpha + wl.name).c_str(),
		    Reference, Case{&wl, ALPHAS[a]})->Unit(benchmark::kMillisecond)
		    ->Iterations(ReferenceIterations(wl));
	}
	benchmark::RegisterBenchmark((std::string("floor/") + wl.name).c_str(), Floor, &wl)
		->Unit(benchmark::kMillisecond);
	for (const ThreadCount &n : counts) {
	    const std::string at = "/" + n.name + "/" + wl.name;
	    for (int a = 0; a < 2; a++) {
		benchmark::RegisterBenchmark(
			(std::string("threads-") + ALPHA_NAMES[a] + at).c_str(), Threaded,
			ThreadedCase{&wl, ALPHAS[a], n.threads})
			->Unit(benchmark::kMillisecond)->UseRealTime();
	    }
	    benchmark::RegisterBenchmark(("floor-threads" + at).c_str(), FloorThreads,
		    ThreadedCase{&wl, 1.0, n.threads})->Unit(benchmark::kMillisecond)
		    ->UseRealTime();
	}
	names.push_back(wl.name);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    PrintThreadSummary(reporter, {"threads-1.0", "threads-0.8"}, names, counts);
    benchmark::Shutdown();
    return 0;
}
