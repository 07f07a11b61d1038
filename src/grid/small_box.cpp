/*
 * small_box.cpp --
 *
 *	Resampling when neither axis shrinks by more than 2: same size, mild
 *	shrinking and every enlargement. The box along an axis then reaches
 *	half a scale factor or less to each side of the anchor, which takes in
 *	exactly the anchor and the position before it. Every target pixel is
 *	therefore the filtered source pixel at its anchor,
 *
 *	    F(r, c) = (2 S(r, c) + S(r, c-1) + S(r-1, c) + S(r-1, c-1)) / 5
 *
 *	with fewer terms in the first row and column, and a target row is a
 *	gather of one filtered source row. The sums fit 16-bit lanes and the
 *	division by 5, and the alpha factor with it, is a multiply-high
 *	(kernels.h), so eight or sixteen channels are filtered per
 *	instruction. Its workspace is a filtered row, a run and a gather
 *	table and a row of target pixels on the stack.
 */

#include <string.h>

#include "small_box.h"

namespace {

/*
 * Stack budget: 16 KiB of filtered pixels, 12 KiB of groups and a 16 KiB
 * row of target pixels.
 */

const int FILTERED_PIXELS = 4096;
const int STRIP_GROUPS = 1024;
const int ROW_PIXELS = 4096;

/* Everything fixed for one call. */

struct SmallJob {
    const PixgridJob *jobPtr;
    const PixgridFiveDivisor &divisor;
};

/*
 *----------------------------------------------------------------------
 *
 * FilterPixel --
 *
 *	The rule for one filtered pixel with any number of terms: the first
 *	row and column.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes the pixel's four bytes at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
FilterPixel(
    const PixgridJob *jobPtr,
    int row, int col,			/* The anchor. */
    unsigned char *outPtr)		/* Receives the pixel. */
{
    const Tk_PhotoImageBlock *srcPtr = jobPtr->srcPtr;
    const int firstRow = row > 0 ? row - 1 : 0;
    const int firstCol = col > 0 ? col - 1 : 0;
    const unsigned char *anchorPtr = srcPtr->pixelPtr + (long) row * srcPtr->pitch + 4 * col;
    unsigned sum[4];
    for (int k = 0; k < 4; k++) {
	sum[k] = anchorPtr[k];
    }
    for (int r = firstRow; r <= row; r++) {
	for (int c = firstCol; c <= col; c++) {
	    const unsigned char *pixPtr = srcPtr->pixelPtr + (long) r * srcPtr->pitch + 4 * c;
	    for (int k = 0; k < 4; k++) {
		sum[k] += pixPtr[k];
	    }
	}
    }
    const unsigned count = 1 + (unsigned) ((row - firstRow + 1) * (col - firstCol + 1));
    for (int k = 0; k < 3; k++) {
	outPtr[k] = (unsigned char) (sum[k] / count);
    }
    outPtr[3] = Pixgrid_ScaledAlpha(sum[3], count, jobPtr->alphaFactor);
}

/*
 * Where the divisor misses alpha values, the kernels' alpha bytes of n
 * interior pixels are mended from the table; step is 1 for consecutive
 * anchors and 2 for a halved width.
 */

void
MendAlpha(
    const SmallJob &job,
    const unsigned char *rowPtr,	/* First anchor pixel. */
    const unsigned char *abovePtr,	/* The same column one row up. */
    int n, int step,
    unsigned char *outPtr)		/* The kernel's n pixels. */
{
    for (int i = 0; i < n; i++) {
	const int b = 4 * step * i + 3;
	outPtr[4 * i + 3] = job.divisor.alphaOfSum[2 * rowPtr[b] + rowPtr[b - 4]
		+ abovePtr[b] + abovePtr[b - 4]];
    }
}

