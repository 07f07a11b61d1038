/*
 * medium_box.h --
 *
 *	The path for boxes of at most 257 samples, whose sums fit 16 bits.
 *	Internal to the resampler.
 */

#ifndef PIXGRID_MEDIUM_BOX_H
#define PIXGRID_MEDIUM_BOX_H

#include <tk.h>

bool	Pixgrid_MediumBoxResample(const Tk_PhotoImageBlock *srcPtr,
	    int width, int height, double alphaFactor,
	    Tk_PhotoImageBlock *dstPtr);

#endif /* PIXGRID_MEDIUM_BOX_H */
