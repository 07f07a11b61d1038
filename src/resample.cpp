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
 */

#include <string.h>

#include "exact_divide.h"
#include "resample.h"

#if defined(__SSE2__) && !defined(PIXGRID_PORTABLE)
#include <emmintrin.h>
#define PIXGRID_SSE2 1
#endif

namespace {

/*
 * Stack budget: 40 KiB of column sums, 12 KiB of per-target-column
 * entries and 4 KiB of reciprocals, well inside 64 KiB.
 */

const int COLUMN_SUM_WORDS = 10240;
const int STRIP_TARGETS = 1024;

/* Sums must stay exact in 32 bits: 255 * count < 2^32. */
const double MAX_EXACT_COUNT = 4294967295.0 / 255.0;

/* Quotients up to this count are exact in single precision. */
const int MAX_FLOAT_COUNT = 65536;

/*
 *----------------------------------------------------------------------
 *
 * ToByte --
 *
 *	Truncates a channel value toward zero and stores it as a byte.
 *
 * Results:
 *	The byte. Values below 0 and NaN give 0; values above 255 give 255.
 *	Colour channels, and alpha for factors in [0, 1], already lie in
 *	0..255; the clamp makes any other alpha factor safe.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

inline unsigned char
ToByte(
    double value)		/* Channel value before truncation. */
{
    if (!(value > 0.0)) {
	return 0;
    }
    if (value >= 255.0) {
	return 255;
    }
    return (unsigned char) (int) value;
}

/*
 * The box of target coordinate t along one axis: its anchor and the
 * half-open range [lo, hi) of source positions inside the image.
 */

struct AxisBox {
    int anchor;
    int lo;
    int hi;
};

inline AxisBox
BoxOf(
    int t,			/* Target coordinate. */
    double scale,		/* Source size / target size. */
    double half,		/* scale * 0.5 */
    int size)			/* Source size on this axis. */
{
    AxisBox box;
    box.anchor = (int) ((double) t * scale);
    int lo = (int) ((double) box.anchor - half);
    const double limit = (double) box.anchor + half;

    /* Positions are visited while below the limit: up to ceil(limit). */
    int hi = (int) limit;
    if ((double) hi < limit) {
	hi++;
    }
    if (lo < 0) {
	lo = 0;
    }
    if (hi > size) {
	hi = size;
    }
    box.lo = lo;
    box.hi = hi > lo ? hi : lo;
    return box;
}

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
	const AxisBox rows = BoxOf(y, yScale, yScale * 0.5, srcPtr->height);
	for (int x = 0; x < width; x++) {
	    const AxisBox cols = BoxOf(x, xScale, xScale * 0.5, srcPtr->width);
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
		outPtr[dstPtr->offset[k]] = ToByte((double) sum[k] / count);
	    }
	    outPtr[dstPtr->offset[3]] =
		    ToByte(((double) sum[3] * alphaFactor) / count);
	}
    }
}

/*
 * What a target pixel of a strip needs: where its box columns start in the
 * column sums, how many there are, and the byte offset of its anchor in a
 * source row.
 */

struct ColumnEntry {
    int sumIndex;
    int count;
    int anchorByte;
};

enum AlphaMode { ALPHA_AS_COLOUR, ALPHA_ZERO, ALPHA_SCALED };
enum DivideMode { DIVIDE_RECIPROCAL, DIVIDE_FLOAT, DIVIDE_DOUBLE };

/*
 * Everything fixed for one call, and the state of the strip and row being
 * filled.
 */

struct Job {
    const Tk_PhotoImageBlock *srcPtr;
    Tk_PhotoImageBlock *dstPtr;
    int pixelSize;
    bool identity;		/* Source and target bytes both R, G, B(, A). */
    AlphaMode alphaMode;
    double alphaFactor;
    int srcAlphaLane;		/* Lane of alpha in the sums, or -1. */
    uint32_t *sums;		/* Column sums, one per source byte. */
    ColumnEntry *entries;	/* One per target column of the strip. */
    float *reciprocals;		/* By box column count, for this row. */
};

