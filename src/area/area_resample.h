/*
 * area_resample.h --
 *
 *	The area rule on whole photo blocks: the source turned upright by an
 *	EXIF orientation, then each target pixel the area-weighted mean of
 *	the source pixels it covers, rounded half up; colour weighted by
 *	alpha or straight; alpha scaled by a factor through a table. Like
 *	Pixgrid_Resample it makes no Tcl or Tk call and allocates nothing.
 */

#ifndef PIXGRID_AREA_RESAMPLE_H
#define PIXGRID_AREA_RESAMPLE_H

#include <tk.h>

#include "area_stream.h"

/*
 * Fills the targetWidth x targetHeight pixels of the target block (the
 * upright size) from the source block (any layout of 3 or 4 bytes a pixel,
 * as for Pixgrid_Resample). orientation is 1 .. 8; the source's upright
 * size is W x H (swapped for 5 .. 8). Source sizes must satisfy
 * W * H < 2^30. Nothing is written when either target size is 0 or less.
 */

void	Pixgrid_AreaResample(const Tk_PhotoImageBlock *sourcePtr,
	    int targetWidth, int targetHeight, double alphaFactor,
	    PixgridBlend blend, int orientation, Tk_PhotoImageBlock *targetPtr);

/*
 * The same on up to `threads` threads (1 runs on the caller alone), with
 * the same result; small images stay on the calling thread.
 */

void	Pixgrid_AreaResampleThreads(const Tk_PhotoImageBlock *sourcePtr,
	    int targetWidth, int targetHeight, double alphaFactor,
	    PixgridBlend blend, int orientation, Tk_PhotoImageBlock *targetPtr,
	    int threads);

#endif /* PIXGRID_AREA_RESAMPLE_H */
