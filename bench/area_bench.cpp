/*
 * area_bench.cpp --
 *
 *	Times pixgrid::resize's area rule beside pix_grid's grid rule at
 *	alpha 1.0 and beside the floor of its memory traffic (a memcpy of the
 *	source), on one core, in one process, so that ratios are free of
 *	machine noise. Sources: random bytes (random alpha), the same with the
 *	left half fully transparent in varied colours, the same in squares of
 *	40 pixels alternately fully transparent (as sprites and icons have
 *	them), and opaque.
 *
 *	Benchmark names are "<what>/<workload>": grid (pix_grid at 1.0),
 *	weighted, straight, weighted-opaque, weighted-half (half transparent),
 *	weighted-patches (the squares), weighted-orient6, weighted-0.7, floor; then weighted at 1.0 and 0.7
 *	on 1, 2, 4, 8 and the default number of threads beside a threaded
 *	memory floor (thread_runs.h): "threads-weighted/<count>/<workload>",
 *	"threads-weighted-0.7/...", "floor-threads/<count>/<workload>".
 *	bench/opencv_compare.py reads "weighted/..." and the threaded runs
 *	beside OpenCV's INTER_AREA.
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

#include "area_resample.h"
#include "ratio_reporter.h"
#include "resample.h"
#include "thread_runs.h"

namespace {

// The address of a workload is its identity: BuffersFor compares pointers, and the registered
// benchmarks keep them until they run, so workloads must live in static storage and not be copied.
struct Workload {
    const char *name;
    int sw, sh, w, h;
};

const Workload WORKLOADS[] = {
    {"4000x3000->400x300", 4000, 3000, 400, 300},
    {"4000x3000->2000x1500", 4000, 3000, 2000, 1500},
    {"4000x3000->64x48", 4000, 3000, 64, 48},
    {"4000x3000->160x120", 4000, 3000, 160, 120},
    {"1920x1080->1280x720", 1920, 1080, 1280, 720},
    {"1000x1000->1000x1000", 1000, 1000, 1000, 1000},
    {"1000x1000->4000x4000", 1000, 1000, 4000, 4000},
    {"800x600->1840x1380", 800, 600, 1840, 1380},
    {"1000x1000->333x333", 1000, 1000, 333, 333},
    {"4000x4000->1333x1333", 4000, 4000, 1333, 1333},
    {"8000x8000->2666x2666", 8000, 8000, 2666, 2666},
    {"4000x3000->2300x1700", 4000, 3000, 2300, 1700},
    {"2000x1500->2300x1700", 2000, 1500, 2300, 1700},
    {"1001x751->1601x1201", 1001, 751, 1601, 1201},
};

enum Source { RANDOM, HALF_TRANSPARENT, PATCHES, OPAQUE, N_SOURCES };

const size_t PATCH = 40;

struct Buffers {
    std::vector<unsigned char> src[N_SOURCES], dst;
    Tk_PhotoImageBlock srcBlock[N_SOURCES], dstBlock, dstSwapped;

    explicit Buffers(const Workload &wl)
    {
	const size_t n = (size_t) wl.sw * wl.sh * 4;
	std::mt19937 rng(1);
	src[RANDOM].resize(n);
	for (auto &b : src[RANDOM]) {
	    b = (unsigned char) rng();
	}
	src[HALF_TRANSPARENT] = src[RANDOM];
	src[PATCHES] = src[RANDOM];
	src[OPAQUE] = src[RANDOM];
	for (size_t y = 0; y < (size_t) wl.sh; y++) {
	    for (size_t x = 0; x < (size_t) wl.sw; x++) {
		const size_t a = (y * wl.sw + x) * 4 + 3;
		src[OPAQUE][a] = 255;
		if (x < (size_t) wl.sw / 2) {
		    src[HALF_TRANSPARENT][a] = 0;
		}
		if ((x / PATCH + y / PATCH) % 2 == 0) {
		    src[PATCHES][a] = 0;
		}
	    }
	}
	for (int s = 0; s < N_SOURCES; s++) {
	    srcBlock[s] = {src[s].data(), wl.sw, wl.sh, wl.sw * 4, 4, {0, 1, 2, 3}};
	}
	dst.assign((size_t) wl.w * wl.h * 4, 0);
	dstBlock = {dst.data(), wl.w, wl.h, wl.w * 4, 4, {0, 1, 2, 3}};
	dstSwapped = {dst.data(), wl.h, wl.w, wl.h * 4, 4, {0, 1, 2, 3}};
    }
};

/* One workload's buffers at a time: the largest sources take 768 MB. */
Buffers &
BuffersFor(const Workload &wl)
{
    // Google Benchmark may call a function several times while it settles the iteration count; the
    // cache spares those calls a rebuild. A returned reference is valid until a call with another
    // workload.
    static const Workload *current = nullptr;
    static std::unique_ptr<Buffers> buffers;
    if (current != &wl) {
	// The old buffers are freed first; otherwise they would stay allocated while the new ones are
	// built.
	buffers.reset();
	buffers.reset(new Buffers(wl));
	current = &wl;
    }
    return *buffers;
}