/*
 *----------------------------------------------------------------------
 *
 * SumRows --
 *
 *	Adds the bytes of nRows source rows into sums, one sum per byte
 *	position; up to four rows at a time are added in 16-bit lanes, which
 *	cannot overflow (4 * 255), before they are widened.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Overwrites sums[0 .. nBytes).
 *
 *----------------------------------------------------------------------
 */

void
SumRows(
    const unsigned char *firstPtr,	/* First byte of the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,				/* Rows to add, >= 1. */
    int nBytes,				/* Bytes per row to add. */
    uint32_t *sums)			/* Receives the sums. */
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
}

/*
 *----------------------------------------------------------------------
 *
 * BoxPixel --
 *
 *	Computes one target pixel from the column sums of its box, its
 *	anchor and its sample count.
 *
 * Results:
 *	The pixel's four bytes in target byte order.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

template <int PS, DivideMode DIV>
inline uint32_t
BoxPixel(
    const Job &job,
    const ColumnEntry &entry,		/* The target column. */
    const unsigned char *anchorRowPtr,	/* Source row of the anchor. */
    uint32_t count,			/* Samples in the box plus one. */
    float reciprocal)			/* For DIVIDE_RECIPROCAL. */
{
    const uint32_t *p = job.sums + entry.sumIndex;
    uint32_t anchor = 0;
    memcpy(&anchor, anchorRowPtr + entry.anchorByte, PS);
    uint32_t lane[4];
#ifdef PIXGRID_SSE2
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = _mm_unpacklo_epi16(
	    _mm_unpacklo_epi8(_mm_cvtsi32_si128((int) anchor), zero), zero);
    for (int c = 0; c < entry.count; c++, p += PS) {
	sum = _mm_add_epi32(sum, _mm_loadu_si128((const __m128i *) p));
    }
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
    uint32_t alphaSum = 0;
    if (job.alphaMode == ALPHA_SCALED && PS == 4) {
	uint32_t s[4];
	_mm_storeu_si128((__m128i *) s, sum);
	alphaSum = s[job.srcAlphaLane];
    }
    if (job.identity) {
	const __m128i packed = _mm_packs_epi32(q, q);
	uint32_t bytes = (uint32_t) _mm_cvtsi128_si32(_mm_packus_epi16(packed, packed));
	if (PS == 4 && job.alphaMode == ALPHA_AS_COLOUR) {
	    return bytes;
	}
	unsigned char alpha = 255;
	if (job.alphaMode == ALPHA_ZERO) {
	    alpha = 0;
	} else if (job.alphaMode == ALPHA_SCALED) {
	    alpha = ToByte(((double) (PS == 4 ? alphaSum : 255 * count)
		    * job.alphaFactor) / (double) count);
	}
	return (bytes & 0x00FFFFFFu) | ((uint32_t) alpha << 24);
    }
    _mm_storeu_si128((__m128i *) lane, q);
#else
    uint32_t s[4];
    for (int k = 0; k < 4; k++) {
	s[k] = k < PS ? (anchor >> (8 * k)) & 0xFF : 0;
    }
    for (int c = 0; c < entry.count; c++, p += PS) {
	for (int k = 0; k < PS; k++) {
	    s[k] += p[k];
	}
    }
    for (int k = 0; k < PS; k++) {
	if (DIV == DIVIDE_RECIPROCAL) {
	    lane[k] = Pixgrid_DivideByReciprocal(s[k], reciprocal);
	} else if (DIV == DIVIDE_FLOAT) {
	    lane[k] = (uint32_t) ((float) s[k] / (float) count);
	} else {
	    lane[k] = (uint32_t) ((double) s[k] / (double) count);
	}
    }
    const uint32_t alphaSum = PS == 4 ? s[job.srcAlphaLane] : 0;
#endif

    /* General layouts: pick each channel's lane, then place its byte. */
    const int *srcOff = job.srcPtr->offset;
    const int *dstOff = job.dstPtr->offset;
    unsigned char out[4];
    for (int k = 0; k < 3; k++) {
	out[dstOff[k]] = (unsigned char) lane[srcOff[k]];
    }
    unsigned char alpha = 255;
    if (job.alphaMode == ALPHA_ZERO) {
	alpha = 0;
    } else if (job.alphaMode == ALPHA_AS_COLOUR) {
	alpha = PS == 4 ? (unsigned char) lane[srcOff[3]] : 255;
    } else {
	alpha = ToByte(((double) (PS == 4 ? alphaSum : 255 * count)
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
 *	Fills the target pixels of one strip of one row from the column
 *	sums. Neighbours with the same anchor share their value.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes nTargets pixels at outPtr.
 *
 *----------------------------------------------------------------------
 */

template <int PS, DivideMode DIV>
void
FillRow(
    const Job &job,
    int nTargets,			/* Target columns in the strip. */
    int nRows,				/* Source rows in the box. */
    const unsigned char *anchorRowPtr,	/* Source row of the anchors. */
    unsigned char *outPtr)		/* First target pixel. */
{
    int lastAnchor = -1;
    uint32_t value = 0;
    for (int t = 0; t < nTargets; t++) {
	const ColumnEntry &entry = job.entries[t];
	if (entry.anchorByte != lastAnchor) {
	    const uint32_t count = 1 + (uint32_t) nRows * (uint32_t) entry.count;
	    value = BoxPixel<PS, DIV>(job, entry, anchorRowPtr, count,
		    DIV == DIVIDE_RECIPROCAL ? job.reciprocals[entry.count] : 0.0f);
	    lastAnchor = entry.anchorByte;
	}
	memcpy(outPtr + 4 * t, &value, 4);
    }
}

template <int PS>
void
FillRowAnyCount(
    const Job &job,
    int nTargets,
    int nRows,
    uint32_t maxCount,			/* Largest count in the row. */
    const unsigned char *anchorRowPtr,
    unsigned char *outPtr)
{
    if (maxCount <= PIXGRID_MAX_RECIPROCAL_COUNT) {
	FillRow<PS, DIVIDE_RECIPROCAL>(job, nTargets, nRows, anchorRowPtr, outPtr);
    } else if (maxCount <= MAX_FLOAT_COUNT) {
	FillRow<PS, DIVIDE_FLOAT>(job, nTargets, nRows, anchorRowPtr, outPtr);
    } else {
	FillRow<PS, DIVIDE_DOUBLE>(job, nTargets, nRows, anchorRowPtr, outPtr);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * StripResample --
 *
 *	The separable path: the target in vertical strips, each strip row by
 *	row, the column sums of a row reused by the rows after it that have
 *	the same box rows, and a row with the same anchor row copied.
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
    const int capacity = COLUMN_SUM_WORDS / ps - 1;
    const double xScale = (double) srcPtr->width / (double) width;
    const double yScale = (double) srcPtr->height / (double) height;
    const double xHalf = xScale * 0.5, yHalf = yScale * 0.5;

    for (int x0 = 0; x0 < width; ) {
	const int firstCol = BoxOf(x0, xScale, xHalf, srcPtr->width).lo;
	int lastCol = firstCol, maxBoxCols = 0, n = 0;
	for (; x0 + n < width && n < STRIP_TARGETS; n++) {
	    const AxisBox cols = BoxOf(x0 + n, xScale, xHalf, srcPtr->width);
	    if (cols.hi - firstCol > capacity) {
		break;
	    }
	    job.entries[n].sumIndex = (cols.lo - firstCol) * ps;
	    job.entries[n].count = cols.hi - cols.lo;
	    job.entries[n].anchorByte = cols.anchor * ps;
	    lastCol = cols.hi;
	    if (cols.hi - cols.lo > maxBoxCols) {
		maxBoxCols = cols.hi - cols.lo;
	    }
	}
	const unsigned char *stripSrcPtr = srcPtr->pixelPtr + (long) firstCol * ps;
	const int stripBytes = (lastCol - firstCol) * ps;

	/* Three-byte pixels load four sums; the one past the strip is ignored. */
	job.sums[stripBytes] = 0;
	AxisBox prev = {-1, -1, -1};
	int reciprocalRows = -1;

	for (int y = 0; y < height; y++) {
	    unsigned char *outPtr = dstPtr->pixelPtr + (long) y * dstPtr->pitch
		    + (long) x0 * 4;
	    const AxisBox rows = BoxOf(y, yScale, yHalf, srcPtr->height);
	    if (rows.anchor == prev.anchor && rows.lo == prev.lo
		    && rows.hi == prev.hi) {
		memcpy(outPtr, outPtr - dstPtr->pitch, (size_t) n * 4);
		continue;
	    }
	    const int nRows = rows.hi - rows.lo;
	    if (rows.lo != prev.lo || rows.hi != prev.hi) {
		SumRows(stripSrcPtr + (long) rows.lo * srcPtr->pitch,
			srcPtr->pitch, nRows, stripBytes, job.sums);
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
		FillRowAnyCount<4>(job, n, nRows, maxCount, anchorRowPtr, outPtr);
	    } else {
		FillRowAnyCount<3>(job, n, nRows, maxCount, anchorRowPtr, outPtr);
	    }
	}
	x0 += n;
    }
}

/*
 * Whether the strip path serves these blocks: three- or four-byte source
 * pixels whose channels lie inside the pixel, a target of four-byte pixels
 * whose channels fill it, boxes that fit a strip and sums that fit in 32
 * bits.
 */

bool
StripsServe(
    const Tk_PhotoImageBlock *srcPtr,
    const Tk_PhotoImageBlock *dstPtr,
    int width, int height)
{
    const int ps = srcPtr->pixelSize;
    if (ps != 3 && ps != 4) {
	return false;
    }
    for (int k = 0; k < ps && k < 4; k++) {
	if (srcPtr->offset[k] < 0 || srcPtr->offset[k] >= ps) {
	    return false;
	}
    }
    if (dstPtr->pixelSize != 4) {
	return false;
    }
    int seen = 0;
    for (int k = 0; k < 4; k++) {
	if (dstPtr->offset[k] < 0 || dstPtr->offset[k] > 3) {
	    return false;
	}
	seen |= 1 << dstPtr->offset[k];
    }
    if (seen != 15) {
	return false;
    }

    /* A box spans at most scale + 2 positions, and never more than the source. */
    double boxCols = (double) srcPtr->width / width + 2.0;
    double boxRows = (double) srcPtr->height / height + 2.0;
    if (boxCols > srcPtr->width) {
	boxCols = srcPtr->width;
    }
    if (boxRows > srcPtr->height) {
	boxRows = srcPtr->height;
    }
    return boxCols <= COLUMN_SUM_WORDS / ps - 1
	    && boxCols * boxRows + 1.0 <= MAX_EXACT_COUNT;
}

} // namespace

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
    if (targetWidth <= 0 || targetHeight <= 0) {
	return;
    }
    if (!StripsServe(sourcePtr, targetPtr, targetWidth, targetHeight)) {
	PlainResample(sourcePtr, targetWidth, targetHeight, alphaFactor, targetPtr);
	return;
    }

    uint32_t sums[COLUMN_SUM_WORDS];
    ColumnEntry entries[STRIP_TARGETS];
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
    if (alphaFactor == 1.0) {
	job.alphaMode = ALPHA_AS_COLOUR;
    } else if (!(alphaFactor > 0.0)) {
	/* Zero, negative or NaN: (sum * factor) / count is never above 0. */
	job.alphaMode = ALPHA_ZERO;
    } else {
	job.alphaMode = ALPHA_SCALED;
    }
    job.srcAlphaLane = sourcePtr->pixelSize == 4 ? sourcePtr->offset[3] : -1;
    job.sums = sums;
    job.entries = entries;
    job.reciprocals = reciprocals;
    StripResample(job, targetWidth, targetHeight);
}
