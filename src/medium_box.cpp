/*
 * medium_box.cpp --
 *
 *	Resampling when every box, anchor included, counts at most 257
 *	samples, so that every sum fits 16 bits (257 * 255 = 65535): shrinking
 *	by up to about 15 on both axes, the common case for thumbnails and
 *	screen sizes. For each target row the bytes of its box rows are added
 *	column by column into 16-bit sums; each target pixel then adds the
 *	sums of its box columns and its anchor, and divides exactly by the
 *	reciprocal of exact_divide.h.
 *
 *	The path takes RGBA and RGB sources in that byte order and an RGBA
 *	target; other layouts go to the general path. Its workspace is a row
 *	of sums and a column table on the stack.
 */

#include <string.h>

#include "avx2_kernels.h"
#include "box_rule.h"
#include "exact_divide.h"
#include "medium_box.h"

namespace {

/*
 * Stack budget: 32 KiB of sums (plus a lane that a three-byte pixel's
 * four-lane load reads and ignores), 12 KiB of columns, 1 KiB of
 * reciprocals.
 */

const int SUM_LANES = 16384;
const int STRIP_TARGETS = 1024;
const int MAX_COUNT = 257;

/* One target column of a strip: its box columns and its anchor. */

struct Column {
    int firstLane;		/* Sum lane of the first box column. */
    int boxColumns;
    int anchorByte;		/* Offset of the anchor in a source row. */
};

struct Job {
    const Tk_PhotoImageBlock *srcPtr;
    PixgridAlphaMode alphaMode;
    double alphaFactor;
    uint16_t *sums;		/* SUM_LANES + 1 lanes. */
    Column *columns;		/* STRIP_TARGETS entries. */
    float *reciprocals;		/* By box column count, for this row. */
    void (*sumRows)(const unsigned char *, long, int, int, uint16_t *);
};

/*
 *----------------------------------------------------------------------
 *
 * SumRows --
 *
 *	Adds nRows source rows byte by byte into 16-bit sums.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Overwrites sums[0 .. nBytes - 1].
 *
 *----------------------------------------------------------------------
 */

void
SumRows(
    const unsigned char *firstPtr,	/* First byte of the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,				/* Rows to add, 1 .. 257. */
    int nBytes,				/* Bytes per row. */
    uint16_t *sums)			/* Receives nBytes sums. */
{
    int b = 0;
#ifdef PIXGRID_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; b + 16 <= nBytes; b += 16) {
	__m128i lo = zero, hi = zero;
	const unsigned char *p = firstPtr + b;
	for (int r = 0; r < nRows; r++, p += pitch) {
	    const __m128i v = _mm_loadu_si128((const __m128i *) p);
	    lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
	    hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
	}
	_mm_storeu_si128((__m128i *) (sums + b), lo);
	_mm_storeu_si128((__m128i *) (sums + b + 8), hi);
    }
#endif
    for (; b < nBytes; b++) {
	unsigned s = 0;
	const unsigned char *p = firstPtr + b;
	for (int r = 0; r < nRows; r++, p += pitch) {
	    s += *p;
	}
	sums[b] = (uint16_t) s;
    }
}

/*
 * The alpha of a finished pixel whose colour bytes are in place.
 */

template <int PS, PixgridAlphaMode ALPHA>
inline uint32_t
WithAlpha(
    const Job &job,
    uint32_t value,			/* Bytes R, G, B, A as divided. */
    uint32_t alphaSum,			/* Alpha sum, for a four-byte source. */
    uint32_t count)			/* Samples in the box plus one. */
{
    if (PS == 4 && ALPHA == ALPHA_AS_COLOUR) {
	return value;
    }
    uint32_t alpha = 255;
    if (ALPHA == ALPHA_ZERO) {
	alpha = 0;
    } else if (ALPHA == ALPHA_SCALED) {
	alpha = Pixgrid_ToByte(((double) (PS == 4 ? alphaSum : 255 * count)
		* job.alphaFactor) / (double) count);
    }
    return (value & 0x00FFFFFFu) | alpha << 24;
}

