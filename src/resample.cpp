/*
 * resample.cpp --
 *
 *	The box-average rule: each target pixel is the mean of its anchor
 *	source pixel, counted twice, and of the source pixels in a box of half
 *	a scale factor around it.
 *
 *	The box of a target pixel is a rectangle of source rows and columns
 *	that depends only on its anchor, so its sum separates: for each target
 *	row the source rows of its box are added into column sums, and each
 *	target pixel then adds the column sums of its box columns. Sums are
 *	whole numbers, so integer sums and an exact integer quotient give the
 *	very bytes of the double-precision rule. Consecutive target rows or
 *	columns with the same anchor have the same value and are copied.
 *
 *	No memory is allocated: the column sums and the per-column table live
 *	in a bounded stack buffer, and the target is filled in vertical strips
 *	whose source columns fit in it. Layouts, sizes or sums outside what the
 *	strips handle go to a plain per-pixel path that follows the rule
 *	directly.
 *
 *	Pixgrid_Resample first offers the job to the faster paths for small
 *	boxes (small_box.cpp, scales up to 2) and boxes of at most 257 samples
 *	(medium_box.cpp); the strips here serve larger boxes and other layouts.
 */

#include <string.h>

#include "box_rule.h"
#include "exact_divide.h"
#include "resample.h"
#include "medium_box.h"
#include "small_box.h"
#include "resample_plan.h"
#include "avx2_kernels.h"

