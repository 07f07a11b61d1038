/*
 * threads_test.cpp --
 *
 *	The worker pool and the threaded entry points of both rules: every
 *	task run once, on no more threads than asked and on as many as
 *	asked; callers from several threads at once; shutdown at any time;
 *	threads that cannot be started; fork(); the default thread count; the
 *	bands' cut; and images large enough for the planner to share, on
 *	every path, equal to one thread's bytes.
 */

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "area_plan.h"
#include "area_resample.h"
#include "pool.h"
#include "resample.h"
#include "resample_plan.h"
#include "test_image.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PIXGRID_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PIXGRID_SANITIZED 1
#endif
#endif

namespace {

/* What the tasks of one call saw. */

struct Record {
    std::vector<std::atomic<int>> runs;	/* Times each task ran. */
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::chrono::microseconds hold{0};	/* How long each task takes. */

    explicit Record(int nTasks) : runs((size_t) nTasks)
    {
	for (auto &r : runs) {
	    r = 0;
	}
    }
};

void
CountTask(void *data, int task)
{
    Record *r = static_cast<Record *>(data);
    const int now = ++r->running;
    int most = r->mostRunning;
    while (now > most && !r->mostRunning.compare_exchange_weak(most, now)) {
    }
    r->runs[(size_t) task]++;
    if (r->hold.count() > 0) {
	std::this_thread::sleep_for(r->hold);
    }
    r->running--;
}

::testing::AssertionResult
EachRanOnce(const Record &r)
{
    for (size_t i = 0; i < r.runs.size(); i++) {
	if (r.runs[i] != 1) {
	    return ::testing::AssertionFailure() << "task " << i << " ran " << r.runs[i]
		    << " times";
	}
    }
    return ::testing::AssertionSuccess();
}

TEST(Pool, ShutdownWithNoPoolAndTwiceIsHarmless)
{
    Pixgrid_PoolShutdown();
    Pixgrid_PoolShutdown();
    EXPECT_EQ(Pixgrid_PoolThreads(), 0);
}

TEST(Pool, EveryTaskRunsOnceOnNoMoreThreadsThanAsked)
{
    struct Case {
	int nTasks, threads;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {5, 1}, {2, 2}, {3, 3}, {7, 3}, {7, 7},
	    {4, 9}, {100, 5}, {70, 200}, {9, 0}, {9, -3}};
    for (const Case &c : cases) {
	Record r(c.nTasks);
	r.hold = std::chrono::microseconds(300);
	Pixgrid_RunTasks(c.nTasks, c.threads, CountTask, &r);
	EXPECT_TRUE(EachRanOnce(r)) << c.nTasks << " tasks on " << c.threads;
	const int allowed = c.threads < 1 ? 1 : c.threads > PIXGRID_MAX_THREADS
		? PIXGRID_MAX_THREADS : c.threads;
	EXPECT_LE(r.mostRunning, allowed) << c.nTasks << " tasks on " << c.threads;
    }
    /* The pool never holds more workers than the most any call asked for. */
    EXPECT_LE(Pixgrid_PoolThreads(), PIXGRID_MAX_THREADS - 1);
}

/*
 * Tasks that each wait until all of them have started finish only if
 * that many threads run them at once.
 */

struct Meeting {
    int expected;
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
};

void
MeetTask(void *data, int)
{
    Meeting *m = static_cast<Meeting *>(data);
    m->arrived++;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m->arrived < m->expected && std::chrono::steady_clock::now() < until) {
	std::this_thread::yield();
    }
    if (m->arrived >= m->expected) {
	m->met++;
    }
}

TEST(Pool, AsManyThreadsAsAskedRunAtOnce)
{
    for (const int n : {2, 3, 7}) {
	Meeting m;
	m.expected = n;
	Pixgrid_RunTasks(n, n, MeetTask, &m);
	EXPECT_EQ(m.met, n) << n << " threads";
    }
}