#ifdef PIXGRID_SSE2
/*
 * The four 16-bit channel sums of one target pixel: its box columns'
 * sums and its anchor. A three-byte pixel's fourth lane is not used.
 */

template <int PS>
inline __m128i
BoxSum(
    const Job &job,
    const Column &col,
    const unsigned char *anchorRowPtr,	/* Source row of the anchor. */
    const unsigned char *lastPixelPtr)	/* Last pixel of the source. */
{
    const unsigned char *a = anchorRowPtr + col.anchorByte;
    uint32_t anchor;
    if (PS == 4 || a != lastPixelPtr) {
	/* A three-byte pixel's fourth byte is the next one's, or padding. */
	memcpy(&anchor, a, 4);
    } else {
	anchor = (uint32_t) a[0] | (uint32_t) a[1] << 8 | (uint32_t) a[2] << 16;
    }
    __m128i sum = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int) anchor), _mm_setzero_si128());
    const uint16_t *p = job.sums + col.firstLane;
    for (int k = 0; k < col.boxColumns; k++) {
	sum = _mm_add_epi16(sum, _mm_loadl_epi64((const __m128i *) (p + PS * k)));
    }
    return sum;
}
#endif

/*
 *----------------------------------------------------------------------
 *
 * FillRow --
 *
 *	Computes the target pixels of one strip of one row from the row's
 *	column sums, two pixels at a time where vectors serve: their sums
 *	share one register, and their divisions two.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes nTargets pixels at outPtr.
 *
 *----------------------------------------------------------------------
 */

template <int PS, PixgridAlphaMode ALPHA>
void
FillRow(
    const Job &job,
    int nTargets,			/* Target columns in the strip. */
    int nRows,				/* Source rows in the box. */
    const unsigned char *anchorRowPtr,	/* Source row of the anchors. */
    unsigned char *outPtr)		/* First target pixel. */
{
#ifdef PIXGRID_SSE2
    const __m128i zero = _mm_setzero_si128();
    const Tk_PhotoImageBlock *srcPtr = job.srcPtr;
    const unsigned char *lastPixelPtr = srcPtr->pixelPtr
	    + (long) (srcPtr->height - 1) * srcPtr->pitch + (long) (srcPtr->width - 1) * PS;
    /* Three-byte pixels: the fourth byte becomes opaque alpha. */
    const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i opaque = _mm_set1_epi32((int) 0xFF000000u);
    for (int t = 0; t < nTargets; t += 2) {
	const bool pair = t + 1 < nTargets;
	const Column &colA = job.columns[t];
	const Column &colB = job.columns[pair ? t + 1 : t];
	const __m128i sum = _mm_unpacklo_epi64(
		BoxSum<PS>(job, colA, anchorRowPtr, lastPixelPtr),
		BoxSum<PS>(job, colB, anchorRowPtr, lastPixelPtr));
	const __m128i qA = _mm_cvttps_epi32(_mm_mul_ps(
		_mm_cvtepi32_ps(_mm_unpacklo_epi16(sum, zero)),
		_mm_set1_ps(job.reciprocals[colA.boxColumns])));
	const __m128i qB = _mm_cvttps_epi32(_mm_mul_ps(
		_mm_cvtepi32_ps(_mm_unpackhi_epi16(sum, zero)),
		_mm_set1_ps(job.reciprocals[colB.boxColumns])));
	const __m128i packed = _mm_packs_epi32(qA, qB);
	__m128i bytes = _mm_packus_epi16(packed, packed);
	if (PS == 3 && ALPHA != ALPHA_SCALED) {
	    bytes = _mm_and_si128(bytes, colourMask);
	    if (ALPHA == ALPHA_AS_COLOUR) {
		bytes = _mm_or_si128(bytes, opaque);
	    }
	} else if (ALPHA == ALPHA_ZERO) {
	    bytes = _mm_and_si128(bytes, colourMask);
	}
	uint32_t value[2];
	_mm_storel_epi64((__m128i *) value, bytes);
	if (ALPHA == ALPHA_SCALED) {
	    value[0] = WithAlpha<PS, ALPHA>(job, value[0],
		    (uint32_t) _mm_extract_epi16(sum, 3),
		    1 + (uint32_t) nRows * (uint32_t) colA.boxColumns);
	    value[1] = WithAlpha<PS, ALPHA>(job, value[1],
		    (uint32_t) _mm_extract_epi16(sum, 7),
		    1 + (uint32_t) nRows * (uint32_t) colB.boxColumns);
	}
	memcpy(outPtr + 4 * t, value, pair ? 8 : 4);
    }
#else
    for (int t = 0; t < nTargets; t++) {
	const Column &col = job.columns[t];
	const unsigned char *a = anchorRowPtr + col.anchorByte;
	const float reciprocal = job.reciprocals[col.boxColumns];
	const uint16_t *p = job.sums + col.firstLane;
	uint32_t lane[4] = {a[0], a[1], a[2], PS == 4 ? a[3] : 0u};
	for (int k = 0; k < col.boxColumns; k++) {
	    for (int c = 0; c < PS; c++) {
		lane[c] += p[PS * k + c];
	    }
	}
	uint32_t value = 0;
	for (int c = 0; c < 4; c++) {
	    value |= Pixgrid_DivideByReciprocal(lane[c], reciprocal) << (8 * c);
	}
	value = WithAlpha<PS, ALPHA>(job, value, lane[3],
		1 + (uint32_t) nRows * (uint32_t) col.boxColumns);
	memcpy(outPtr + 4 * t, &value, 4);
    }
#endif
}

