/*
 * prefix_sum.cpp --
 *
 *	Resampling with boxes of any size that a strip holds: for each target
 *	row the box rows are added into 32-bit column sums and turned into
 *	prefix sums over the columns, so that the sum of any box is two loads,
 *	whatever its width. Sums stay exact while 255 times the count is
 *	below 2^32. Its workspace is a row of prefix sums and a run table on
 *	the stack.
 */

#include <string.h>

#include "exact_divide.h"
#include "prefix_sum.h"

namespace {

/*
 * Stack budget: 40 KiB of prefix sums, which start after four zero words
 * (the prefix before the first column), 10 KiB of runs, 4 KiB of
 * reciprocals.
 */

const int SUM_WORDS = 4 + 4 * PIXGRID_PREFIX_MAX_COLUMNS;
const int STRIP_RUNS = 640;

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_PrefixSumResample --
 *
 *	Resamples with 32-bit prefix sums.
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
Pixgrid_PrefixSumResample(
    const PixgridJob *jobPtr)
{
    uint32_t sums[SUM_WORDS];
    PixgridRun runs[STRIP_RUNS];
    float reciprocals[PIXGRID_MAX_RECIPROCAL_COUNT + 1];

    memset(sums, 0, 4 * sizeof(uint32_t));
    PixgridSeparable sep;
    sep.maxRuns = STRIP_RUNS;
    sep.maxColumns = PIXGRID_PREFIX_MAX_COLUMNS;
    sep.runs = runs;
    sep.reciprocals = reciprocals;
    sep.sums16 = NULL;
    sep.prefix = sums + 4;
    Pixgrid_RunSeparable(jobPtr, &sep);
}
