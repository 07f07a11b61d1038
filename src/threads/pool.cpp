/*
 * pool.cpp --
 *
 *	The worker pool. Its state is plain static data behind one mutex;
 *	workers are started when a call first needs them and wait on a
 *	condition variable for the next call's tasks. A call hands its tasks
 *	out one at a time under the mutex, takes them itself as well, and
 *	waits until every task has finished, so no task outlives its call
 *	and the call's data may live on the caller's stack.
 *
 *	One call uses the pool at a time. A call that finds it busy (another
 *	interpreter's thread resizing, or a task that itself resizes) runs
 *	its tasks on its own thread rather than wait: its time then never
 *	depends on another call's, and no call can wait for itself.
 *
 *	A worker that cannot be started leaves the call with fewer threads;
 *	the caller runs whatever no worker takes. After fork() the child has
 *	no workers, and its pool starts them afresh when it needs them.
 */

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <unistd.h>

#include "pool.h"

namespace {

/*
 * Workers need room for a band's 64 KiB of workspace and the frames
 * around it, several times over under the sanitizers; the system's
 * default (often 8 MiB) would only reserve address space.
 */

const size_t WORKER_STACK_BYTES = 1024 * 1024;

/* What one call shares with the workers that help it. */

struct Batch {
    PixgridTaskProc *fn;
    void *data;
    int nTasks;
    int next;				/* The first task not yet taken. */
    int finished;			/* Tasks done. */
    int helpers;			/* Workers that took a task. */
    int maxHelpers;			/* The threads allowed, less the caller. */
};

/*
 * The pool, all of it behind the mutex. Each worker belongs to a
 * generation; a shutdown or a fork starts a new one, and the workers of
 * an older generation leave.
 */

pthread_once_t poolOnce = PTHREAD_ONCE_INIT;
pthread_mutex_t poolMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t workCond = PTHREAD_COND_INITIALIZER;	/* Tasks or leave. */
pthread_cond_t doneCond = PTHREAD_COND_INITIALIZER;	/* A batch finished. */
pthread_t workers[PIXGRID_MAX_THREADS - 1];
int nWorkers;
uintptr_t generation;
Batch *current;				/* The running call's, or NULL. */

/*
 * fork(): the mutex is held across it, so that the child's copy is in a
 * known state; the child has none of the workers, so it forgets them
 * (their stacks and handles are gone with them) and any call they
 * served, and makes its conditions anew.
 */

void
BeforeFork(void)
{
    pthread_mutex_lock(&poolMutex);
}

void
AfterForkParent(void)
{
    pthread_mutex_unlock(&poolMutex);
}

void
AfterForkChild(void)
{
    nWorkers = 0;
    generation++;
    current = NULL;
    pthread_cond_init(&workCond, NULL);
    pthread_cond_init(&doneCond, NULL);
    pthread_mutex_unlock(&poolMutex);
}

void
InitPool(void)
{
    pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild);
}

/*
 * Takes and runs the batch's tasks while there are any. Called and left
 * with the mutex held.
 */