namespace {

/*
 * Stack budget: 40 KiB of column sums, 12.5 KiB of column runs and 4 KiB
 * of reciprocals, inside 64 KiB. The sums of a strip start after four
 * zero words (the prefix before the first column) and end with one word
 * that a 3-byte pixel's four-lane load reads and ignores.
 */

const int COLUMN_SUM_WORDS = 10240;
const int STRIP_RUNS = 640;

inline int
STRIP_COLUMNS(int pixelSize)
{
    return (COLUMN_SUM_WORDS - 4 - 1) / pixelSize;
}

/* Sums must stay exact in 32 bits: 255 * count < 2^32. */
const double MAX_EXACT_COUNT = 4294967295.0 / 255.0;

/* Quotients up to this count are exact in single precision. */
const int MAX_FLOAT_COUNT = 65536;

/*
 *----------------------------------------------------------------------
 *
 * PlainResample --
 *
 *	The rule one target pixel at a time, with integer sums. Serves the
 *	layouts and extreme sizes that the strip path does not.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills every target pixel.
 *
 *----------------------------------------------------------------------
 */

void
PlainResample(
    const Tk_PhotoImageBlock *srcPtr,	/* Pixels to read. */
    int width, int height,		/* Target size, both > 0. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *dstPtr)		/* Layout and storage to fill. */
{
    const double xScale = (double) srcPtr->width / (double) width;
    const double yScale = (double) srcPtr->height / (double) height;
    const bool hasAlpha = srcPtr->pixelSize == 4;
    const long pitch = srcPtr->pitch, pixelSize = srcPtr->pixelSize;
    const int *off = srcPtr->offset;

    for (int y = 0; y < height; y++) {
	const PixgridAxisBox rows = Pixgrid_BoxOf(y, yScale, yScale * 0.5, srcPtr->height);
	for (int x = 0; x < width; x++) {
	    const PixgridAxisBox cols = Pixgrid_BoxOf(x, xScale, xScale * 0.5, srcPtr->width);
	    const unsigned char *anchorPtr = srcPtr->pixelPtr
		    + rows.anchor * pitch + cols.anchor * pixelSize;
	    unsigned long long sum[4];
	    for (int k = 0; k < 3; k++) {
		sum[k] = anchorPtr[off[k]];
	    }
	    sum[3] = hasAlpha ? anchorPtr[off[3]] : 255;
	    for (int i = rows.lo; i < rows.hi; i++) {
		const unsigned char *rowPtr = srcPtr->pixelPtr + i * pitch;
		for (int j = cols.lo; j < cols.hi; j++) {
		    const unsigned char *pixPtr = rowPtr + j * pixelSize;
		    for (int k = 0; k < 3; k++) {
			sum[k] += pixPtr[off[k]];
		    }
		    sum[3] += hasAlpha ? pixPtr[off[3]] : 255;
		}
	    }
	    const double count = 1.0
		    + (double) (rows.hi - rows.lo) * (double) (cols.hi - cols.lo);
	    unsigned char *outPtr = dstPtr->pixelPtr + (long) y * dstPtr->pitch
		    + (long) x * dstPtr->pixelSize;
	    for (int k = 0; k < 3; k++) {
		outPtr[dstPtr->offset[k]] = Pixgrid_ToByte((double) sum[k] / count);
	    }
	    outPtr[dstPtr->offset[3]] =
		    Pixgrid_ToByte(((double) sum[3] * alphaFactor) / count);
	}
    }
}

/*
 * A run of target columns of a strip that share one anchor and so one
 * value: where the prefix sums of its box columns are read, how many box
 * columns there are, the byte offset of its anchor in a source row, and
 * how many target columns it covers.
 */

struct ColumnRun {
    int loIndex;		/* Prefix sum before the first box column. */
    int hiIndex;		/* Prefix sum through the last box column. */
    int boxColumns;
    int anchorByte;
    int length;
};

typedef PixgridAlphaMode AlphaMode;
enum DivideMode { DIVIDE_RECIPROCAL, DIVIDE_FLOAT, DIVIDE_DOUBLE };

/*
 * Everything fixed for one call, and the buffers of the strip being
 * filled.
 */

struct Job {
    const Tk_PhotoImageBlock *srcPtr;
    Tk_PhotoImageBlock *dstPtr;
    int pixelSize;
    bool identity;		/* Source and target bytes both R, G, B(, A). */
    AlphaMode alphaMode;
    double alphaFactor;
    uint32_t *prefix;		/* Inclusive prefix sums of the column sums,
				 * one per source byte; prefix[-4..-1] = 0. */
    ColumnRun *runs;		/* The strip's target columns. */
    float *reciprocals;		/* By box column count, for this row. */
};

/*
 *----------------------------------------------------------------------
 *
 * SumRows --
 *
 *	Adds the bytes of nRows source rows, one sum per byte position, and
 *	turns the sums into inclusive prefix sums over the columns, so that
 *	the sum of any run of columns is the difference of two entries. Up to
 *	four rows are added at a time in 16-bit lanes, which cannot overflow
 *	(4 * 255). Prefix sums wrap modulo 2^32; their differences are exact
 *	because no box sum reaches 2^32.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Overwrites prefix[0 .. nBytes], the last entry with a value that is
 *	never used.
 *
 *----------------------------------------------------------------------
 */

void
SumRows(
    const unsigned char *firstPtr,	/* First byte of the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,				/* Rows to add, >= 1. */
    int nBytes,				/* Bytes per row to add. */
    int pixelSize,			/* 3 or 4. */
    uint32_t *sums)			/* Receives the prefix sums. */
{
    for (int r0 = 0; r0 < nRows; r0 += 4) {
	const int group = nRows - r0 < 4 ? nRows - r0 : 4;
	const unsigned char *rowPtr[4];
	for (int g = 0; g < 4; g++) {
	    rowPtr[g] = firstPtr + (r0 + (g < group ? g : 0)) * pitch;
	}
	const bool first = r0 == 0;
	int b = 0;
#ifdef PIXGRID_SSE2
	const __m128i zero = _mm_setzero_si128();
	for (; b + 16 <= nBytes; b += 16) {
	    __m128i lo = zero, hi = zero;
	    for (int g = 0; g < group; g++) {
		const __m128i v = _mm_loadu_si128((const __m128i *) (rowPtr[g] + b));
		lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
		hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
	    }
	    __m128i *out = (__m128i *) (sums + b);
	    __m128i w0 = _mm_unpacklo_epi16(lo, zero);
	    __m128i w1 = _mm_unpackhi_epi16(lo, zero);
	    __m128i w2 = _mm_unpacklo_epi16(hi, zero);
	    __m128i w3 = _mm_unpackhi_epi16(hi, zero);
	    if (!first) {
		w0 = _mm_add_epi32(w0, _mm_loadu_si128(out));
		w1 = _mm_add_epi32(w1, _mm_loadu_si128(out + 1));
		w2 = _mm_add_epi32(w2, _mm_loadu_si128(out + 2));
		w3 = _mm_add_epi32(w3, _mm_loadu_si128(out + 3));
	    }
	    _mm_storeu_si128(out, w0);
	    _mm_storeu_si128(out + 1, w1);
	    _mm_storeu_si128(out + 2, w2);
	    _mm_storeu_si128(out + 3, w3);
	}
#endif
	for (; b < nBytes; b++) {
	    uint32_t s = first ? 0 : sums[b];
	    for (int g = 0; g < group; g++) {
		s += rowPtr[g][b];
	    }
	    sums[b] = s;
	}
    }

    /*
     * In place: each entry is read before the store of the entry before it
     * can reach it (a 3-byte pixel's four-lane store covers the first sum
     * of the next pixel).
     */

    sums[nBytes] = 0;
#ifdef PIXGRID_SSE2
    __m128i acc = _mm_setzero_si128();
    __m128i next = _mm_loadu_si128((const __m128i *) sums);
    for (int i = 0; i < nBytes; i += pixelSize) {
	acc = _mm_add_epi32(acc, next);
	next = _mm_loadu_si128((const __m128i *) (sums + i + pixelSize));
	_mm_storeu_si128((__m128i *) (sums + i), acc);
    }
#else
    uint32_t acc[4] = {0, 0, 0, 0};
    for (int i = 0; i < nBytes; i += pixelSize) {
	for (int k = 0; k < pixelSize; k++) {
	    acc[k] += sums[i + k];
	    sums[i + k] = acc[k];
	}
    }
#endif
}

/*
 *----------------------------------------------------------------------
 *
 * RunPixel --
 *
 *	Computes the value of one run: the column sums of its box from two
 *	prefix sums, plus its anchor, divided by its sample count.
 *
 * Results:
 *	The pixel's four bytes in target byte order.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

template <int PS, DivideMode DIV, bool IDENTITY, AlphaMode ALPHA>
inline uint32_t
RunPixel(
    const Job &job,
    const ColumnRun &run,		/* The run. */
    const unsigned char *anchorRowPtr,	/* Source row of the anchor. */
    uint32_t count,			/* Samples in the box plus one. */
    float reciprocal)			/* For DIVIDE_RECIPROCAL. */
{
    const unsigned char *a = anchorRowPtr + run.anchorByte;
    uint32_t anchor = (uint32_t) a[0] | (uint32_t) a[1] << 8 | (uint32_t) a[2] << 16;
    if (PS == 4) {
	anchor |= (uint32_t) a[3] << 24;
    }
    uint32_t lane[4];
#ifdef PIXGRID_SSE2
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = _mm_sub_epi32(
	    _mm_loadu_si128((const __m128i *) (job.prefix + run.hiIndex)),
	    _mm_loadu_si128((const __m128i *) (job.prefix + run.loIndex)));
    sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(
	    _mm_unpacklo_epi8(_mm_cvtsi32_si128((int) anchor), zero), zero));
    __m128i q;
    if (DIV == DIVIDE_RECIPROCAL) {
	q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum),
		_mm_set1_ps(reciprocal)));
    } else if (DIV == DIVIDE_FLOAT) {
	q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum),
		_mm_set1_ps((float) count)));
    } else {
	uint32_t s[4];
	_mm_storeu_si128((__m128i *) s, sum);
	for (int k = 0; k < 4; k++) {
	    lane[k] = (uint32_t) ((double) s[k] / (double) count);
	}
	q = _mm_loadu_si128((const __m128i *) lane);
    }
    uint32_t sumLane[4];
    if (ALPHA == ALPHA_SCALED || !IDENTITY) {
	_mm_storeu_si128((__m128i *) sumLane, sum);
    }
    if (IDENTITY) {
	const __m128i packed = _mm_packs_epi32(q, q);
	const uint32_t bytes =
		(uint32_t) _mm_cvtsi128_si32(_mm_packus_epi16(packed, packed));
	if (PS == 4 && ALPHA == ALPHA_AS_COLOUR) {
	    return bytes;
	}
	uint32_t alpha = 255;
	if (ALPHA == ALPHA_ZERO) {
	    alpha = 0;
	} else if (ALPHA == ALPHA_SCALED) {
	    alpha = Pixgrid_ToByte(((double) (PS == 4 ? sumLane[3] : 255 * count)
		    * job.alphaFactor) / (double) count);
	}
	return (bytes & 0x00FFFFFFu) | alpha << 24;
    }
    _mm_storeu_si128((__m128i *) lane, q);