/*
 *----------------------------------------------------------------------
 *
 * FilterRow --
 *
 *	Filters the source pixels [firstCol, lastCol] of one row.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes lastCol - firstCol + 1 pixels at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
FilterRow(
    const SmallJob &job,
    int row,				/* Source row of the anchors. */
    int firstCol, int lastCol,		/* Columns to filter. */
    unsigned char *outPtr)		/* Receives the pixels. */
{
    const Tk_PhotoImageBlock *srcPtr = job.jobPtr->srcPtr;
    int col = firstCol;
    if (row == 0 || col == 0) {
	/* The first row all by the rule; else just the first column. */
	const int end = row == 0 ? lastCol : 0;
	for (; col <= end; col++) {
	    FilterPixel(job.jobPtr, row, col, outPtr + 4 * (col - firstCol));
	}
    }
    if (col > lastCol) {
	return;
    }
    const unsigned char *rowPtr = srcPtr->pixelPtr + (long) row * srcPtr->pitch + 4 * col;
    const unsigned char *abovePtr = rowPtr - srcPtr->pitch;
    unsigned char *firstOutPtr = outPtr + 4 * (col - firstCol);
    job.jobPtr->kernels->filterRow(rowPtr, abovePtr, lastCol - col + 1, &job.divisor,
	    firstOutPtr);
    if (!job.divisor.exact) {
	MendAlpha(job, rowPtr, abovePtr, lastCol - col + 1, 1, firstOutPtr);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * HalveRow --
 *
 *	Fills n target pixels from column x0 of a row whose width is halved,
 *	straight from the source: the first column by the rule, the rest by
 *	the halving kernel.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes n pixels at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
HalveRow(
    const SmallJob &job,
    int row,				/* Source row of the anchors, > 0. */
    int x0, int n,			/* Target columns. */
    unsigned char *outPtr)		/* Receives the pixels. */
{
    const Tk_PhotoImageBlock *srcPtr = job.jobPtr->srcPtr;
    int first = 0;
    if (x0 == 0) {
	FilterPixel(job.jobPtr, row, 0, outPtr);
	first = 1;
    }
    const unsigned char *leftPtr = srcPtr->pixelPtr + (long) row * srcPtr->pitch
	    + 4L * (2 * (x0 + first) - 1);
    job.jobPtr->kernels->halveRow(leftPtr, leftPtr - srcPtr->pitch, n - first,
	    &job.divisor, outPtr + 4 * first);
    if (!job.divisor.exact) {
	MendAlpha(job, leftPtr + 4, leftPtr + 4 - srcPtr->pitch, n - first, 2,
		outPtr + 4 * first);
    }
}

/*
 * The gather table of a strip: the anchor of each target column,
 * relative to the strip's first source column, in groups; the last group
 * may be partial.
 */

int
GroupsOf(
    const PixgridJob *jobPtr,
    const PixgridStrip &strip,
    int groupSize,
    PixgridGatherGroup *groups)		/* Receives the groups. */
{
    const PixgridAxisFacts &x = jobPtr->planPtr->x;
    int nGroups = 0;
    for (int i = 0; i < strip.nTargets; i += groupSize) {
	PixgridGatherGroup &group = groups[nGroups];
	memset(group.index, 0, sizeof(group.index));
	for (int k = 0; k < groupSize && i + k < strip.nTargets; k++) {
	    const int anchor = Pixgrid_BoxOf(strip.x0 + i + k, x.scale, x.half,
		    jobPtr->srcPtr->width).anchor - strip.firstColumn;
	    if (k == 0) {
		group.base = anchor;
	    }
	    group.index[k] = (uint8_t) (anchor - group.base);
	}
	if (i + groupSize <= strip.nTargets) {
	    nGroups++;
	}
    }
    return nGroups;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_FiveDivisorOf --
 *
 *	Finds how filtered sums become bytes for an alpha factor: the colour
 *	multiplier, and the alpha multiplier and shift that miss the rule's
 *	alpha, trunc(s * alphaFactor / 5) in double precision, for the
 *	fewest interior sums s.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills *divPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_FiveDivisorOf(
    PixgridAlphaMode alphaMode,
    double alphaFactor,
    PixgridFiveDivisor *divPtr)
{
    /* The rule's table; for factors 1 and 0 (or below) its values are plain. */
    for (int s = 0; s <= PIXGRID_MAX_FIVE_SUM; s++) {
	divPtr->alphaOfSum[s] = alphaMode == ALPHA_SCALED
		? Pixgrid_ScaledAlpha(s, 5.0, alphaFactor)
		: (unsigned char) (alphaMode == ALPHA_AS_COLOUR ? s / 5 : 0);
    }
    int bestShift = 0, bestMultiplier = 0, bestMisses = PIXGRID_MAX_FIVE_SUM + 2;
    if (alphaMode == ALPHA_AS_COLOUR) {
	bestMultiplier = PIXGRID_DIVIDE_BY_FIVE;
	bestMisses = 0;
    } else if (alphaMode == ALPHA_ZERO) {
	bestMisses = 0;
    }

    /* Near alphaFactor / 5 * 2^(16 + shift): the rule's steps, save a few. */
    for (int shift = 0; shift <= 2 && bestMisses > 0; shift++) {
	const double ideal = alphaFactor / 5.0 * (double) (1 << (16 + shift));
	const int near = ideal < 65535.0 ? (int) ideal : 65535;
	const int tries[4] = {near, near + 1, near - 1, near + 2};
	for (int t = 0; t < 4 && bestMisses > 0; t++) {
	    const int m = tries[t];
	    if (m < 0 || m > 65535) {
		continue;
	    }
	    int misses = 0;
	    for (int s = 0; s <= PIXGRID_MAX_FIVE_SUM; s++) {
		if ((((unsigned) s * (unsigned) m) >> (16 + shift)) != divPtr->alphaOfSum[s]) {
		    misses++;
		}
	    }
	    if (misses < bestMisses) {
		bestMisses = misses;
		bestShift = shift;
		bestMultiplier = m;
	    }
	}
    }

    divPtr->shift = bestShift;
    for (int k = 0; k < 3; k++) {
	divPtr->multiplier[k] = (uint16_t) (PIXGRID_DIVIDE_BY_FIVE << bestShift);
    }
    divPtr->multiplier[3] = (uint16_t) bestMultiplier;
    divPtr->exact = bestMisses <= PIXGRID_MAX_ALPHA_EXCEPTIONS;
    divPtr->nExceptions = 0;
    if (!divPtr->exact) {
	return;
    }
    for (int s = 0; s <= PIXGRID_MAX_FIVE_SUM; s++) {
	const int q = (int) (((unsigned) s * (unsigned) bestMultiplier) >> (16 + bestShift));
	if (q != divPtr->alphaOfSum[s]) {
	    divPtr->exceptionSum[divPtr->nExceptions] = (uint16_t) s;
	    divPtr->exceptionDelta[divPtr->nExceptions] = (int16_t) (divPtr->alphaOfSum[s] - q);
	    divPtr->nExceptions++;
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_SmallBoxResample --
 *
 *	Resamples by filtering and gathering, with the division that
 *	Pixgrid_FiveDivisorOf found for the call in jobPtr->fivePtr.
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
Pixgrid_SmallBoxResample(
    const PixgridJob *jobPtr)
{
    const Tk_PhotoImageBlock *srcPtr = jobPtr->srcPtr;
    Tk_PhotoImageBlock *dstPtr = jobPtr->dstPtr;
    const PixgridKernels *kernels = jobPtr->kernels;
    const int width = jobPtr->width, height = jobPtr->height;
    const PixgridAxisFacts &x = jobPtr->planPtr->x, &y = jobPtr->planPtr->y;

    const SmallJob job = {jobPtr, *jobPtr->fivePtr};

    /* Eight pixels of padding for the gather's loads past the last base. */
    unsigned char filtered[4 * (FILTERED_PIXELS + 8)];
    PixgridGatherGroup groups[STRIP_GROUPS];
    unsigned char row[4 * ROW_PIXELS];

    /* Eight target pixels never span more than eight anchors when enlarging. */
    const int groupSize = x.scale <= 1.0 ? 8 : 4;
    const bool sameColumns = srcPtr->width == width;
    /* A halved width has its anchors at 2x exactly: trunc(x * 2.0). */
    const bool halving = x.scale == 2.0;
    const bool stream = Pixgrid_StreamsTarget(width, height);

    PixgridStrip strip;
    for (int x0 = 0; x0 < width; x0 += strip.nTargets) {
	Pixgrid_PlanStrip(jobPtr, x0, 0, ROW_PIXELS, FILTERED_PIXELS, NULL, &strip);
	const int n = strip.nTargets;
	const int nGroups = sameColumns ? 0 : GroupsOf(jobPtr, strip, groupSize, groups);
	const int lastAnchor = strip.lastAnchor;
	/* The gather's loads past the row read defined, unused bytes. */
	memset(filtered + 4 * (lastAnchor - strip.firstColumn + 1), 0, 32);
	int prevRow = -1;

	for (int t = jobPtr->rowStart; t < jobPtr->rowEnd; t++) {
	    unsigned char *targetPtr = dstPtr->pixelPtr + (long) t * dstPtr->pitch + 4L * x0;
	    const int anchorRow = Pixgrid_BoxOf(t, y.scale, y.half, srcPtr->height).anchor;
	    if (anchorRow == prevRow) {
		if (stream) {
		    kernels->streamRow(targetPtr, row, (size_t) n * 4);
		} else {
		    Pixgrid_CopyRowAbove(targetPtr, dstPtr->pitch, n);
		}
		continue;
	    }
	    prevRow = anchorRow;
	    unsigned char *outPtr = stream ? row : targetPtr;
	    if (sameColumns) {
		FilterRow(job, anchorRow, x0, x0 + n - 1, outPtr);
	    } else if (halving && anchorRow > 0) {
		HalveRow(job, anchorRow, x0, n, outPtr);
	    } else {
		/*
		 * The rows below with the same anchor row are written in the
		 * same pass, while each vector is at hand.
		 */
		int copies = 1;
		while (!stream && t + copies < jobPtr->rowEnd && Pixgrid_BoxOf(t + copies,
			y.scale, y.half, srcPtr->height).anchor == anchorRow) {
		    copies++;
		}
		FilterRow(job, anchorRow, strip.firstColumn, lastAnchor, filtered);
		kernels->gather(filtered, groups, nGroups, groupSize, outPtr,
			dstPtr->pitch, copies);
		for (int i = nGroups * groupSize; i < n; i++) {
		    const PixgridGatherGroup &group = groups[i / groupSize];
		    for (int c = 0; c < copies; c++) {
			memcpy(outPtr + c * dstPtr->pitch + 4 * i,
				filtered + 4 * (group.base + group.index[i % groupSize]), 4);
		    }
		}
		t += copies - 1;
	    }
	    if (stream) {
		kernels->streamRow(targetPtr, row, (size_t) n * 4);
	    }
	}
    }
    if (stream) {
	kernels->streamFence();
    }
}