TEST(Pool, OneThreadLeavesThePoolUntouched)
{
    Pixgrid_PoolShutdown();
    Record r(6);
    Pixgrid_RunTasks(6, 1, CountTask, &r);
    EXPECT_TRUE(EachRanOnce(r));
    EXPECT_EQ(r.mostRunning, 1);
    EXPECT_EQ(Pixgrid_PoolThreads(), 0);
}

/* Callers from several threads at once, and tasks that are calls too. */

void
NestedTask(void *data, int task)
{
    std::deque<Record> *records = static_cast<std::deque<Record> *>(data);
    Pixgrid_RunTasks(5, 4, CountTask, &(*records)[(size_t) task]);
}

TEST(Pool, ConcurrentAndNestedCallersAllFinish)
{
    const int nCallers = 6, rounds = 40;
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int c = 0; c < nCallers; c++) {
	callers.emplace_back([&failures, c]() {
	    for (int round = 0; round < rounds; round++) {
		const int nTasks = 1 + (c + round) % 9;
		Record r(nTasks);
		Pixgrid_RunTasks(nTasks, 2 + c % 4, CountTask, &r);
		if (!EachRanOnce(r)) {
		    failures++;
		}
	    }
	});
    }
    for (auto &t : callers) {
	t.join();
    }
    EXPECT_EQ(failures, 0);

    std::deque<Record> inner;
    for (int i = 0; i < 4; i++) {
	inner.emplace_back(5);
    }
    Pixgrid_RunTasks(4, 4, NestedTask, &inner);
    for (const Record &r : inner) {
	EXPECT_TRUE(EachRanOnce(r));
    }
}

TEST(Pool, ShutdownDuringACallLetsItFinishAndThePoolStartsAgain)
{
    Record r(40);
    r.hold = std::chrono::microseconds(2000);
    std::thread caller([&r]() { Pixgrid_RunTasks(40, 8, CountTask, &r); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Pixgrid_PoolShutdown();
    caller.join();
    EXPECT_TRUE(EachRanOnce(r));
    EXPECT_EQ(Pixgrid_PoolThreads(), 0);

    Meeting m;
    m.expected = 3;
    Pixgrid_RunTasks(3, 3, MeetTask, &m);
    EXPECT_EQ(m.met, 3);
    EXPECT_EQ(Pixgrid_PoolThreads(), 2);
    Pixgrid_PoolShutdown();
}

/*
 * Runs fn in a child process, which must exit 0 within the time; the
 * child's own failures are its exit status.
 */

template <typename Fn>
::testing::AssertionResult
InChild(Fn fn, int seconds)
{
    fflush(NULL);
    const pid_t pid = fork();
    if (pid < 0) {
	return ::testing::AssertionFailure() << "fork failed";
    }
    if (pid == 0) {
	alarm((unsigned) seconds);
	_exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
	return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "child "
	    << (WIFSIGNALED(status) ? "killed by signal " : "exited with ")
	    << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
}

TEST(Pool, AForkedChildStartsItsOwnWorkers)
{
#if defined(PIXGRID_SANITIZED) || defined(PIXGRID_TEST_EMULATED)
    GTEST_SKIP() << "fork of a threaded process under a sanitizer or an emulator";
#else
    Record r(4);
    Pixgrid_RunTasks(4, 4, CountTask, &r);
    ASSERT_EQ(Pixgrid_PoolThreads(), 3);
    EXPECT_TRUE(InChild([]() {
	if (Pixgrid_PoolThreads() != 0) {
	    return 2;
	}
	Meeting m;
	m.expected = 3;
	Pixgrid_RunTasks(3, 3, MeetTask, &m);
	Pixgrid_PoolShutdown();
	return m.met == 3 ? 0 : 3;
    }, 20));
    EXPECT_EQ(Pixgrid_PoolThreads(), 3);
#endif
}

/*
 * Where no thread can be started (the address space allows no worker's
 * stack), every task still runs, on the caller. A fresh process, since
 * the system keeps the stacks of ended threads to hand out again.
 */

#if !defined(PIXGRID_SANITIZED) && !defined(PIXGRID_TEST_EMULATED)
int
RunWithNoRoomForThreads()
{
    long pages = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f == NULL || fscanf(f, "%ld", &pages) != 1) {
	return 2;
    }
    fclose(f);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max
	    = (rlim_t) pages * (rlim_t) sysconf(_SC_PAGESIZE) + 256 * 1024;
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
	return 3;
    }
    static Record r(8);
    Pixgrid_RunTasks(8, 8, CountTask, &r);
    if (!EachRanOnce(r)) {
	return 4;
    }
    return Pixgrid_PoolThreads() == 0 ? 0 : 5;
}
#endif

TEST(PoolDeathTest, ThreadsThatCannotStartMeanFewerThreads)
{
#if defined(PIXGRID_SANITIZED) || defined(PIXGRID_TEST_EMULATED)
    GTEST_SKIP() << "a sanitizer's shadow memory or an emulator needs the address space";
#else
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(exit(RunWithNoRoomForThreads()), ::testing::ExitedWithCode(0), "");
#endif
}

/* The default follows the CPUs the thread may run on. */

int
DefaultOnCpus(const std::vector<int> &cpus)
{
    int result = -1;
    std::thread t([&]() {
	cpu_set_t set;
	CPU_ZERO(&set);
	for (int c : cpus) {
	    CPU_SET(c, &set);
	}
	if (sched_setaffinity(0, sizeof(set), &set) == 0) {
	    result = Pixgrid_DefaultThreads();
	}
    });
    t.join();
    return result;
}

TEST(Pool, TheDefaultIsTheCpusThisProcessMayUseAtMostSixteen)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; c++) {
	if (CPU_ISSET(c, &set)) {
	    allowed.push_back(c);
	}
    }
    const int n = Pixgrid_DefaultThreads();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, PIXGRID_MAX_DEFAULT_THREADS);
    EXPECT_EQ(DefaultOnCpus({allowed[0]}), 1);
    if (allowed.size() >= 2) {
	EXPECT_EQ(DefaultOnCpus({allowed[0], allowed.back()}), 2);
    }
    if (allowed.size() > PIXGRID_MAX_DEFAULT_THREADS) {
	EXPECT_EQ(n, PIXGRID_MAX_DEFAULT_THREADS);
    }
}