#else
    uint32_t sumLane[4];
    for (int k = 0; k < PS; k++) {
	sumLane[k] = job.prefix[run.hiIndex + k] - job.prefix[run.loIndex + k]
		+ ((anchor >> (8 * k)) & 0xFF);
	if (DIV == DIVIDE_RECIPROCAL) {
	    lane[k] = Pixgrid_DivideByReciprocal(sumLane[k], reciprocal);
	} else if (DIV == DIVIDE_FLOAT) {
	    lane[k] = (uint32_t) ((float) sumLane[k] / (float) count);
	} else {
	    lane[k] = (uint32_t) ((double) sumLane[k] / (double) count);
	}
    }
#endif

    /* Other layouts: pick each channel's lane, then place its byte. */
    const int *srcOff = job.srcPtr->offset;
    const int *dstOff = job.dstPtr->offset;
    unsigned char out[4];
    for (int k = 0; k < 3; k++) {
	out[dstOff[k]] = (unsigned char) lane[srcOff[k]];
    }
    unsigned char alpha = 255;
    if (ALPHA == ALPHA_ZERO) {
	alpha = 0;
    } else if (ALPHA == ALPHA_AS_COLOUR) {
	alpha = PS == 4 ? (unsigned char) lane[srcOff[3]] : 255;
    } else {
	alpha = Pixgrid_ToByte(((double) (PS == 4 ? sumLane[srcOff[3]] : 255 * count)
		* job.alphaFactor) / (double) count);
    }
    out[dstOff[3]] = alpha;
    uint32_t bytes;
    memcpy(&bytes, out, 4);
    return bytes;
}

