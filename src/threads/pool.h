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
 * waking a thread costs more than the band saves.
 */

int	Pixgrid_BandCount(double work, int rows, int threads);

/* Band b of nBands over rows [0, rows): [*startPtr, *endPtr). */

void	Pixgrid_BandRows(int rows, int nBands, int band, int *startPtr,
	    int *endPtr);

/* For the tests: the threads the pool holds now. */

int	Pixgrid_PoolThreads(void);

#ifdef __cplusplus
}
#endif

#endif /* PIXGRID_POOL_H */
