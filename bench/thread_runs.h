/*
 * thread_runs.h --
 *
 *	What the benches share for their threaded runs: the CPUs the process
 *	may use (saved before main pins itself to one core for the
 *	one-thread runs, and given back to the threaded ones, whose pool
 *	workers take the mask of the thread that starts them), the thread
 *	counts, a threaded memory floor, and the summary of both.
 *
 *	Names: "<kind>/<count>/<workload>" for a rule's run at a thread
 *	count ("1", "2", "4", "8" or "default"), and
 *	"floor-threads/<count>/<workload>" for the floor: each of <count>
 *	threads reads its share of the source once and writes its share of
 *	the target once, the least traffic any resize has.
 */

#ifndef PIXGRID_THREAD_RUNS_H
#define PIXGRID_THREAD_RUNS_H

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pool.h"
#include "ratio_reporter.h"

struct ThreadCount {
    std::string name;
    int threads;
};

/* The CPUs of the process, as it started, and the one of the one-thread runs. */

inline cpu_set_t &
AllCpus()
{
    static cpu_set_t set;
    return set;
}

inline cpu_set_t &
OneCpu()
{
    static cpu_set_t set;
    return set;
}

/*
 * Saves the process's CPUs, then pins the calling thread to the one it
 * runs on. Returns the thread counts of the threaded runs, the default
 * among them (as the process could use before the pinning).
 */

inline std::vector<ThreadCount>
PinAndCountThreads()
{
    sched_getaffinity(0, sizeof(AllCpus()), &AllCpus());
    const int defaultThreads = Pixgrid_DefaultThreads();
    CPU_ZERO(&OneCpu());
    CPU_SET(sched_getcpu(), &OneCpu());
    sched_setaffinity(0, sizeof(OneCpu()), &OneCpu());
    return {{"1", 1}, {"2", 2}, {"4", 4}, {"8", 8}, {"default", defaultThreads}};
}

/* For a threaded run: every CPU the process started with; after it, one. */

inline void
UseAllCpus()
{
    sched_setaffinity(0, sizeof(AllCpus()), &AllCpus());
}

inline void
UseOneCpu()
{
    sched_setaffinity(0, sizeof(OneCpu()), &OneCpu());
}

struct FloorJob {
    const unsigned char *src;
    size_t srcBytes;
    unsigned char *dst;
    size_t dstBytes;
    int parts;
    int fill;
    uint64_t sums[8 * PIXGRID_MAX_THREADS];	/* A cache line each. */
};

inline void
FloorPart(
    void *data,
    int part)
{
    FloorJob *job = static_cast<FloorJob *>(data);
    const size_t words = job->srcBytes / 8;
    const size_t lo = words * (size_t) part / (size_t) job->parts;
    const size_t hi = words * (size_t) (part + 1) / (size_t) job->parts;
    uint64_t sum = 0;
    for (size_t i = lo; i < hi; i++) {
	uint64_t w;
	std::memcpy(&w, job->src + 8 * i, 8);
	sum += w;
    }
    job->sums[8 * part] = sum;
    const size_t dlo = job->dstBytes * (size_t) part / (size_t) job->parts;
    const size_t dhi = job->dstBytes * (size_t) (part + 1) / (size_t) job->parts;
    std::memset(job->dst + dlo, job->fill, dhi - dlo);
}

inline void
ThreadedFloor(
    benchmark::State &state,
    const unsigned char *src, size_t srcBytes,
    unsigned char *dst, size_t dstBytes,
    int threads)
{
    UseAllCpus();
    FloorJob job;
    job.src = src;
    job.srcBytes = srcBytes;
    job.dst = dst;
    job.dstBytes = dstBytes;
    job.parts = threads;
    for (auto _ : state) {
	job.fill = (int) (state.iterations() & 0xFF);
	Pixgrid_RunTasks(threads, threads, FloorPart, &job);
	benchmark::DoNotOptimize(job.sums);
	benchmark::ClobberMemory();
    }
    state.SetLabel("source read once, target written once");
    UseOneCpu();
}

/*
 * For each kind and workload: the time at each thread count, the speed-up
 * over one thread, the best floor over the counts, and the rule's best
 * time and its default-count time over that floor.
 */

inline void
PrintThreadSummary(
    const RatioReporter &reporter,
    const std::vector<std::string> &kinds,
    const std::vector<std::string> &workloads,
    const std::vector<ThreadCount> &counts)
{
    for (const std::string &kind : kinds) {
	std::printf("\n%s (ms at each thread count; default is %d)\n", kind.c_str(),
		counts.back().threads);
	std::printf("%-24s", "workload");
	for (const ThreadCount &c : counts) {
	    std::printf(" %8s", c.name.c_str());
	}
	std::printf(" |");
	for (size_t i = 1; i < counts.size(); i++) {
	    std::printf(" %6s", ("x" + counts[i].name).substr(0, 6).c_str());
	}
	std::printf(" | %8s %7s %7s\n", "floor", "best/fl", "dflt/fl");
	for (const std::string &wl : workloads) {
	    std::vector<double> t;
	    double best = -1.0, floor = -1.0;
	    for (const ThreadCount &c : counts) {
		t.push_back(reporter.Time(kind + "/" + c.name + "/" + wl));
		if (t.back() >= 0.0 && (best < 0.0 || t.back() < best)) {
		    best = t.back();
		}
		const double f = reporter.Time("floor-threads/" + c.name + "/" + wl);
		if (f >= 0.0 && (floor < 0.0 || f < floor)) {
		    floor = f;
		}
	    }
	    if (best < 0.0) {
		continue;
	    }
	    std::printf("%-24s", wl.c_str());
	    for (double v : t) {
		std::printf(" %8.3f", v);
	    }
	    std::printf(" |");
	    for (size_t i = 1; i < t.size(); i++) {
		std::printf(" %5.2fx", t[0] > 0.0 && t[i] > 0.0 ? t[0] / t[i] : 0.0);
	    }
	    if (floor > 0.0) {
		std::printf(" | %8.3f %6.2fx %6.2fx\n", floor, best / floor, t.back() / floor);
	    } else {
		std::printf(" | %8s\n", "-");
	    }
	}
    }
    std::printf("x<n>: the time at one thread over the time at n; floor: the best over "
	    "the counts\nof each thread reading its share of the source once and writing "
	    "its share\nof the target once\n");
}

#endif /* PIXGRID_THREAD_RUNS_H */
