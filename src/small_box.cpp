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
 *	division by 5 is an exact multiply-high (small_box.h), so eight or
 *	sixteen channels are filtered per instruction.
 *
 *	The path takes four-byte RGBA sources and targets; it checks every box
 *	against the rule's own and leaves anything else to the general path.
 *	Its workspace is a filtered row and a gather table on the stack.
 */

#include <string.h>

#include "avx2_kernels.h"
#include "box_rule.h"
#include "small_box.h"

namespace {

/*
 * Stack budget: 16 KiB of filtered pixels, 12 KiB of groups and a 16 KiB
 * row of target pixels.
 */
const int FILTERED_PIXELS = 4096;
const int STRIP_GROUPS = 1024;
const int ROW_PIXELS = 4096;

/*
 * Targets larger than this are written past the caches: more than one
 * core's share of the last-level cache on common CPUs, so they would only
 * flush it.
 */
const double STREAM_BYTES = 16.0 * 1024 * 1024;

/*
 *----------------------------------------------------------------------
 *
 * FilterRowPlain, FilterRowSse2 --
 *
 *	The interior filter of small_box.h, one byte or four pixels at a
 *	time.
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
FilterRowPlain(
    const unsigned char *rowPtr,	/* First pixel to filter. */
    const unsigned char *abovePtr,	/* The same column one row up. */
    int n,				/* Pixels to filter. */
    unsigned char *outPtr)		/* Receives n pixels. */
{
    for (int b = 0; b < 4 * n; b++) {
	const unsigned s = 2u * rowPtr[b] + rowPtr[b - 4] + abovePtr[b] + abovePtr[b - 4];
	outPtr[b] = (unsigned char) ((s * PIXGRID_DIVIDE_BY_FIVE) >> 16);
    }
}

#ifdef PIXGRID_SSE2
void
FilterRowSse2(
    const unsigned char *rowPtr,
    const unsigned char *abovePtr,
    int n,
    unsigned char *outPtr)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i five = _mm_set1_epi16((short) PIXGRID_DIVIDE_BY_FIVE);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
	const __m128i cur = _mm_loadu_si128((const __m128i *) (rowPtr + 4 * i));
	const __m128i left = _mm_loadu_si128((const __m128i *) (rowPtr + 4 * i - 4));
	const __m128i up = _mm_loadu_si128((const __m128i *) (abovePtr + 4 * i));
	const __m128i upLeft = _mm_loadu_si128((const __m128i *) (abovePtr + 4 * i - 4));
	const __m128i curLo = _mm_unpacklo_epi8(cur, zero);
	const __m128i curHi = _mm_unpackhi_epi8(cur, zero);
	__m128i lo = _mm_add_epi16(
		_mm_add_epi16(curLo, _mm_unpacklo_epi8(up, zero)),
		_mm_add_epi16(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(upLeft, zero)));
	__m128i hi = _mm_add_epi16(
		_mm_add_epi16(curHi, _mm_unpackhi_epi8(up, zero)),
		_mm_add_epi16(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(upLeft, zero)));
	lo = _mm_mulhi_epu16(_mm_add_epi16(lo, curLo), five);
	hi = _mm_mulhi_epu16(_mm_add_epi16(hi, curHi), five);
	_mm_storeu_si128((__m128i *) (outPtr + 4 * i), _mm_packus_epi16(lo, hi));
    }
    FilterRowPlain(rowPtr + 4 * i, abovePtr + 4 * i, n - i, outPtr + 4 * i);
}
#endif

/*
 *----------------------------------------------------------------------
 *
 * GatherPlain, GatherSse2 --
 *
 *	The gather of small_box.h: one pixel at a time, or four picked
 *	pixels per vector store.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes nGroups * groupSize pixels into each of the `copies` rows.
 *
 *----------------------------------------------------------------------
 */