struct Case {
    const Workload *wl;
    Source source;
    PixgridBlend blend;
    double alpha;
    int orientation;
};

void
Area(benchmark::State &state, Case c)
{
    Buffers &b = BuffersFor(*c.wl);
    /* Orientation 6 turns the stored result: the upright size is swapped. */
    const bool swap = c.orientation >= 5;
    Tk_PhotoImageBlock *dst = swap ? &b.dstSwapped : &b.dstBlock;
    for (auto _ : state) {
	Pixgrid_AreaResample(&b.srcBlock[c.source], dst->width, dst->height, c.alpha,
		c.blend, c.orientation, dst);
	// These two calls make the compiler treat the output as read, so it cannot drop the repeated
	// writes.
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
    // The mask is widened before the first resize because pool workers inherit the mask of the
    // thread that starts them. The buffers are already built, so none of that work is timed.
    UseAllCpus();
    for (auto _ : state) {
	Pixgrid_AreaResampleThreads(&b.srcBlock[RANDOM], c.wl->w, c.wl->h, c.alpha,
		PIXGRID_BLEND_WEIGHTED, 1, &b.dstBlock, c.threads);
	benchmark::DoNotOptimize(b.dst.data());
	benchmark::ClobberMemory();
    }
    // Without this, one-thread benchmarks that run later would no longer be held to one core.
    UseOneCpu();
}

void
FloorThreads(benchmark::State &state, ThreadedCase c)
{
    Buffers &b = BuffersFor(*c.wl);
    ThreadedFloor(state, b.src[RANDOM].data(), b.src[RANDOM].size(), b.dst.data(),
	    b.dst.size(), c.threads);
}

void
Grid(benchmark::State &state, const Workload *wl)
{
    Buffers &b = BuffersFor(*wl);
    for (auto _ : state) {
	Pixgrid_Resample(&b.srcBlock[RANDOM], wl->w, wl->h, 1.0, &b.dstBlock);
	benchmark::DoNotOptimize(b.dst.data());
	benchmark::ClobberMemory();
    }
}

void
Floor(benchmark::State &state, const Workload *wl)
{
    Buffers &b = BuffersFor(*wl);
    // The copy needs its own buffer of the source's size: for 4000x3000->400x300 the source has
    // 48000000 bytes and the target only 480000.
    std::vector<unsigned char> copy(b.src[RANDOM].size());
    for (auto _ : state) {
	memcpy(copy.data(), b.src[RANDOM].data(), copy.size());
	benchmark::DoNotOptimize(copy.data());
	benchmark::ClobberMemory();
    }
    state.SetLabel("memcpy of source");
}


const char *const KINDS[] = {"grid", "weighted", "straight", "weighted-opaque",
	"weighted-half", "weighted-patches", "weighted-0.7", "weighted-orient6", "floor"};

void
PrintSummary(const RatioReporter &reporter)
{
    std::printf("\n%-22s", "workload (ms)");
    for (const char *kind : KINDS) {
	std::printf(" %9.9s", kind);
    }
    std::printf(" | %7s %7s %7s %7s %7s %7s %7s\n", "w/grid", "s/grid", "wo/grid", "wh/grid",
	    "wp/grid", "o6/w", "w/floor");
    for (const Workload &wl : WORKLOADS) {
	std::map<std::string, double> t;
	bool any = false;
	for (const char *kind : KINDS) {
	    t[kind] = reporter.Time(std::string(kind) + "/" + wl.name);
	    any = any || t[kind] >= 0.0;
	}
	if (!any) {
	    continue;
	}
	std::printf("%-22s", wl.name);
	for (const char *kind : KINDS) {
	    std::printf(" %9.3f", t[kind]);
	}
	auto ratio = [&](const char *a, const char *b) {
	    const double x = t[a], y = t[b];
	    std::printf(" %6.2fx", x < 0.0 || y <= 0.0 ? 0.0 : x / y);
	};
	std::printf(" |");
	ratio("weighted", "grid");
	ratio("straight", "grid");
	ratio("weighted-opaque", "grid");
	ratio("weighted-half", "grid");
	ratio("weighted-patches", "grid");
	ratio("weighted-orient6", "weighted");
	ratio("weighted", "floor");
	std::printf("\n");
    }
}

} // namespace

