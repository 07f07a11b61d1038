/*
 * fade_table.h --
 *
 *	How the medium-box path scales alpha by a factor other than 1
 *	without a division per pixel: one single-precision multiplier per
 *	count that occurs in the call, found once per call before any row is
 *	made and then only read. Internal to the resampler and its tests.
 */

#ifndef PIXGRID_FADE_TABLE_H
#define PIXGRID_FADE_TABLE_H

#include "strips.h"

/*
 * Fills *tablePtr for the call when the target is large enough to repay
 * the search, and says whether it did; without a table the kernels divide
 * alpha per pixel, as the rule reads.
 */

int	Pixgrid_FadeTableOf(const PixgridJob *jobPtr, PixgridFadeTable *tablePtr);

/*
 * The multiplier of one count (2 .. PIXGRID_MEDIUM_MAX_COUNT) for a factor
 * in (0, 1], and whether it is exact for every alpha sum of that count;
 * public to the tests, which hold every sum of every count to the rule.
 */

int	Pixgrid_FadeMultiplierOf(int count, double alphaFactor, float *multiplierPtr);

#endif /* PIXGRID_FADE_TABLE_H */
