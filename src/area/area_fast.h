/*
 * area_fast.h --
 *
 *	What the area rule's paths for photo blocks share: the job, fixed
 *	for one call, and the put of a finished stored row into the upright
 *	target. Internal to the area rule.
 */

#ifndef PIXGRID_AREA_FAST_H
#define PIXGRID_AREA_FAST_H

#include <string.h>

#include <tk.h>

#include "area_axis.h"
#include "kernels.h"
#include "orient.h"

/*
 * The fast path keeps a row's sums in 32 bits, below 2^31 so that they
 * convert as signed integers: a lane sums at most the reduced source
 * length times 255 * 255.
 */

enum {
    PIXGRID_AREA_MAX_REDUCED = 33025	/* 33025 * 65025 < 2^31 */
};

typedef struct PixgridAreaJob {
    const Tk_PhotoImageBlock *srcPtr;	/* Stored source. */
    Tk_PhotoImageBlock *dstPtr;		/* Upright target. */
    int orientation;
    int storedWidth, storedHeight;	/* The result before orientation. */
    PixgridAreaAxis x, y;		/* Of the stored result. */
    double area;			/* D: the weights of a pixel, summed. */
    int weighted;
    const unsigned char *alphaTable;	/* T[v]. */
    const PixgridKernels *kernels;
} PixgridAreaJob;

/*
 * Puts n finished pixels (R, G, B, A bytes) of stored row y, from stored
 * column x0, where the orientation sends them in the target block.
 */

static inline void
Pixgrid_AreaPutRow(
    const PixgridAreaJob *jobPtr,
    int x0,
    int y,
    const unsigned char *pixels,
    int n)
{
    const Tk_PhotoImageBlock *dst = jobPtr->dstPtr;
    const PixgridOrientedRow place = Pixgrid_OrientRow(jobPtr->orientation, x0, y,
	    jobPtr->storedWidth, jobPtr->storedHeight, dst->pitch, dst->pixelSize);
    unsigned char *p = dst->pixelPtr + place.start;
    const int *off = dst->offset;
    if (place.step == 4 && off[0] == 0 && off[1] == 1 && off[2] == 2 && off[3] == 3) {
	memcpy(p, pixels, 4 * (size_t) n);
	return;
    }
    for (int j = 0; j < n; j++, p += place.step, pixels += 4) {
	p[off[0]] = pixels[0];
	p[off[1]] = pixels[1];
	p[off[2]] = pixels[2];
	p[off[3]] = pixels[3];
    }
}

/* Requires a source in Tk's layout and x.targetLength at most
 * PIXGRID_AREA_MAX_REDUCED. */

void	Pixgrid_AreaFastResample(const PixgridAreaJob *jobPtr);

/*
 * Requires a source in Tk's layout, a shrink along y (every target row
 * two or more source rows), y.targetLength at most PIXGRID_AREA_MAX_REDUCED
 * and no target column of more than PIXGRID_AREA_COLUMN_STRIP sources.
 */

enum {
    PIXGRID_AREA_COLUMN_STRIP = 768
};

void	Pixgrid_AreaColumnsResample(const PixgridAreaJob *jobPtr);

#endif /* PIXGRID_AREA_FAST_H */