void
RunTakenTasks(
    Batch *batchPtr)
{
    while (batchPtr->next < batchPtr->nTasks) {
	const int task = batchPtr->next++;
	pthread_mutex_unlock(&poolMutex);
	batchPtr->fn(batchPtr->data, task);
	pthread_mutex_lock(&poolMutex);
	if (++batchPtr->finished == batchPtr->nTasks) {
	    pthread_cond_signal(&doneCond);
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * WorkerMain --
 *
 *	A worker: waits for a call with tasks left and room for a helper,
 *	runs tasks of it, until its generation ends.
 *
 * Results:
 *	NULL.
 *
 * Side effects:
 *	Runs tasks of the calls it joins.
 *
 *----------------------------------------------------------------------
 */

void *
WorkerMain(
    void *arg)				/* Its generation. */
{
    const uintptr_t mine = (uintptr_t) arg;
    pthread_mutex_lock(&poolMutex);
    while (generation == mine) {
	Batch *batchPtr = current;
	if (batchPtr != NULL && batchPtr->next < batchPtr->nTasks
		&& batchPtr->helpers < batchPtr->maxHelpers) {
	    batchPtr->helpers++;
	    RunTakenTasks(batchPtr);
	    continue;
	}
	pthread_cond_wait(&workCond, &poolMutex);
    }
    pthread_mutex_unlock(&poolMutex);
    return NULL;
}

/*
 * Starts workers until there are `wanted`, or one cannot be started.
 * Called with the mutex held. Workers block every signal, which are the
 * interpreter's threads' to handle.
 */

void
StartWorkers(
    int wanted)
{
    if (nWorkers >= wanted) {
	return;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
	return;
    }
    pthread_attr_setstacksize(&attr, WORKER_STACK_BYTES);
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    while (nWorkers < wanted) {
	if (pthread_create(&workers[nWorkers], &attr, WorkerMain,
		(void *) generation) != 0) {
	    break;
	}
	nWorkers++;
    }
    pthread_sigmask(SIG_SETMASK, &saved, NULL);
    pthread_attr_destroy(&attr);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_DefaultThreads --
 *
 *	The threads a call uses when nobody says otherwise: the cores this
 *	process may run on.
 *
 * Results:
 *	The number of CPUs in the calling thread's affinity mask (or online,
 *	where the mask cannot be read), between 1 and
 *	PIXGRID_MAX_DEFAULT_THREADS.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_DefaultThreads(void)
{
    long n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
	n = CPU_COUNT(&set);
    } else {
	n = sysconf(_SC_NPROCESSORS_ONLN);
    }
    if (n < 1) {
	return 1;
    }
    return n > PIXGRID_MAX_DEFAULT_THREADS ? PIXGRID_MAX_DEFAULT_THREADS : (int) n;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_RunTasks --
 *
 *	Runs fn(data, task) for every task from 0 to nTasks - 1, on at most
 *	`threads` threads at once, the caller's among them, and returns
 *	when all have finished. With one thread or one task, or while
 *	another call has the pool, the caller runs them all in order and the
 *	pool is not touched.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Whatever the tasks do; makes the pool or starts workers when this
 *	call needs more than it has.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_RunTasks(
    int nTasks,				/* Tasks to run, >= 0. */
    int threads,			/* The most threads to use. */
    PixgridTaskProc *fn,		/* Runs one task. */
    void *data)				/* Passed to fn. */
{
    if (threads > PIXGRID_MAX_THREADS) {
	threads = PIXGRID_MAX_THREADS;
    }
    if (threads > nTasks) {
	threads = nTasks;
    }
    bool alone = threads <= 1;
    if (!alone) {
	pthread_once(&poolOnce, InitPool);
	pthread_mutex_lock(&poolMutex);
	alone = current != NULL;
    }
    if (alone) {
	if (threads > 1) {
	    pthread_mutex_unlock(&poolMutex);
	}
	for (int task = 0; task < nTasks; task++) {
	    fn(data, task);
	}
	return;
    }

    Batch batch;
    batch.fn = fn;
    batch.data = data;
    batch.nTasks = nTasks;
    batch.next = 0;
    batch.finished = 0;
    batch.helpers = 0;
    batch.maxHelpers = threads - 1;
    StartWorkers(threads - 1);
    current = &batch;
    for (int i = 0; i < threads - 1 && i < nWorkers; i++) {
	pthread_cond_signal(&workCond);
    }
    RunTakenTasks(&batch);
    while (batch.finished < batch.nTasks) {
	pthread_cond_wait(&doneCond, &poolMutex);
    }
    current = NULL;
    pthread_mutex_unlock(&poolMutex);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_PoolShutdown --
 *
 *	Ends the pool's workers and waits for them. A call running then
 *	still finishes: its caller runs the tasks no worker took. The pool
 *	starts workers again if a later call needs them.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Joins every worker. Safe with no pool, and when called again.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_PoolShutdown(void)
{
    pthread_t leaving[PIXGRID_MAX_THREADS - 1];
    pthread_mutex_lock(&poolMutex);
    const int n = nWorkers;
    for (int i = 0; i < n; i++) {
	leaving[i] = workers[i];
    }
    nWorkers = 0;
    generation++;
    pthread_cond_broadcast(&workCond);
    pthread_mutex_unlock(&poolMutex);
    for (int i = 0; i < n; i++) {
	pthread_join(leaving[i], NULL);
    }
}

/* The workers the pool holds now. */

int
Pixgrid_PoolThreads(void)
{
    pthread_mutex_lock(&poolMutex);
    const int n = nWorkers;
    pthread_mutex_unlock(&poolMutex);
    return n;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_BandCount --
 *
 *	How many bands a call's work is cut into.
 *
 * Results:
 *	min(threads, rows, work / PIXGRID_BAND_WORK), at least 1.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_BandCount(
    double work,			/* Source pixels read + target written. */
    int rows,				/* Rows to cut, > 0. */
    int threads)			/* The most threads allowed. */
{
    int n = threads < rows ? threads : rows;
    if (n > PIXGRID_MAX_THREADS) {
	n = PIXGRID_MAX_THREADS;
    }
    const double byWork = work / (double) PIXGRID_BAND_WORK;
    if (byWork < (double) n) {
	n = (int) byWork;
    }
    return n < 1 ? 1 : n;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_BandRows --
 *
 *	The rows of one band: the rows cut as evenly as they go, on
 *	multiples of 16 where every band still gets some, so that bands
 *	whose stored rows become upright columns (orientations 5 to 8)
 *	write whole 64-byte lines of the target and share none.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Sets *startPtr and *endPtr; the bands 0 .. nBands - 1 cover
 *	[0, rows) in order, none of them empty when nBands <= rows.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_BandRows(
    int rows,				/* Rows of the whole call. */
    int nBands,				/* Bands, 1 .. rows. */
    int band,				/* This band, 0 .. nBands - 1. */
    int *startPtr,			/* Receives its first row. */
    int *endPtr)			/* Receives the row after its last. */
{
    const long unit = (long) rows >= 16L * nBands ? 16 : 1;
    const long units = (rows + unit - 1) / unit;
    const long start = units * band / nBands * unit;
    const long end = band == nBands - 1 ? rows : units * (band + 1) / nBands * unit;
    *startPtr = (int) start;
    *endPtr = (int) (end < rows ? end : rows);
}