/*
 *----------------------------------------------------------------------
 *
 * FillRow --
 *
 *	Fills the target pixels of one strip of one row, one run at a time.
 *	Where four pixels fit before the strip's end, a run's value is stored
 *	four times at once and the next run starts at the run's end, which
 *	writes each pixel without a branch on the run's length.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes the strip's nTargets pixels at outPtr and nothing beyond.
 *
 *----------------------------------------------------------------------
 */

template <int PS, DivideMode DIV, bool IDENTITY, AlphaMode ALPHA>
void
FillRow(
    const Job &job,
    int nRuns,				/* Runs in the strip. */
    int nTargets,			/* Target columns in the strip. */
    int nRows,				/* Source rows in the box. */
    const unsigned char *anchorRowPtr,	/* Source row of the anchors. */
    unsigned char *outPtr)		/* First target pixel. */
{
    const ColumnRun *runs = job.runs;
    const float *reciprocals = job.reciprocals;
    int t = 0;
    for (int r = 0; r < nRuns; r++) {
	const ColumnRun &run = runs[r];
	const uint32_t count = 1 + (uint32_t) nRows * (uint32_t) run.boxColumns;
	const uint32_t value = RunPixel<PS, DIV, IDENTITY, ALPHA>(job, run,
		anchorRowPtr, count,
		DIV == DIVIDE_RECIPROCAL ? reciprocals[run.boxColumns] : 0.0f);
	const int end = t + run.length;
	if (run.length == 1) {
	    memcpy(outPtr + 4 * t, &value, 4);
	    t = end;
	    continue;
	}
#ifdef PIXGRID_SSE2
	if (end + 3 <= nTargets) {
	    const __m128i four = _mm_set1_epi32((int) value);
	    do {
		_mm_storeu_si128((__m128i *) (outPtr + 4 * t), four);
		t += 4;
	    } while (t < end);
	    t = end;
	    continue;
	}
#else
	(void) nTargets;
#endif
	for (; t < end; t++) {
	    memcpy(outPtr + 4 * t, &value, 4);
	}
    }
}

template <int PS, DivideMode DIV>
void
FillRowForLayout(
    const Job &job, int nRuns, int nTargets, int nRows,
    const unsigned char *anchorRowPtr, unsigned char *outPtr)
{
    if (!job.identity) {
	if (job.alphaMode == ALPHA_AS_COLOUR) {
	    FillRow<PS, DIV, false, ALPHA_AS_COLOUR>(job, nRuns, nTargets, nRows, anchorRowPtr, outPtr);
	} else if (job.alphaMode == ALPHA_ZERO) {
	    FillRow<PS, DIV, false, ALPHA_ZERO>(job, nRuns, nTargets, nRows, anchorRowPtr, outPtr);
	} else {
	    FillRow<PS, DIV, false, ALPHA_SCALED>(job, nRuns, nTargets, nRows, anchorRowPtr, outPtr);
	}
    } else if (job.alphaMode == ALPHA_AS_COLOUR) {
	FillRow<PS, DIV, true, ALPHA_AS_COLOUR>(job, nRuns, nTargets, nRows, anchorRowPtr, outPtr);
    } else if (job.alphaMode == ALPHA_ZERO) {
	FillRow<PS, DIV, true, ALPHA_ZERO>(job, nRuns, nTargets, nRows, anchorRowPtr, outPtr);
    } else {
	FillRow<PS, DIV, true, ALPHA_SCALED>(job, nRuns, nTargets, nRows, anchorRowPtr, outPtr);
    }
}