#ifndef PIXGRID_SSE2
void
GatherPlain(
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
#endif

#ifdef PIXGRID_SSE2
/* Four filtered pixels, picked by index, in one vector. */

inline __m128i
PickFour(
    const unsigned char *fromPtr,
    const uint8_t *index)
{
    uint32_t p[4];
    for (int k = 0; k < 4; k++) {
	memcpy(&p[k], fromPtr + 4 * index[k], 4);
    }
    return _mm_unpacklo_epi64(
	    _mm_unpacklo_epi32(_mm_cvtsi32_si128((int) p[0]), _mm_cvtsi32_si128((int) p[1])),
	    _mm_unpacklo_epi32(_mm_cvtsi32_si128((int) p[2]), _mm_cvtsi32_si128((int) p[3])));
}

void
GatherSse2(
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
	unsigned char *p = outPtr + 4 * groupSize * g;
	const __m128i first = PickFour(fromPtr, groups[g].index);
	if (groupSize == 8) {
	    const __m128i second = PickFour(fromPtr, groups[g].index + 4);
	    for (int c = 0; c < copies; c++, p += pitch) {
		_mm_storeu_si128((__m128i *) p, first);
		_mm_storeu_si128((__m128i *) (p + 16), second);
	    }
	} else {
	    for (int c = 0; c < copies; c++, p += pitch) {
		_mm_storeu_si128((__m128i *) p, first);
	    }
	}
    }
}
#endif

/* The kernels for this CPU. */

struct Kernels {
    PixgridFilterRowProc *filterRow;
    PixgridGatherProc *gather;
    PixgridHalveRowProc *halveRow;	/* Or NULL. */
};

Kernels
ChooseKernels()
{
    Kernels kernels;
    kernels.halveRow = NULL;
#ifdef PIXGRID_HAVE_AVX2
    if (Pixgrid_CpuHasAvx2()) {
	kernels.filterRow = Pixgrid_FilterRowAvx2;
	kernels.gather = Pixgrid_GatherAvx2;
	kernels.halveRow = Pixgrid_HalveRowAvx2;
	return kernels;
    }
#endif
#ifdef PIXGRID_SSE2
    kernels.filterRow = FilterRowSse2;
    kernels.gather = GatherSse2;
#else
    kernels.filterRow = FilterRowPlain;
    kernels.gather = GatherPlain;
#endif
    return kernels;
}

/*
 *----------------------------------------------------------------------
 *
 * StreamRow --
 *
 *	Copies a finished row into the target with stores that bypass the
 *	caches, so that a target too large for them is written once instead
 *	of read and written.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes nBytes at outPtr; the caller fences before returning.
 *
 *----------------------------------------------------------------------
 */

void
StreamRow(
    unsigned char *outPtr,		/* Target row. */
    const unsigned char *rowPtr,	/* Finished row. */
    size_t nBytes)			/* Bytes to copy. */
{
#ifdef PIXGRID_SSE2
    size_t head = (16 - ((uintptr_t) outPtr & 15)) & 15;
    if (head > nBytes) {
	head = nBytes;
    }
    memcpy(outPtr, rowPtr, head);
    size_t i = head;
    for (; i + 16 <= nBytes; i += 16) {
	_mm_stream_si128((__m128i *) (outPtr + i),
		_mm_loadu_si128((const __m128i *) (rowPtr + i)));
    }
    memcpy(outPtr + i, rowPtr + i, nBytes - i);
#else
    memcpy(outPtr, rowPtr, nBytes);
#endif
}

/*
 * Whether the box of every target coordinate along an axis is the anchor
 * and the position before it, as the filter assumes.
 */

bool
AxisIsSmall(
    int targetSize,
    int sourceSize)
{
    const double scale = (double) sourceSize / (double) targetSize;
    if (!(scale <= 2.0)) {
	return false;
    }
    for (int t = 0; t < targetSize; t++) {
	const PixgridAxisBox box = Pixgrid_BoxOf(t, scale, scale * 0.5, sourceSize);
	const int lo = box.anchor > 0 ? box.anchor - 1 : 0;
	if (box.lo != lo || box.hi != box.anchor + 1) {
	    return false;
	}
    }
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * FilterPixel --
 *
 *	The rule for one filtered pixel, with any number of terms: the first
 *	row and column, and the alpha of scaled or zero alpha modes.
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
    const Tk_PhotoImageBlock *srcPtr,	/* The source. */
    int row, int col,			/* The anchor. */
    PixgridAlphaMode alphaMode,
    double alphaFactor,
    unsigned char *outPtr)		/* Receives the pixel. */
{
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
    if (alphaMode == ALPHA_AS_COLOUR) {
	outPtr[3] = (unsigned char) (sum[3] / count);
    } else if (alphaMode == ALPHA_ZERO) {
	outPtr[3] = 0;
    } else {
	outPtr[3] = Pixgrid_ToByte(((double) sum[3] * alphaFactor) / (double) count);
    }
}

/*
 * Everything fixed for one call.
 */

