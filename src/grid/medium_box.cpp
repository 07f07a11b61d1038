/*
 * medium_box.cpp --
 *
 *	Resampling when every box, anchor included, counts at most 257
 *	samples, so that every sum fits 16 bits (257 * 255 = 65535): shrinking
 *	by up to about 15 on both axes, the common case for thumbnails and
 *	screen sizes. For each target row the bytes of its box rows are added
 *	column by column into 16-bit sums, and these into prefix sums over
 *	the columns; each run of target columns then takes its box's sum as
 *	the difference of two of them, adds its anchor, and divides exactly
 *	by the reciprocal of exact_divide.h. Its workspace is a row of sums
 *	and a run table on the stack.
 */

#include <string.h>

#include "exact_divide.h"
#include "medium_box.h"

namespace {

/*
 * Stack budget: 32 KiB of sums, 16 KiB of runs, 1 KiB of reciprocals.
 * A strip spans at most SUM_LANES / 4 source columns.
 */

const int SUM_LANES = 16384;
const int STRIP_RUNS = 1024;

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_MediumBoxResample --
 *
 *	Resamples with 16-bit column sums.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills every target pixel of the band.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_MediumBoxResample(
    const PixgridJob *jobPtr)
{
    uint16_t sums[4 + SUM_LANES];
    PixgridRun runs[STRIP_RUNS];
    float reciprocals[PIXGRID_MEDIUM_MAX_COUNT + 1];

    PixgridSeparable sep;
    sep.maxRuns = STRIP_RUNS;
    sep.maxColumns = SUM_LANES / 4;
    sep.runs = runs;
    sep.reciprocals = reciprocals;
    memset(sums, 0, 4 * sizeof(uint16_t));
    sep.sums16 = sums + 4;
    sep.prefix = NULL;
    Pixgrid_RunSeparable(jobPtr, &sep);
}
