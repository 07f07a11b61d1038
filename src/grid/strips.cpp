/*
 * strips.cpp --
 *
 *	The strip planner, the repeated-row copy and the row loop of the
 *	separable paths.
 *
 *	The box of a target pixel is a rectangle of source rows and columns
 *	that depends only on its anchor, so its sum separates: for each target
 *	row the source rows of its box are added into column sums, and each
 *	target pixel then adds the column sums of its box columns. Sums are
 *	whole numbers, so integer sums and an exact integer quotient give the
 *	very bytes of the double-precision rule. Consecutive target columns
 *	with the same anchor form a run with one value; consecutive target
 *	rows with the same box rows are copies of the first.
 */

#include <string.h>

#include "exact_divide.h"
#include "strips.h"

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_PlanStrip --
 *
 *	Cuts the next strip of target columns from x0: as many runs as fit
 *	maxRuns, maxTargets target columns and maxColumns source columns.
 *	A run may be cut at the strip's end; its rest starts the next strip.
 *	With runs NULL, the runs are neither kept nor limited.
 *
 * Results:
 *	None. The caller guarantees that the widest box of the axis fits
 *	maxColumns, so every strip holds at least one target column.
 *
 * Side effects:
 *	Fills runs[0 .. nRuns - 1] and *stripPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_PlanStrip(
    const PixgridJob *jobPtr,
    int x0,				/* First target column of the strip. */
    int maxRuns, int maxTargets, int maxColumns,	/* Limits. */
    PixgridRun *runs,			/* Receives the runs. */
    PixgridStrip *stripPtr)		/* Receives the strip. */
{
    const PixgridAxisFacts &x = jobPtr->planPtr->x;
    const int sourceWidth = jobPtr->srcPtr->width;
    const int width = jobPtr->width;
    PixgridAxisBox box = Pixgrid_BoxOf(x0, x.scale, x.half, sourceWidth);
    const int firstColumn = box.lo;
    int n = 0, nRuns = 0, endColumn = firstColumn, largest = 0;

    int lastAnchor = box.anchor;
    while (x0 + n < width && (runs == NULL || nRuns < maxRuns) && n < maxTargets
	    && box.hi - firstColumn <= maxColumns) {
	PixgridRun unkept;
	PixgridRun &run = runs != NULL ? runs[nRuns] : unkept;
	nRuns++;
	run.lo = box.lo - firstColumn;
	run.boxColumns = box.hi - box.lo;
	run.anchor = box.anchor - firstColumn;
	run.length = 0;
	endColumn = box.hi > endColumn ? box.hi : endColumn;
	largest = run.boxColumns > largest ? run.boxColumns : largest;
	lastAnchor = box.anchor;

	/* Neighbours with the same anchor have the same box and value. */
	const int anchor = box.anchor;
	while (x0 + n < width && n < maxTargets) {
	    box = Pixgrid_BoxOf(x0 + n, x.scale, x.half, sourceWidth);
	    if (box.anchor != anchor) {
		break;
	    }
	    run.length++;
	    n++;
	}
    }
    stripPtr->x0 = x0;
    stripPtr->nTargets = n;
    stripPtr->nRuns = nRuns;
    stripPtr->firstColumn = firstColumn;
    stripPtr->endColumn = endColumn;
    stripPtr->lastAnchor = lastAnchor;
    stripPtr->largestBox = largest;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_CopyRowAbove --
 *
 *	Copies the strip's pixels of the target row above into this one.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes nTargets pixels at rowPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_CopyRowAbove(
    unsigned char *rowPtr,		/* First pixel of the strip's row. */
    long pitch,				/* Bytes from row to row. */
    int nTargets)			/* Pixels of the strip. */
{
    memcpy(rowPtr, rowPtr - pitch, (size_t) nTargets * 4);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_RunSeparable --
 *
 *	The row loop of a separable path: the band's rows in vertical
 *	strips, each strip row by row. A row's column sums serve the rows after it
 *	that have the same box rows; a row with the same anchor row too is a
 *	copy of the one above. The division is chosen per row from its
 *	largest count (exact_divide.h).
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
Pixgrid_RunSeparable(
    const PixgridJob *jobPtr,
    const PixgridSeparable *sepPtr)	/* The path's buffers and kernels. */
{
    const Tk_PhotoImageBlock *srcPtr = jobPtr->srcPtr;
    Tk_PhotoImageBlock *dstPtr = jobPtr->dstPtr;
    const PixgridAxisFacts &y = jobPtr->planPtr->y;

    PixgridStrip strip;
    for (int x0 = 0; x0 < jobPtr->width; x0 += strip.nTargets) {
	Pixgrid_PlanStrip(jobPtr, x0, sepPtr->maxRuns, jobPtr->width,
		sepPtr->maxColumns, sepPtr->runs, &strip);
	const unsigned char *stripPtr = srcPtr->pixelPtr + 4L * strip.firstColumn;
	const int stripBytes = 4 * (strip.endColumn - strip.firstColumn);

	PixgridRowJob row;
	const PixgridKernels *kernels = jobPtr->kernels;
	if (sepPtr->prefix != NULL) {
	    row.sums = sepPtr->prefix;
	} else {
	    row.sums = sepPtr->sums16;
	}
	row.runs = sepPtr->runs;
	row.nRuns = strip.nRuns;
	row.nTargets = strip.nTargets;
	row.reciprocals = sepPtr->reciprocals;
	row.alphaMode = jobPtr->alphaMode;
	row.alphaFactor = jobPtr->alphaFactor;
	int reciprocalRows = -1;
	PixgridAxisBox prev = {-1, -1, -1};

	for (int t = jobPtr->rowStart; t < jobPtr->rowEnd; t++) {
	    unsigned char *outPtr = dstPtr->pixelPtr + (long) t * dstPtr->pitch + 4L * x0;
	    const PixgridAxisBox rows = Pixgrid_BoxOf(t, y.scale, y.half, srcPtr->height);
	    if (Pixgrid_SameBox(rows, prev)) {
		Pixgrid_CopyRowAbove(outPtr, dstPtr->pitch, strip.nTargets);
		continue;
	    }
	    const int nRows = rows.hi - rows.lo;
	    if (rows.lo != prev.lo || rows.hi != prev.hi) {
		const unsigned char *firstPtr = stripPtr + (long) rows.lo * srcPtr->pitch;
		if (sepPtr->prefix != NULL) {
		    kernels->sumRowsPrefix(firstPtr, srcPtr->pitch, nRows, stripBytes,
			    sepPtr->prefix);
		} else {
		    kernels->sumRows16(firstPtr, srcPtr->pitch, nRows, stripBytes,
			    sepPtr->sums16);
		}
	    }
	    prev = rows;

	    const double maxCount = 1.0 + (double) nRows * strip.largestBox;
	    if (maxCount <= (double) PIXGRID_MAX_RECIPROCAL_COUNT) {
		row.divideMode = PIXGRID_DIVIDE_RECIPROCAL;
		if (reciprocalRows != nRows) {
		    for (int c = 0; c <= strip.largestBox; c++) {
			sepPtr->reciprocals[c] = Pixgrid_Reciprocal(1 + nRows * c);
		    }
		    reciprocalRows = nRows;
		}
	    } else if (maxCount <= (double) PIXGRID_MAX_FLOAT_COUNT) {
		row.divideMode = PIXGRID_DIVIDE_FLOAT;
	    } else {
		row.divideMode = PIXGRID_DIVIDE_DOUBLE;
	    }
	    row.nRows = nRows;
	    row.anchorRowPtr = srcPtr->pixelPtr + (long) rows.anchor * srcPtr->pitch
		    + 4L * strip.firstColumn;
	    if (sepPtr->prefix != NULL) {
		kernels->fillRunsPrefix(&row, outPtr);
	    } else {
		kernels->fillRuns16(&row, outPtr);
	    }
	}
    }
}