template <int PS>
void
FillRowForCount(
    const Job &job, int nRuns, int nTargets, int nRows, uint32_t maxCount,
    const unsigned char *anchorRowPtr, unsigned char *outPtr)
{
    if (maxCount <= PIXGRID_MAX_RECIPROCAL_COUNT) {
	FillRowForLayout<PS, DIVIDE_RECIPROCAL>(job, nRuns, nTargets, nRows, anchorRowPtr, outPtr);
    } else if (maxCount <= MAX_FLOAT_COUNT) {
	FillRowForLayout<PS, DIVIDE_FLOAT>(job, nRuns, nTargets, nRows, anchorRowPtr, outPtr);
    } else {
	FillRowForLayout<PS, DIVIDE_DOUBLE>(job, nRuns, nTargets, nRows, anchorRowPtr, outPtr);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * StripResample --
 *
 *	The separable path: the target in vertical strips, each strip row by
 *	row. A row's prefix sums serve the rows after it that have the same
 *	box rows, and a row with the same anchor row as the one before is a
 *	copy of it.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills every target pixel.
 *
 *----------------------------------------------------------------------
 */

void
StripResample(
    Job &job,
    int width, int height)		/* Target size, both > 0. */
{
    const Tk_PhotoImageBlock *srcPtr = job.srcPtr;
    Tk_PhotoImageBlock *dstPtr = job.dstPtr;
    const int ps = job.pixelSize;
    const int capacity = STRIP_COLUMNS(ps);
    const double xScale = (double) srcPtr->width / (double) width;
    const double yScale = (double) srcPtr->height / (double) height;
    const double xHalf = xScale * 0.5, yHalf = yScale * 0.5;

    for (int x0 = 0; x0 < width; ) {
	const int firstCol = Pixgrid_BoxOf(x0, xScale, xHalf, srcPtr->width).lo;
	int lastCol = firstCol, maxBoxCols = 0, nRuns = 0, n = 0;
	while (x0 + n < width && nRuns < STRIP_RUNS) {
	    const PixgridAxisBox cols = Pixgrid_BoxOf(x0 + n, xScale, xHalf, srcPtr->width);
	    if (cols.hi - firstCol > capacity) {
		break;
	    }
	    ColumnRun &run = job.runs[nRuns++];
	    run.loIndex = (cols.lo - firstCol - 1) * ps;
	    run.hiIndex = (cols.hi - firstCol - 1) * ps;
	    run.boxColumns = cols.hi - cols.lo;
	    run.anchorByte = cols.anchor * ps;
	    run.length = 0;
	    /* Neighbours with the same anchor have the same box and value. */
	    do {
		run.length++;
		n++;
	    } while (x0 + n < width
		    && Pixgrid_BoxOf(x0 + n, xScale, xHalf, srcPtr->width).anchor == cols.anchor);
	    lastCol = cols.hi;
	    if (run.boxColumns > maxBoxCols) {
		maxBoxCols = run.boxColumns;
	    }
	}
	const unsigned char *stripSrcPtr = srcPtr->pixelPtr + (long) firstCol * ps;
	const int stripBytes = (lastCol - firstCol) * ps;
	PixgridAxisBox prev = {-1, -1, -1};
	int reciprocalRows = -1;

	for (int y = 0; y < height; y++) {
	    unsigned char *outPtr = dstPtr->pixelPtr + (long) y * dstPtr->pitch
		    + (long) x0 * 4;
	    const PixgridAxisBox rows = Pixgrid_BoxOf(y, yScale, yHalf, srcPtr->height);
	    if (rows.anchor == prev.anchor && rows.lo == prev.lo
		    && rows.hi == prev.hi) {
		memcpy(outPtr, outPtr - dstPtr->pitch, (size_t) n * 4);
		continue;
	    }
	    const int nRows = rows.hi - rows.lo;
	    if (rows.lo != prev.lo || rows.hi != prev.hi) {
		SumRows(stripSrcPtr + (long) rows.lo * srcPtr->pitch,
			srcPtr->pitch, nRows, stripBytes, ps, job.prefix);
	    }
	    prev = rows;
	    const uint32_t maxCount = 1 + (uint32_t) nRows * (uint32_t) maxBoxCols;
	    if (maxCount <= PIXGRID_MAX_RECIPROCAL_COUNT && reciprocalRows != nRows) {
		for (int c = 0; c <= maxBoxCols; c++) {
		    job.reciprocals[c] = Pixgrid_Reciprocal(1 + nRows * c);
		}
		reciprocalRows = nRows;
	    }
	    const unsigned char *anchorRowPtr = srcPtr->pixelPtr
		    + (long) rows.anchor * srcPtr->pitch;
	    if (ps == 4) {
		FillRowForCount<4>(job, nRuns, n, nRows, maxCount, anchorRowPtr, outPtr);
	    } else {
		FillRowForCount<3>(job, nRuns, n, nRows, maxCount, anchorRowPtr, outPtr);
	    }
	}
	x0 += n;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * PrefixSumResample --
 *
 *	Sets up the workspace of the prefix-sum strips and runs them. Kept
 *	out of line, so that its 56 KiB of stack are not held while the
 *	other paths run with theirs.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills every target pixel.
 *
 *----------------------------------------------------------------------
 */

__attribute__((noinline)) void
PrefixSumResample(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read. */
    int targetWidth, int targetHeight,	/* Target size, both > 0. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *targetPtr)	/* Layout and storage to fill. */
{
    uint32_t sums[COLUMN_SUM_WORDS];
    ColumnRun runs[STRIP_RUNS];
    float reciprocals[PIXGRID_MAX_RECIPROCAL_COUNT + 1];

    Job job;
    job.srcPtr = sourcePtr;
    job.dstPtr = targetPtr;
    job.pixelSize = sourcePtr->pixelSize;
    job.identity = targetPtr->offset[0] == 0 && targetPtr->offset[1] == 1
	    && targetPtr->offset[2] == 2 && targetPtr->offset[3] == 3
	    && sourcePtr->offset[0] == 0 && sourcePtr->offset[1] == 1
	    && sourcePtr->offset[2] == 2
	    && (sourcePtr->pixelSize == 3 || sourcePtr->offset[3] == 3);
    job.alphaFactor = alphaFactor;
    job.alphaMode = Pixgrid_AlphaModeOf(alphaFactor);
    memset(sums, 0, 4 * sizeof(uint32_t));
    job.prefix = sums + 4;
    job.runs = runs;
    job.reciprocals = reciprocals;
    StripResample(job, targetWidth, targetHeight);
}

} // namespace

/*
 * Whether a block is in Tk's own layout: four-byte pixels, red, green,
 * blue and alpha at offsets 0, 1, 2 and 3.
 */

static bool
IsTkLayout(
    const Tk_PhotoImageBlock *blockPtr)
{
    return blockPtr->pixelSize == 4 && blockPtr->offset[0] == 0
	    && blockPtr->offset[1] == 1 && blockPtr->offset[2] == 2
	    && blockPtr->offset[3] == 3;
}

/*
 *----------------------------------------------------------------------
 *
 * AxisFactsOf --
 *
 *	Visits the box of every target coordinate along one axis once.
 *
 * Results:
 *	The scale, the largest box, and whether every box is small or some
 *	box empty.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static PixgridAxisFacts
AxisFactsOf(
    int targetSize,		/* > 0 */
    int sourceSize)		/* > 0 */
{
    PixgridAxisFacts facts;
    facts.scale = (double) sourceSize / (double) targetSize;
    facts.half = facts.scale * 0.5;
    facts.largestBox = 0;
    facts.smallBoxes = 1;
    facts.emptyBox = 0;
    for (int t = 0; t < targetSize; t++) {
	const PixgridAxisBox box = Pixgrid_BoxOf(t, facts.scale, facts.half, sourceSize);
	const int n = box.hi - box.lo;
	if (n <= 0) {
	    facts.emptyBox = 1;
	}
	if (n > facts.largestBox) {
	    facts.largestBox = n;
	}
	if (box.lo != (box.anchor > 0 ? box.anchor - 1 : 0) || box.hi != box.anchor + 1) {
	    facts.smallBoxes = 0;
	}
    }
    return facts;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_PlanResample --
 *
 *	Computes the facts of both axes and chooses the one path that serves
 *	the call. This is the only place where a path is chosen.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills *planPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_PlanResample(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read. */
    int targetWidth, int targetHeight,	/* Size of the result. */
    const Tk_PhotoImageBlock *targetPtr,	/* Layout to fill. */
    PixgridPlan *planPtr)		/* Receives the plan. */
{
    memset(planPtr, 0, sizeof(*planPtr));
    if (targetWidth <= 0 || targetHeight <= 0) {
	planPtr->path = PIXGRID_PATH_NONE;
	return;
    }
    planPtr->x = AxisFactsOf(targetWidth, sourcePtr->width);
    planPtr->y = AxisFactsOf(targetHeight, sourcePtr->height);
    planPtr->tkLayout = IsTkLayout(sourcePtr) && IsTkLayout(targetPtr);
    const PixgridAxisFacts &x = planPtr->x, &y = planPtr->y;
    const double count = 1.0 + (double) x.largestBox * (double) y.largestBox;
    if (!planPtr->tkLayout || x.emptyBox || y.emptyBox) {
	planPtr->path = PIXGRID_PATH_PLAIN;
    } else if (x.smallBoxes && y.smallBoxes) {
	planPtr->path = PIXGRID_PATH_SMALL_BOX;
    } else if (count <= PIXGRID_MEDIUM_MAX_COUNT) {
	planPtr->path = PIXGRID_PATH_MEDIUM_BOX;
    } else if (x.largestBox <= PIXGRID_PREFIX_MAX_COLUMNS && count <= MAX_EXACT_COUNT) {
	planPtr->path = PIXGRID_PATH_PREFIX_SUM;
    } else {
	planPtr->path = PIXGRID_PATH_PLAIN;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_PathName --
 *
 *	Names a path, for reports of what a run covered.
 *
 * Results:
 *	A static string.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

const char *
Pixgrid_PathName(
    PixgridPath path)
{
    switch (path) {
    case PIXGRID_PATH_NONE:
	return "none";
    case PIXGRID_PATH_PLAIN:
	return "plain";
    case PIXGRID_PATH_SMALL_BOX:
	return "small-box";
    case PIXGRID_PATH_MEDIUM_BOX:
	return "medium-box";
    case PIXGRID_PATH_PREFIX_SUM:
	return "prefix-sum";
    case PIXGRID_PATH_COUNT:
	break;
    }
    return "?";
}

const char *
Pixgrid_KernelSetName(void)
{
#if defined(PIXGRID_HAVE_AVX2)
    if (Pixgrid_CpuHasAvx2()) {
	return "avx2";
    }
#endif
#if defined(PIXGRID_SSE2)
    return "sse2";
#else
    return "portable";
#endif
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_Resample --
 *
 *	Fills every pixel of the target block from the source block with the
 *	box-average rule, scaling the averaged alpha by alphaFactor.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes the four channels of each of the targetWidth x targetHeight
 *	pixels of the target block; nothing when either size is 0 or less.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_Resample(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read. */
    int targetWidth,			/* Width of the result, in pixels. */
    int targetHeight,			/* Height of the result, in pixels. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *targetPtr)	/* Layout and storage to fill. */
{
    PixgridPlan plan;
    Pixgrid_PlanResample(sourcePtr, targetWidth, targetHeight, targetPtr, &plan);
    switch (plan.path) {
    case PIXGRID_PATH_NONE:
	return;
    case PIXGRID_PATH_SMALL_BOX:
	if (Pixgrid_SmallBoxResample(sourcePtr, targetWidth, targetHeight,
		alphaFactor, targetPtr)) {
	    return;
	}
	break;
    case PIXGRID_PATH_MEDIUM_BOX:
	if (Pixgrid_MediumBoxResample(sourcePtr, targetWidth, targetHeight,
		alphaFactor, targetPtr)) {
	    return;
	}
	break;
    case PIXGRID_PATH_PREFIX_SUM:
	PrefixSumResample(sourcePtr, targetWidth, targetHeight, alphaFactor, targetPtr);
	return;
    case PIXGRID_PATH_PLAIN:
    case PIXGRID_PATH_COUNT:
	break;
    }
    PlainResample(sourcePtr, targetWidth, targetHeight, alphaFactor, targetPtr);
}