/*
 * Bands: in order, covering every row once, none empty, each within an
 * eighth of an even share, and cut on multiples of 16 rows where every
 * band has 128 rows or more.
 */

TEST(Bands, CoverEveryRowInOrderEvenlyOnWholeCacheLinesWhereTheyCan)
{
    for (int rows : {1, 2, 7, 15, 16, 17, 31, 33, 48, 100, 128, 255, 1000, 4001}) {
	for (int n = 1; n <= rows && n <= 70; n++) {
	    int expect = 0;
	    const double share = (double) rows / n;
	    for (int b = 0; b < n; b++) {
		int start = -1, end = -1;
		Pixgrid_BandRows(rows, n, b, &start, &end);
		ASSERT_EQ(start, expect) << rows << " rows, band " << b << " of " << n;
		ASSERT_GT(end, start) << rows << " rows, band " << b << " of " << n;
		ASSERT_LE(std::abs((end - start) - share), std::max(1.0, share / 8))
			<< rows << " rows, band " << b << " of " << n;
		if (rows >= 128 * n && b < n - 1) {
		    ASSERT_EQ(end % 16, 0) << rows << " rows, band " << b << " of " << n;
		}
		expect = end;
	    }
	    ASSERT_EQ(expect, rows) << rows << " rows in " << n;
	}
    }
}

