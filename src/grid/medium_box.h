/*
 * medium_box.h --
 *
 *	The path for boxes whose sums fit 16 bits. Internal to the
 *	resampler.
 */

#ifndef PIXGRID_MEDIUM_BOX_H
#define PIXGRID_MEDIUM_BOX_H

#include "strips.h"

/*
 * Requires both blocks in Tk's layout and every count, anchor included,
 * at most PIXGRID_MEDIUM_MAX_COUNT.
 */

void	Pixgrid_MediumBoxResample(const PixgridJob *jobPtr);

#endif /* PIXGRID_MEDIUM_BOX_H */
