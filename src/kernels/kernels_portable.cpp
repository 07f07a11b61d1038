/*
 * kernels_portable.cpp --
 *
 *	The kernels in plain C++, one byte or one pixel at a time: the set
 *	for CPUs without SSE2 and the statement of what the vector sets
 *	compute.
 */

#include <string.h>

#include "exact_divide.h"
#include "kernels.h"

namespace {

/*
 * One filtered byte of channel k (0..3) from its interior sum s, as the
 * vector sets compute it lane by lane (they leave their tails here).
 */

inline unsigned char
FiveByte(
    unsigned s,				/* Interior sum, <= 1275. */
    int k,				/* Channel. */
    const PixgridFiveDivisor *divPtr)
{
    unsigned q = (s * divPtr->multiplier[k]) >> (16 + divPtr->shift);
    if (k == 3) {
	for (int e = 0; e < divPtr->nExceptions; e++) {
	    if (s == divPtr->exceptionSum[e]) {
		q = (unsigned) ((int) q + divPtr->exceptionDelta[e]);
	    }
	}
    }
    return (unsigned char) q;
}

void
FilterRow(
    const unsigned char *rowPtr,	/* First pixel to filter. */
    const unsigned char *abovePtr,	/* The same column one row up. */
    int n,				/* Pixels to filter. */
    const PixgridFiveDivisor *divPtr,
    unsigned char *outPtr)		/* Receives n pixels. */
{
    for (int b = 0; b < 4 * n; b++) {
	const unsigned s = 2u * rowPtr[b] + rowPtr[b - 4] + abovePtr[b] + abovePtr[b - 4];
	outPtr[b] = FiveByte(s, b & 3, divPtr);
    }
}

void
HalveRow(
    const unsigned char *rowPtr,	/* Column 2x - 1 of the first target. */
    const unsigned char *abovePtr,	/* The same column one row up. */
    int n,				/* Target pixels. */
    const PixgridFiveDivisor *divPtr,
    unsigned char *outPtr)		/* Receives n pixels. */
{
    for (int i = 0; i < n; i++) {
	for (int k = 0; k < 4; k++) {
	    const int b = 8 * i + k;
	    const unsigned s = 2u * rowPtr[b + 4] + rowPtr[b] + abovePtr[b + 4] + abovePtr[b];
	    outPtr[4 * i + k] = FiveByte(s, k, divPtr);
	}
    }
}

void
Gather(
    const unsigned char *filteredPtr,	/* The filtered row. */
    const PixgridGatherGroup *groups,	/* Where each group reads. */
    int nGroups,			/* Full groups to write. */
    int groupSize,			/* 4 or 8. */
    unsigned char *outPtr,		/* First target pixel. */
    long pitch,				/* Bytes from row to row. */
    int copies)				/* Rows to write. */
{
    for (int g = 0; g < nGroups; g++) {
	const unsigned char *fromPtr = filteredPtr + 4 * groups[g].base;
	for (int k = 0; k < groupSize; k++) {
	    memcpy(outPtr + 4 * (g * groupSize + k), fromPtr + 4 * groups[g].index[k], 4);
	}
    }
    for (int c = 1; c < copies; c++) {
	memcpy(outPtr + c * pitch, outPtr, (size_t) (4 * nGroups * groupSize));
    }
}

void
SumRows16(
    const unsigned char *firstPtr,	/* First byte of the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,				/* Rows to add, 1 .. 257. */
    int nBytes,				/* Bytes per row. */
    uint16_t *sums)			/* Receives nBytes sums. */
{
    for (int b = 0; b < nBytes; b++) {
	sums[b] = (uint16_t) Pixgrid_SumColumn(firstPtr + b, pitch, nRows);
    }
    Pixgrid_PrefixPixels16(sums, 0, nBytes);
}

void
FillRuns16(
    const PixgridRowJob *jobPtr,
    unsigned char *outPtr)		/* First target pixel of the strip. */
{
    const uint16_t *sums = static_cast<const uint16_t *>(jobPtr->sums);
    for (int r = 0; r < jobPtr->nRuns; r++) {
	const PixgridRun &run = jobPtr->runs[r];
	const unsigned char *a = jobPtr->anchorRowPtr + 4 * run.anchor;
	const uint16_t *hi = sums + 4 * (run.lo + run.boxColumns - 1);
	const uint16_t *lo = sums + 4 * (run.lo - 1);
	uint32_t lane[4];
	for (int k = 0; k < 4; k++) {
	    lane[k] = (uint16_t) (hi[k] - lo[k]) + (uint32_t) a[k];
	}
	const float reciprocal = jobPtr->reciprocals[run.boxColumns];
	unsigned char value[4];
	for (int k = 0; k < 4; k++) {
	    value[k] = (unsigned char) Pixgrid_DivideByReciprocal(lane[k], reciprocal);
	}
	if (jobPtr->fadePtr != NULL) {
	    value[3] = Pixgrid_FadeAlpha(jobPtr, lane[3], 1 + jobPtr->nRows * run.boxColumns);
	} else if (jobPtr->alphaMode != ALPHA_AS_COLOUR) {
	    value[3] = Pixgrid_RunAlpha(jobPtr, lane[3], Pixgrid_RunCount(jobPtr, &run));
	}
	uint32_t bytes;
	memcpy(&bytes, value, 4);
	Pixgrid_StoreRun(outPtr, run.length, bytes);
	outPtr += 4 * run.length;
    }
}

void
SumRowsPrefix(
    const unsigned char *firstPtr,	/* First byte of the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,				/* Rows to add, >= 1. */
    int nBytes,				/* Bytes per row. */
    uint32_t *sums)			/* Receives the prefix sums. */
{
    for (int b = 0; b < nBytes; b++) {
	sums[b] = Pixgrid_SumColumn(firstPtr + b, pitch, nRows);
    }
    for (int b = 4; b < nBytes; b++) {
	sums[b] += sums[b - 4];
    }
}

void
FillRunsPrefix(
    const PixgridRowJob *jobPtr,
    unsigned char *outPtr)		/* First target pixel of the strip. */
{
    const uint32_t *prefix = static_cast<const uint32_t *>(jobPtr->sums);
    for (int r = 0; r < jobPtr->nRuns; r++) {
	const PixgridRun &run = jobPtr->runs[r];
	const unsigned char *a = jobPtr->anchorRowPtr + 4 * run.anchor;
	const uint32_t *hi = prefix + 4 * (run.lo + run.boxColumns - 1);
	const uint32_t *lo = prefix + 4 * (run.lo - 1);
	const double count = Pixgrid_RunCount(jobPtr, &run);
	uint32_t lane[4];
	unsigned char value[4];
	for (int k = 0; k < 4; k++) {
	    lane[k] = hi[k] - lo[k] + a[k];
	    if (jobPtr->divideMode == PIXGRID_DIVIDE_RECIPROCAL) {
		value[k] = (unsigned char) Pixgrid_DivideByReciprocal(lane[k],
			jobPtr->reciprocals[run.boxColumns]);
	    } else if (jobPtr->divideMode == PIXGRID_DIVIDE_FLOAT) {
		value[k] = (unsigned char) Pixgrid_DivideFloat(lane[k], (float) count);
	    } else {
		value[k] = (unsigned char) ((double) lane[k] / count);
	    }
	}
	if (jobPtr->alphaMode != ALPHA_AS_COLOUR) {
	    value[3] = Pixgrid_RunAlpha(jobPtr, lane[3], count);
	}
	uint32_t bytes;
	memcpy(&bytes, value, 4);
	Pixgrid_StoreRun(outPtr, run.length, bytes);
	outPtr += 4 * run.length;
    }
}

void
StreamRow(
    unsigned char *outPtr,
    const unsigned char *rowPtr,
    size_t nBytes)
{
    memcpy(outPtr, rowPtr, nBytes);
}

void
StreamFence(void)
{
}

} // namespace

const PixgridKernels pixgridPortableKernels = {
    "portable", FilterRow, HalveRow, Gather, SumRows16, FillRuns16,
    SumRowsPrefix, FillRunsPrefix, StreamRow, StreamFence,
    Pixgrid_AreaReduceRowPortable, Pixgrid_AreaFinishRowPortable,
    Pixgrid_AreaSumColumnsPortable, Pixgrid_AreaSpanColumnsPortable,
    Pixgrid_AreaHalveRowPortable, Pixgrid_AreaTapRowPortable, Pixgrid_AreaTapFinishPortable,
    Pixgrid_AreaTapWideRowPortable, Pixgrid_AreaTapWideFinishPortable,
    Pixgrid_AreaFadeRowPortable, Pixgrid_AreaRepeatRowPortable,
    /* No weighted form of the columns path: its eight lanes serve. */
    NULL, NULL, NULL, NULL, NULL,
    Pixgrid_AreaPlainSumColumnsPortable, Pixgrid_AreaPlainSpanFinishPortable,
    /* The 32-bit plain sums serve alone. */
    NULL, NULL,
    /* No planes of the weighted sums, no direct two-tap rows, no planes
     * of the plain words. */
    NULL, NULL,
    NULL,
    NULL, NULL
};