TEST(Bands, TheWorkDecidesHowManyUpToTheThreadsAndRows)
{
    const double w = PIXGRID_BAND_WORK;
    EXPECT_EQ(Pixgrid_BandCount(100.0, 1000, 8), 1);
    EXPECT_EQ(Pixgrid_BandCount(w * 1.9, 1000, 8), 1);
    EXPECT_EQ(Pixgrid_BandCount(w * 2.0, 1000, 8), 2);
    EXPECT_EQ(Pixgrid_BandCount(w * 5.5, 1000, 8), 5);
    EXPECT_EQ(Pixgrid_BandCount(w * 100.0, 1000, 8), 8);
    EXPECT_EQ(Pixgrid_BandCount(w * 100.0, 3, 8), 3);
    EXPECT_EQ(Pixgrid_BandCount(w * 100.0, 1000, 1), 1);
    EXPECT_EQ(Pixgrid_BandCount(w * 1000.0, 1000, 500), PIXGRID_MAX_THREADS);
}

/*
 * Images large enough that the planner shares them, one case per path of
 * each rule: the threaded entry points give one thread's bytes for thread
 * counts from 2 to more than the bands the work repays.
 */

struct LargeCase {
    int sw, sh, w, h;
    int pixelSize;
};

std::ostream &
operator<<(std::ostream &os, const LargeCase &c)
{
    return os << c.sw << "x" << c.sh << "->" << c.w << "x" << c.h << " (" << c.pixelSize
	    << " bytes a pixel)";
}

TestImage
LargeSource(const LargeCase &c)
{
    Layout layout;
    layout.pixelSize = c.pixelSize;
    layout.padding = 12;
    TestImage src(c.sw, c.sh, layout);
    std::mt19937 rng((unsigned) (c.sw * 31 + c.sh * 7 + c.w + c.h));
    src.Randomize(rng);
    return src;
}

/*
 * Thread counts, and orientations of the area rule. The sanitizers and
 * an emulator run these five to twenty times slower, and a fault of the
 * bands shows in any of them: there fewer.
 */

#if defined(PIXGRID_SANITIZED) || defined(PIXGRID_TEST_EMULATED)
#define PIXGRID_TEST_FACTORS 1
const std::vector<int> LARGE_THREADS = {3, 16};
const std::vector<int> LARGE_ORIENTATIONS = {1, 6};
#else
#define PIXGRID_TEST_FACTORS 2
const std::vector<int> LARGE_THREADS = {2, 3, 7, 16};
const std::vector<int> LARGE_ORIENTATIONS = {1, 2, 3, 4, 5, 6, 7, 8};
#endif

class LargeGrid : public ::testing::TestWithParam<std::pair<LargeCase, PixgridPath>> {};