struct Job {
    const Tk_PhotoImageBlock *srcPtr;
    PixgridAlphaMode alphaMode;
    double alphaFactor;
    Kernels kernels;
    unsigned char alphaOfSum[PIXGRID_MAX_FIVE_SUM + 1];	/* Scaled alpha
				 * of an interior alpha sum. */
};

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
    const Job &job,
    int row,				/* Source row of the anchors. */
    int firstCol, int lastCol,		/* Columns to filter. */
    unsigned char *outPtr)		/* Receives the pixels. */
{
    const Tk_PhotoImageBlock *srcPtr = job.srcPtr;
    int col = firstCol;
    if (row == 0 || col == 0) {
	/* The first row all by the rule; else just the first column. */
	const int end = row == 0 ? lastCol : 0;
	for (; col <= end; col++) {
	    FilterPixel(srcPtr, row, col, job.alphaMode, job.alphaFactor,
		    outPtr + 4 * (col - firstCol));
	}
    }
    if (col > lastCol) {
	return;
    }
    const unsigned char *rowPtr = srcPtr->pixelPtr + (long) row * srcPtr->pitch;
    const unsigned char *abovePtr = rowPtr - srcPtr->pitch;
    unsigned char *firstOutPtr = outPtr + 4 * (col - firstCol);
    job.kernels.filterRow(rowPtr + 4 * col, abovePtr + 4 * col, lastCol - col + 1,
	    firstOutPtr);
    if (job.alphaMode == ALPHA_AS_COLOUR) {
	return;
    }
    for (int c = col; c <= lastCol; c++) {
	unsigned char alpha = 0;
	if (job.alphaMode == ALPHA_SCALED) {
	    const int b = 4 * c + 3;
	    alpha = job.alphaOfSum[2 * rowPtr[b] + rowPtr[b - 4] + abovePtr[b] + abovePtr[b - 4]];
	}
	firstOutPtr[4 * (c - col) + 3] = alpha;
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
    const Job &job,
    int row,				/* Source row of the anchors, > 0. */
    int x0, int n,			/* Target columns. */
    unsigned char *outPtr)		/* Receives the pixels. */
{
    const Tk_PhotoImageBlock *srcPtr = job.srcPtr;
    int first = 0;
    if (x0 == 0) {
	FilterPixel(srcPtr, row, 0, job.alphaMode, job.alphaFactor, outPtr);
	first = 1;
    }
    const unsigned char *rowPtr = srcPtr->pixelPtr + (long) row * srcPtr->pitch
	    + 4L * (2 * (x0 + first) - 1);
    job.kernels.halveRow(rowPtr, rowPtr - srcPtr->pitch, n - first, outPtr + 4 * first);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_SmallBoxResample --
 *
 *	Resamples by filtering and gathering when both axes shrink by at
 *	most 2 and both blocks are four-byte RGBA.
 *
 * Results:
 *	true when the target was filled; false, with nothing written, when
 *	this path does not serve the blocks.
 *
 * Side effects:
 *	Fills every target pixel.
 *
 *----------------------------------------------------------------------
 */

bool
Pixgrid_SmallBoxResample(
    const Tk_PhotoImageBlock *srcPtr,	/* Pixels to read. */
    int width, int height,		/* Target size, both > 0. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *dstPtr)		/* Layout and storage to fill. */
{
    for (int k = 0; k < 4; k++) {
	if (srcPtr->offset[k] != k || dstPtr->offset[k] != k) {
	    return false;
	}
    }
    if (srcPtr->pixelSize != 4 || dstPtr->pixelSize != 4
	    || !AxisIsSmall(width, srcPtr->width)
	    || !AxisIsSmall(height, srcPtr->height)) {
	return false;
    }

    Job job;
    job.srcPtr = srcPtr;
    job.alphaFactor = alphaFactor;
    job.kernels = ChooseKernels();
    job.alphaMode = Pixgrid_AlphaModeOf(alphaFactor);
    if (job.alphaMode == ALPHA_SCALED) {
	for (int s = 0; s <= PIXGRID_MAX_FIVE_SUM; s++) {
	    job.alphaOfSum[s] = Pixgrid_ToByte(((double) s * alphaFactor) / 5.0);
	}
    }

    /* Eight pixels of padding for the gather's loads past the last base. */
    unsigned char filtered[4 * (FILTERED_PIXELS + 8)];
    PixgridGatherGroup groups[STRIP_GROUPS + 1];
    unsigned char row[4 * ROW_PIXELS];

    const double xScale = (double) srcPtr->width / (double) width;
    const double yScale = (double) srcPtr->height / (double) height;
    /* Eight target pixels never span more than eight anchors when enlarging. */
    const int groupSize = xScale <= 1.0 ? 8 : 4;
    const bool sameColumns = srcPtr->width == width;
    /* A halved width has its anchors at 2x exactly: trunc(x * 2.0). */
    const bool halving = xScale == 2.0 && job.kernels.halveRow != NULL
	    && job.alphaMode == ALPHA_AS_COLOUR;
    const bool stream = (double) width * (double) height * 4.0 > STREAM_BYTES;

    for (int x0 = 0; x0 < width; ) {
	/* A strip: as many groups as the filtered row and the table hold. */
	const int firstAnchor = Pixgrid_BoxOf(x0, xScale, xScale * 0.5, srcPtr->width).anchor;
	int n = 0, nGroups = 0, lastAnchor = firstAnchor;
	while (x0 + n < width && nGroups < STRIP_GROUPS && n + groupSize <= ROW_PIXELS) {
	    PixgridGatherGroup &group = groups[nGroups];
	    memset(group.index, 0, sizeof(group.index));
	    const int base = Pixgrid_BoxOf(x0 + n, xScale, xScale * 0.5, srcPtr->width).anchor;
	    const int end = x0 + n + groupSize < width ? x0 + n + groupSize : width;
	    int groupLast = base;
	    for (int x = x0 + n; x < end; x++) {
		groupLast = Pixgrid_BoxOf(x, xScale, xScale * 0.5, srcPtr->width).anchor;
		group.index[x - x0 - n] = (uint8_t) (groupLast - base);
	    }
	    if (groupLast - firstAnchor >= FILTERED_PIXELS) {
		break;
	    }
	    group.base = base - firstAnchor;
	    lastAnchor = groupLast;
	    n += end - (x0 + n);
	    nGroups++;
	}
	const int fullGroups = n % groupSize == 0 ? nGroups : nGroups - 1;
	/* The gather's loads past the row read defined, unused bytes. */
	memset(filtered + 4 * (lastAnchor - firstAnchor + 1), 0, 32);
	int prevRow = -1;

	for (int y = 0; y < height; y++) {
	    unsigned char *targetPtr = dstPtr->pixelPtr + (long) y * dstPtr->pitch + 4L * x0;
	    const int anchorRow = Pixgrid_BoxOf(y, yScale, yScale * 0.5, srcPtr->height).anchor;
	    if (anchorRow == prevRow) {
		if (stream) {
		    StreamRow(targetPtr, row, (size_t) n * 4);
		} else {
		    memcpy(targetPtr, targetPtr - dstPtr->pitch, (size_t) n * 4);
		}
		continue;
	    }
	    prevRow = anchorRow;
	    unsigned char *outPtr = stream ? row : targetPtr;
	    if (sameColumns) {
		FilterRow(job, anchorRow, firstAnchor, lastAnchor, outPtr);
	    } else if (halving && anchorRow > 0) {
		HalveRow(job, anchorRow, x0, n, outPtr);
	    } else {
		/*
		 * The rows below with the same anchor row are written in the
		 * same pass, while each vector is at hand.
		 */
		int copies = 1;
		while (!stream && y + copies < height && Pixgrid_BoxOf(y + copies,
			yScale, yScale * 0.5, srcPtr->height).anchor == anchorRow) {
		    copies++;
		}
		FilterRow(job, anchorRow, firstAnchor, lastAnchor, filtered);
		job.kernels.gather(filtered, groups, fullGroups, groupSize, outPtr,
			dstPtr->pitch, copies);
		for (int x = fullGroups * groupSize; x < n; x++) {
		    const PixgridGatherGroup &group = groups[x / groupSize];
		    for (int c = 0; c < copies; c++) {
			memcpy(outPtr + c * dstPtr->pitch + 4 * x,
				filtered + 4 * (group.base + group.index[x % groupSize]), 4);
		    }
		}
		y += copies - 1;
	    }
	    if (stream) {
		StreamRow(targetPtr, row, (size_t) n * 4);
	    }
	}
	x0 += n;
    }
#ifdef PIXGRID_SSE2
    if (stream) {
	_mm_sfence();
    }
#endif
    return true;
}