template <int PS>
void
FillRowForAlpha(
    const Job &job, int nTargets, int nRows,
    const unsigned char *anchorRowPtr, unsigned char *outPtr)
{
    if (job.alphaMode == ALPHA_AS_COLOUR) {
	FillRow<PS, ALPHA_AS_COLOUR>(job, nTargets, nRows, anchorRowPtr, outPtr);
    } else if (job.alphaMode == ALPHA_ZERO) {
	FillRow<PS, ALPHA_ZERO>(job, nTargets, nRows, anchorRowPtr, outPtr);
    } else {
	FillRow<PS, ALPHA_SCALED>(job, nTargets, nRows, anchorRowPtr, outPtr);
    }
}

/*
 * The largest box along an axis, or -1 when some box is empty (which the
 * rule allows only for degenerate scales this path leaves alone).
 */

int
LargestBox(
    int targetSize,
    int sourceSize)
{
    const double scale = (double) sourceSize / (double) targetSize;
    /* A box spans at most scale + 2 positions; more could not pass below. */
    if (!(scale <= (double) MAX_COUNT)) {
	return -1;
    }
    int largest = 0;
    for (int t = 0; t < targetSize; t++) {
	const PixgridAxisBox box = Pixgrid_BoxOf(t, scale, scale * 0.5, sourceSize);
	if (box.hi <= box.lo) {
	    return -1;
	}
	if (box.hi - box.lo > largest) {
	    largest = box.hi - box.lo;
	}
    }
    return largest;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_MediumBoxResample --
 *
 *	Resamples with 16-bit sums when every box counts at most 257 samples
 *	and the layouts are RGBA or RGB to RGBA.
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
Pixgrid_MediumBoxResample(
    const Tk_PhotoImageBlock *srcPtr,	/* Pixels to read. */
    int width, int height,		/* Target size, both > 0. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *dstPtr)		/* Layout and storage to fill. */
{
    const int ps = srcPtr->pixelSize;
    if ((ps != 3 && ps != 4) || dstPtr->pixelSize != 4) {
	return false;
    }
    for (int k = 0; k < 4; k++) {
	if (dstPtr->offset[k] != k || (k < ps && srcPtr->offset[k] != k)) {
	    return false;
	}
    }
    const int boxCols = LargestBox(width, srcPtr->width);
    const int boxRows = LargestBox(height, srcPtr->height);
    if (boxCols < 0 || boxRows < 0 || 1 + (long) boxCols * boxRows > MAX_COUNT) {
	return false;
    }

    uint16_t sums[SUM_LANES + 1];
    Column columns[STRIP_TARGETS];
    float reciprocals[MAX_COUNT + 1];
    Job job;
    job.srcPtr = srcPtr;
    job.alphaFactor = alphaFactor;
    job.alphaMode = Pixgrid_AlphaModeOf(alphaFactor);
    job.sums = sums;
    job.columns = columns;
    job.reciprocals = reciprocals;
    job.sumRows = SumRows;
#ifdef PIXGRID_HAVE_AVX2
    if (Pixgrid_CpuHasAvx2()) {
	job.sumRows = Pixgrid_SumRows16Avx2;
    }
#endif

    const double xScale = (double) srcPtr->width / (double) width;
    const double yScale = (double) srcPtr->height / (double) height;
    const int capacity = SUM_LANES / ps;

    for (int x0 = 0; x0 < width; ) {
	const int firstCol = Pixgrid_BoxOf(x0, xScale, xScale * 0.5, srcPtr->width).lo;
	int n = 0, lastCol = firstCol;
	while (x0 + n < width && n < STRIP_TARGETS) {
	    const PixgridAxisBox box = Pixgrid_BoxOf(x0 + n, xScale, xScale * 0.5, srcPtr->width);
	    if (box.hi - firstCol > capacity) {
		break;
	    }
	    columns[n].firstLane = (box.lo - firstCol) * ps;
	    columns[n].boxColumns = box.hi - box.lo;
	    columns[n].anchorByte = box.anchor * ps;
	    lastCol = box.hi > lastCol ? box.hi : lastCol;
	    n++;
	}
	const unsigned char *stripPtr = srcPtr->pixelPtr + (long) firstCol * ps;
	const int stripBytes = (lastCol - firstCol) * ps;
	/* The lane a three-byte load reads past the strip's last sum. */
	memset(sums + stripBytes, 0, sizeof(uint16_t));
	PixgridAxisBox prev = {-1, -1, -1};

	for (int y = 0; y < height; y++) {
	    unsigned char *outPtr = dstPtr->pixelPtr + (long) y * dstPtr->pitch + 4L * x0;
	    const PixgridAxisBox rows = Pixgrid_BoxOf(y, yScale, yScale * 0.5, srcPtr->height);
	    if (rows.anchor == prev.anchor && rows.lo == prev.lo && rows.hi == prev.hi) {
		memcpy(outPtr, outPtr - dstPtr->pitch, (size_t) n * 4);
		continue;
	    }
	    const int nRows = rows.hi - rows.lo;
	    if (rows.lo != prev.lo || rows.hi != prev.hi) {
		job.sumRows(stripPtr + (long) rows.lo * srcPtr->pitch, srcPtr->pitch,
			nRows, stripBytes, sums);
		for (int c = 1; c <= boxCols; c++) {
		    reciprocals[c] = Pixgrid_Reciprocal(1 + nRows * c);
		}
	    }
	    prev = rows;
	    const unsigned char *anchorRowPtr = srcPtr->pixelPtr
		    + (long) rows.anchor * srcPtr->pitch;
	    if (ps == 4) {
		FillRowForAlpha<4>(job, n, nRows, anchorRowPtr, outPtr);
	    } else {
		FillRowForAlpha<3>(job, n, nRows, anchorRowPtr, outPtr);
	    }
	}
	x0 += n;
    }
    return true;
}
