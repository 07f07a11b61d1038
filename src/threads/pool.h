/*
 * pool.h --
 *
 *	The worker threads that both rules share: a pool of POSIX threads
 *	made on first use, which runs the tasks of one call (bands of target
 *	rows) beside the calling thread. It uses libc alone: no C++ runtime,
 *	no allocation. Internal to the library.
 */

#ifndef PIXGRID_POOL_H
#define PIXGRID_POOL_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PIXGRID_MAX_THREADS = 64,		/* The most threads one call may ask. */
    PIXGRID_MAX_DEFAULT_THREADS = 16,	/* The most the default takes. */
    PIXGRID_BAND_WORK = 262144		/* The least work worth a band. */
};

/* One task of a call: fn(data, task) for task 0 .. nTasks - 1. */

typedef void (PixgridTaskProc)(void *data, int task);

int	Pixgrid_DefaultThreads(void);
void	Pixgrid_RunTasks(int nTasks, int threads, PixgridTaskProc *fn,
	    void *data);
void	Pixgrid_PoolShutdown(void);

/*
 * The bands a call's work is cut into: no more than the threads allowed
 * and the rows there are, and each band at least PIXGRID_BAND_WORK units
 * of work (source pixels read plus target pixels written), below which
 * waking a thread costs more than the band saves. Measured on a 15-core
 * EPYC: a worker starts a task some 20 to 60 us after it is woken; the
 * box rule does 2^18 units in 50 to 220 us, the area rule in 150 to 700
 * (but its copy of a same-size image in about 15, where two bands cost a
 * few microseconds more than one up to about 800 x 800). With 2^19 units
 * two bands gave 1.3 to 1.8 times the speed of one for the box rule and
 * 1.6 to 1.9 for the area rule's other paths; a machine with two cores
 * wakes a thread as slowly and gains the same from a second band.
 */

int	Pixgrid_BandCount(double work, int rows, int threads);

/*
 * The bands of one call: `asked` (for the tests, which force a count) up
 * to the rows there are, or when asked is 0 or less Pixgrid_BandCount of
 * the call's work, and 1 on one thread.
 */

int	Pixgrid_CallBands(int asked, double sourcePixels, double targetPixels,
	    int rows, int threads);

/* Band b of nBands over rows [0, rows): [*startPtr, *endPtr). */

void	Pixgrid_BandRows(int rows, int nBands, int band, int *startPtr,
	    int *endPtr);

/* For the tests: the threads the pool holds now. */

int	Pixgrid_PoolThreads(void);

#ifdef __cplusplus
}
#endif

#endif /* PIXGRID_POOL_H */
