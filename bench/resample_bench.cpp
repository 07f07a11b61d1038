/*
 * resample_bench.cpp --
 *
 *	Times the resampler beside the plain reference and beside the floor
 *	of its memory traffic: a memcpy of the source bytes for shrinking and
 *	same size, a memset of the target bytes for enlarging. Everything
 *	runs in one process on one core, so ratios are free of machine noise.
 */

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "reference_resample.h"
#include "resample.h"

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
    {"2000x1500->640x480 rgb", 2000, 1500, 640, 480, 3},
};

struct Buffers {
    std::vector<unsigned char> src, dst, copy;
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

std::map<const Workload *, Buffers *> buffers;

Buffers &
BuffersFor(const Workload &wl)
{
    Buffers *&b = buffers[&wl];
    if (b == nullptr) {
	b = new Buffers(wl);
    }
    return *b;
}

void
Fast(benchmark::State &state, const Workload *wl)
{
    Buffers &b = BuffersFor(*wl);
    for (auto _ : state) {
	Pixgrid_Resample(&b.srcBlock, wl->w, wl->h, 1.0, &b.dstBlock);
	benchmark::DoNotOptimize(b.dst.data());
	benchmark::ClobberMemory();
    }
}

void
Reference(benchmark::State &state, const Workload *wl)
{
    Buffers &b = BuffersFor(*wl);
    for (auto _ : state) {
	ReferenceResample(&b.srcBlock, wl->w, wl->h, 1.0, &b.dstBlock);
	benchmark::DoNotOptimize(b.dst.data());
	benchmark::ClobberMemory();
    }
}

void
Floor(benchmark::State &state, const Workload *wl)
{
    Buffers &b = BuffersFor(*wl);
    const bool enlarging = (long) wl->w * wl->h > (long) wl->sw * wl->sh;
    if (!enlarging) {
	b.copy.resize(b.src.size());
    }
    for (auto _ : state) {
	if (enlarging) {
	    memset(b.dst.data(), (int) state.iterations() & 0xFF, b.dst.size());
	    benchmark::DoNotOptimize(b.dst.data());
	} else {
	    memcpy(b.copy.data(), b.src.data(), b.src.size());
	    benchmark::DoNotOptimize(b.copy.data());
	}
	benchmark::ClobberMemory();
    }
    state.SetLabel(enlarging ? "memset of target" : "memcpy of source");
}

/* Keeps each run's time to print the ratios after the console report. */
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;

    void ReportRuns(const std::vector<Run> &runs) override
    {
	for (const Run &run : runs) {
	    seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
	}
	ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int
main(int argc, char **argv)
{
    /* One core, so the figures of all three compare. */
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof(one), &one);

    for (const Workload &wl : WORKLOADS) {
	benchmark::RegisterBenchmark((std::string("fast/") + wl.name).c_str(), Fast, &wl)
		->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark((std::string("reference/") + wl.name).c_str(),
		Reference, &wl)->Unit(benchmark::kMillisecond)->Iterations(3);
	benchmark::RegisterBenchmark((std::string("floor/") + wl.name).c_str(), Floor, &wl)
		->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-26s %12s %14s %16s\n", "workload", "fast (ms)",
	    "reference / fast", "fast / floor");
    for (const Workload &wl : WORKLOADS) {
	auto fast = reporter.seconds.find(std::string("fast/") + wl.name);
	auto ref = reporter.seconds.find(std::string("reference/") + wl.name + "/iterations:3");
	auto floor = reporter.seconds.find(std::string("floor/") + wl.name);
	if (fast == reporter.seconds.end() || ref == reporter.seconds.end()
		|| floor == reporter.seconds.end()) {
	    continue;
	}
	std::printf("%-26s %12.3f %14.1fx %15.2fx\n", wl.name, fast->second,
		ref->second / fast->second, fast->second / floor->second);
    }
    benchmark::Shutdown();
    return 0;
}