int
main(int argc, char **argv)
{
    /* One core for the one-thread runs; the threaded runs use all. */
    const std::vector<ThreadCount> counts = PinAndCountThreads();
    std::vector<std::string> names;

    for (const Workload &wl : WORKLOADS) {
	const std::string name = wl.name;
	auto add = [&](const char *kind, Case c) {
	    benchmark::RegisterBenchmark((std::string(kind) + "/" + name).c_str(), Area, c)
		    ->Unit(benchmark::kMillisecond);
	};
	benchmark::RegisterBenchmark(("grid/" + name).c_str(), Grid, &wl)
		->Unit(benchmark::kMillisecond);
	add("weighted", Case{&wl, RANDOM, PIXGRID_BLEND_WEIGHTED, 1.0, 1});
	add("straight", Case{&wl, RANDOM, PIXGRID_BLEND_STRAIGHT, 1.0, 1});
	add("weighted-opaque", Case{&wl, OPAQUE, PIXGRID_BLEND_WEIGHTED, 1.0, 1});
	add("weighted-half", Case{&wl, HALF_TRANSPARENT, PIXGRID_BLEND_WEIGHTED, 1.0, 1});
	add("weighted-patches", Case{&wl, PATCHES, PIXGRID_BLEND_WEIGHTED, 1.0, 1});
	add("weighted-0.7", Case{&wl, RANDOM, PIXGRID_BLEND_WEIGHTED, 0.7, 1});
	add("weighted-orient6", Case{&wl, RANDOM, PIXGRID_BLEND_WEIGHTED, 1.0, 6});
	benchmark::RegisterBenchmark(("floor/" + name).c_str(), Floor, &wl)
		->Unit(benchmark::kMillisecond);
	for (const ThreadCount &n : counts) {
	    const std::string at = "/" + n.name + "/" + name;
	    benchmark::RegisterBenchmark(("threads-weighted" + at).c_str(), Threaded,
		    ThreadedCase{&wl, 1.0, n.threads})->Unit(benchmark::kMillisecond)
		    ->UseRealTime();
	    benchmark::RegisterBenchmark(("threads-weighted-0.7" + at).c_str(), Threaded,
		    ThreadedCase{&wl, 0.7, n.threads})->Unit(benchmark::kMillisecond)
		    ->UseRealTime();
	    benchmark::RegisterBenchmark(("floor-threads" + at).c_str(), FloorThreads,
		    ThreadedCase{&wl, 1.0, n.threads})->Unit(benchmark::kMillisecond)
		    ->UseRealTime();
	}
	names.push_back(name);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    PrintThreadSummary(reporter, {"threads-weighted", "threads-weighted-0.7"}, names, counts);
    benchmark::Shutdown();
    return 0;
}
