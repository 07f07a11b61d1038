/*
 * small_box.h --
 *
 *	The path for scale factors of at most 2 on both axes, where every
 *	box is the anchor and its left, upper and upper-left neighbours.
 *	Internal to the resampler.
 */

#ifndef PIXGRID_SMALL_BOX_H
#define PIXGRID_SMALL_BOX_H

#include "strips.h"

/*
 * Requires both blocks in Tk's layout and every box, on both axes,
 * {anchor - 1, anchor} ({0} at anchor 0).
 */

void	Pixgrid_SmallBoxResample(const PixgridJob *jobPtr);

/*
 * How filtered sums become bytes for an alpha factor (kernels.h); public
 * to the tests, which check it against the rule for every sum.
 */

void	Pixgrid_FiveDivisorOf(PixgridAlphaMode alphaMode, double alphaFactor,
	    PixgridFiveDivisor *divPtr);

#endif /* PIXGRID_SMALL_BOX_H */