TEST_P(LargeGrid, ThreadsGiveOneThreadsBytes)
{
    const LargeCase &c = GetParam().first;
    const TestImage src = LargeSource(c);
    TestImage one(c.w, c.h);
    PixgridPlan plan;
    Pixgrid_PlanResample(&src.block, c.w, c.h, &one.block, &plan);
    ASSERT_EQ(plan.path, GetParam().second) << c;
    const double work = (double) c.sw * c.sh + (double) c.w * c.h;
    ASSERT_GE(Pixgrid_BandCount(work, c.h, 16), 3) << c;
    for (const double factor : {1.0, 0.8}) {
	if (PIXGRID_TEST_FACTORS == 1 && factor != 1.0) {
	    continue;
	}
	Pixgrid_Resample(&src.block, c.w, c.h, factor, &one.block);
	for (const int threads : LARGE_THREADS) {
	    TestImage got(c.w, c.h);
	    Pixgrid_ResampleThreads(&src.block, c.w, c.h, factor, &got.block, threads);
	    ASSERT_EQ(got.bytes, one.bytes) << c << " factor " << factor << " on " << threads
		    << " threads";
	}
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LargeGrid, ::testing::Values(
    std::make_pair(LargeCase{1200, 1000, 1100, 900, 4}, PIXGRID_PATH_SMALL_BOX),
    std::make_pair(LargeCase{1600, 1200, 800, 600, 4}, PIXGRID_PATH_SMALL_BOX),
    std::make_pair(LargeCase{600, 450, 1900, 1500, 4}, PIXGRID_PATH_SMALL_BOX),
    std::make_pair(LargeCase{2000, 1500, 400, 300, 4}, PIXGRID_PATH_MEDIUM_BOX),
    std::make_pair(LargeCase{3000, 2000, 100, 80, 4}, PIXGRID_PATH_PREFIX_SUM),
    std::make_pair(LargeCase{1500, 1300, 500, 400, 3}, PIXGRID_PATH_PLAIN)
));

struct LargeAreaCase {
    LargeCase size;
    PixgridAreaPath path;
};

class LargeArea : public ::testing::TestWithParam<LargeAreaCase> {};

TEST_P(LargeArea, ThreadsGiveOneThreadsBytesInEveryOrientation)
{
    const LargeCase &c = GetParam().size;
    const TestImage src = LargeSource(c);
    for (const int o : LARGE_ORIENTATIONS) {
	/* The upright size whose stored size is c.w x c.h. */
	const int w = o >= 5 ? c.h : c.w, h = o >= 5 ? c.w : c.h;
	ASSERT_EQ(Pixgrid_PlanArea(&src.block, w, h, o, PIXGRID_BLEND_WEIGHTED), GetParam().path) << c;
	const double work = (double) c.sw * c.sh + (double) c.w * c.h;
	ASSERT_GE(Pixgrid_BandCount(work, c.h, 16), 3) << c;
	const PixgridBlend blend = o % 2 ? PIXGRID_BLEND_WEIGHTED : PIXGRID_BLEND_STRAIGHT;
	const double factor = o % 3 ? 1.0 : 0.7;
	TestImage one(w, h);
	Pixgrid_AreaResample(&src.block, w, h, factor, blend, o, &one.block);
	for (const int threads : LARGE_THREADS) {
	    TestImage got(w, h);
	    Pixgrid_AreaResampleThreads(&src.block, w, h, factor, blend, o, &got.block,
		    threads);
	    ASSERT_EQ(got.bytes, one.bytes) << c << " orientation " << o << " on "
		    << threads << " threads";
	}
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LargeArea, ::testing::Values(
    LargeAreaCase{{1100, 900, 1100, 900, 4}, PIXGRID_AREA_PATH_COPY},
    LargeAreaCase{{400, 300, 1600, 1200, 4}, PIXGRID_AREA_PATH_REPEAT},
    LargeAreaCase{{1600, 1200, 800, 600, 4}, PIXGRID_AREA_PATH_HALVE},
    LargeAreaCase{{800, 600, 1840, 1380, 4}, PIXGRID_AREA_PATH_TWO_TAP},
    LargeAreaCase{{1500, 1200, 1000, 800, 4}, PIXGRID_AREA_PATH_TWO_TAP},
    LargeAreaCase{{2000, 1500, 400, 300, 4}, PIXGRID_AREA_PATH_COLUMNS},
    LargeAreaCase{{1200, 1000, 1000, 700, 4}, PIXGRID_AREA_PATH_COLUMNS},
    LargeAreaCase{{1350, 700, 500, 1000, 4}, PIXGRID_AREA_PATH_FAST},
    LargeAreaCase{{1500, 1300, 500, 400, 3}, PIXGRID_AREA_PATH_PLAIN}
));

/* Small images stay on the calling thread: the pool is not even made. */

TEST(Planner, SmallImagesLeaveThePoolUntouched)
{
    Pixgrid_PoolShutdown();
    const LargeCase c = {300, 200, 150, 100, 4};
    const TestImage src = LargeSource(c);
    TestImage one(c.w, c.h), got(c.w, c.h);
    Pixgrid_Resample(&src.block, c.w, c.h, 1.0, &one.block);
    Pixgrid_ResampleThreads(&src.block, c.w, c.h, 1.0, &got.block, 16);
    EXPECT_EQ(got.bytes, one.bytes);
    Pixgrid_AreaResampleThreads(&src.block, c.w, c.h, 1.0, PIXGRID_BLEND_WEIGHTED, 6,
	    &got.block, 16);
    EXPECT_EQ(Pixgrid_PoolThreads(), 0);
}

} // namespace
