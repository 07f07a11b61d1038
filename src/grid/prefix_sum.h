/*
 * prefix_sum.h --
 *
 *	The path for large boxes: 32-bit prefix sums over the columns.
 *	Internal to the resampler.
 */

#ifndef PIXGRID_PREFIX_SUM_H
#define PIXGRID_PREFIX_SUM_H

#include "strips.h"

/*
 * Requires both blocks in Tk's layout, every box at most
 * PIXGRID_PREFIX_MAX_COLUMNS wide, and 255 times every count below 2^32.
 */

void	Pixgrid_PrefixSumResample(const PixgridJob *jobPtr);

#endif /* PIXGRID_PREFIX_SUM_H */
