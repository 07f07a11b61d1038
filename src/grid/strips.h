/*
 * strips.h --
 *
 *	What the fast paths share: the planner that cuts the target's
 *	columns into strips of runs that fit a path's buffers, the copy of a
 *	target row whose box rows equal the row above, and the row loop of
 *	the two separable paths (medium boxes, prefix sums), which differ
 *	only in how they add the box rows and fill a row from the sums.
 *	Internal to the resampler.
 */

#ifndef PIXGRID_STRIPS_H
#define PIXGRID_STRIPS_H

#include <tk.h>

#include "kernels.h"
#include "resample_plan.h"

/*
 * Everything fixed for one call of a path, and the band of target rows
 * [rowStart, rowEnd) that this run of it fills; the bands of one call
 * share everything else, read only.
 */

typedef struct PixgridJob {
    const Tk_PhotoImageBlock *srcPtr;
    Tk_PhotoImageBlock *dstPtr;
    int width, height;			/* Target size, both > 0. */
    int rowStart, rowEnd;		/* The band, within [0, height). */
    const PixgridPlan *planPtr;
    PixgridAlphaMode alphaMode;
    double alphaFactor;
    const PixgridKernels *kernels;
    const PixgridFiveDivisor *fivePtr;	/* The small-box path's division. */
} PixgridJob;

/* A strip: target columns [x0, x0 + nTargets) reading source columns
 * [firstColumn, endColumn). */

typedef struct PixgridStrip {
    int x0;
    int nTargets;
    int nRuns;
    int firstColumn;
    int endColumn;
    int lastAnchor;			/* Anchor of the last target column. */
    int largestBox;			/* Widest box of the strip's runs. */
} PixgridStrip;

void	Pixgrid_PlanStrip(const PixgridJob *jobPtr, int x0, int maxRuns,
	    int maxTargets, int maxColumns, PixgridRun *runs,
	    PixgridStrip *stripPtr);

/* Whether two target rows have the same box rows, and so the same values. */

static inline int
Pixgrid_SameBox(
    PixgridAxisBox a,
    PixgridAxisBox b)
{
    return a.anchor == b.anchor && a.lo == b.lo && a.hi == b.hi;
}

void	Pixgrid_CopyRowAbove(unsigned char *rowPtr, long pitch, int nTargets);

/*
 * A separable path: its buffers and their limits. Exactly one of sums16
 * (16-bit column sums) and prefix (32-bit prefix sums, with four zero
 * words before them) is set, and chooses the kernels.
 */

typedef struct PixgridSeparable {
    int maxRuns;
    int maxColumns;			/* Source columns of one strip. */
    PixgridRun *runs;			/* maxRuns entries. */
    float *reciprocals;			/* For every box width of a count
					 * <= PIXGRID_MAX_RECIPROCAL_COUNT. */
    uint16_t *sums16;
    uint32_t *prefix;
} PixgridSeparable;

void	Pixgrid_RunSeparable(const PixgridJob *jobPtr,
	    const PixgridSeparable *sepPtr);

#endif /* PIXGRID_STRIPS_H */
