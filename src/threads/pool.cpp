/*
 * pool.cpp --
 *
 *	The worker pool. Its state is plain static data behind one mutex;
 *	workers are started when a call first needs them, and each waits on
 *	a condition variable of its own until a call wants it. A call hands
 *	its tasks out one at a time under the mutex, takes them itself as
 *	well, and waits until every task has finished, so no task outlives
 *	its call and the call's data may live on the caller's stack.
 *
 *	One call uses the pool at a time. A call that finds it busy (another
 *	interpreter's thread resizing, or a task that itself resizes) runs
 *	its tasks on its own thread rather than wait: its time then never
 *	depends on another call's, and no call can wait for itself. Two
 *	interpreters resizing at once thus share the cores between them
 *	without either waiting for the other.
 *
 *	A worker that cannot be started leaves the call with fewer threads;
 *	the caller runs whatever no worker takes. After fork() the child has
 *	no workers, and its pool starts them afresh when it needs them.
 */

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "pool.h"

namespace {

/*
 * Workers need room for a band's 64 KiB of workspace and the frames
 * around it, several times over under the sanitizers; the system's
 * default (often 8 MiB) would only reserve address space.
 */

const size_t WORKER_STACK_BYTES = 1024 * 1024;

/*
 * What one call shares with the workers that help it. Task k is first
 * offered to worker k - 1 (task 0 to the caller), so that a call that is
 * made again with the same bands gives each thread the rows it had, whose
 * source and target may still be in its core's cache; a task its thread
 * has not taken goes to whichever thread asks next.
 */

struct Batch {
    PixgridTaskProc *fn;
    void *data;
    int nTasks;
    int next;				/* Where the search for a task starts. */
    int finished;			/* Tasks done. */
    int maxHelpers;			/* The threads allowed, less the caller. */
    unsigned long serial;		/* Tells one call from the next. */
    unsigned char taken[PIXGRID_MAX_THREADS];	/* Of the first tasks. */
};

/* A worker, woken on a condition of its own. */

struct Worker {
    pthread_t thread;
    pthread_cond_t wake;
};

/*
 * The pool, all of it behind the mutex. Each worker belongs to a
 * generation; a shutdown or a fork starts a new one, and the workers of
 * an older generation leave. While a shutdown waits for them, calls run
 * on their callers, so that no worker's place is taken before it left.
 */

pthread_once_t poolOnce = PTHREAD_ONCE_INIT;
pthread_mutex_t poolMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t doneCond = PTHREAD_COND_INITIALIZER;	/* A batch finished. */
Worker workers[PIXGRID_MAX_THREADS - 1];
int nWorkers;
int shutdowns;				/* Shutdowns waiting for workers. */
uintptr_t generation;
unsigned long batches;			/* Calls that used the pool. */
Batch *current;				/* The running call's, or NULL. */

/*
 * fork(): the mutex is held across it, so that the child's copy is in a
 * known state; the child has none of the workers, so it forgets them
 * (their stacks and handles are gone with them) and any call they
 * served, and makes its condition anew (each worker's is made when it
 * starts).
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
    shutdowns = 0;
    generation++;
    current = NULL;
    pthread_cond_init(&doneCond, NULL);
    pthread_mutex_unlock(&poolMutex);
}

void
InitPool(void)
{
    pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild);
}

/* Takes the preferred task if it is free, else the next free one; -1 if none. */

int
TakeTask(
    Batch *batchPtr,
    int preferred)
{
    if (preferred >= 0 && preferred < batchPtr->nTasks && preferred < PIXGRID_MAX_THREADS
	    && !batchPtr->taken[preferred]) {
	batchPtr->taken[preferred] = 1;
	return preferred;
    }
    while (batchPtr->next < batchPtr->nTasks) {
	const int task = batchPtr->next++;
	if (task < PIXGRID_MAX_THREADS) {
	    if (batchPtr->taken[task]) {
		continue;
	    }
	    batchPtr->taken[task] = 1;
	}
	return task;
    }
    return -1;
}

/*
 * Takes and runs the batch's tasks while there are any, the preferred
 * one first. Called and left with the mutex held.
 */

void
RunTakenTasks(
    Batch *batchPtr,
    int preferred)
{
    for (int task = TakeTask(batchPtr, preferred); task >= 0;
	    task = TakeTask(batchPtr, -1)) {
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
 *	A worker: waits until a call wants it, runs tasks of the call, and
 *	waits again, until its generation ends.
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
    void *arg)				/* Its generation and index. */
{
    const uintptr_t mine = (uintptr_t) arg / PIXGRID_MAX_THREADS;
    const int index = (int) ((uintptr_t) arg % PIXGRID_MAX_THREADS);
    unsigned long served = 0;		/* The last call it joined. */
    pthread_mutex_lock(&poolMutex);
    while (generation == mine) {
	Batch *batchPtr = current;
	if (batchPtr != NULL && batchPtr->serial != served && index < batchPtr->maxHelpers) {
	    served = batchPtr->serial;
	    RunTakenTasks(batchPtr, index + 1);
	    continue;
	}
	pthread_cond_wait(&workers[index].wake, &poolMutex);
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
	Worker &w = workers[nWorkers];
	if (pthread_cond_init(&w.wake, NULL) != 0) {
	    break;
	}
	const uintptr_t arg = generation * PIXGRID_MAX_THREADS + (uintptr_t) nWorkers;
	if (pthread_create(&w.thread, &attr, WorkerMain, (void *) arg) != 0) {
	    pthread_cond_destroy(&w.wake);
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
	alone = current != NULL || shutdowns > 0;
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
    batch.maxHelpers = threads - 1;
    batch.serial = ++batches;
    memset(batch.taken, 0, sizeof(batch.taken));
    StartWorkers(threads - 1);
    current = &batch;
    for (int i = 0; i < threads - 1 && i < nWorkers; i++) {
	pthread_cond_signal(&workers[i].wake);
    }
    RunTakenTasks(&batch, 0);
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
    generation++;
    for (int i = 0; i < n; i++) {
	leaving[i] = workers[i].thread;
	pthread_cond_signal(&workers[i].wake);
    }
    nWorkers = 0;
    shutdowns++;
    pthread_mutex_unlock(&poolMutex);
    for (int i = 0; i < n; i++) {
	pthread_join(leaving[i], NULL);
    }
    pthread_mutex_lock(&poolMutex);
    for (int i = 0; i < n; i++) {
	pthread_cond_destroy(&workers[i].wake);
    }
    shutdowns--;
    pthread_mutex_unlock(&poolMutex);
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

/* The bands of one call (pool.h). */

int
Pixgrid_CallBands(
    int asked,				/* A forced count, or 0: by the work. */
    double sourcePixels,		/* Read by the call. */
    double targetPixels,		/* Written by the call. */
    int rows,				/* Rows to cut, > 0. */
    int threads)			/* The most threads allowed. */
{
    if (asked <= 0) {
	return threads > 1 ? Pixgrid_BandCount(sourcePixels + targetPixels, rows, threads) : 1;
    }
    return asked < rows ? asked : rows;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_BandRows --
 *
 *	The rows of one band: the rows cut as evenly as they go. Where every
 *	band has 128 rows or more, each cut moves to the nearest multiple of
 *	16, which changes a band's share by an eighth at most, so that bands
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
    const long unit = (long) rows >= 128L * nBands ? 16 : 1;
    const long start = ((long) rows * band / nBands + unit / 2) / unit * unit;
    const long end = band == nBands - 1 ? rows
	    : ((long) rows * (band + 1) / nBands + unit / 2) / unit * unit;
    *startPtr = (int) start;
    *endPtr = (int) end;
}
