/*
 * area_portable.cpp --
 *
 *	The area rule's kernels in plain C++: the portable kernel set's,
 *	shared by the SSE2 set, and the form the AVX2 ones must equal.
 */

#include <string.h>

#include <type_traits>

#include "kernels.h"

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaReduceRowPortable --
 *
 *	Reduces one source row along x: for each target column the eight
 *	sums (kernels.h) over its span, the first and last pixels times
 *	their weights and those between times `whole`.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes n * PIXGRID_AREA_LANES sums.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaReduceRowPortable(
    const unsigned char *rowPtr,	/* Pixel 0 of the source row. */
    int rowPixels,			/* Pixels of the row. */
    const PixgridAreaSpan *spans,	/* The target columns' spans. */
    const uint16_t *weights,		/* Not used here. */
    int n,				/* Target columns. */
    uint32_t whole,			/* Weight of a wholly covered pixel. */
    int weighted,			/* 0: only the plain sums are used. */
    uint32_t *sums)			/* n * PIXGRID_AREA_LANES sums. */
{
    (void) weighted;
    (void) rowPixels;
    (void) weights;
    for (int j = 0; j < n; j++, sums += PIXGRID_AREA_LANES) {
	const PixgridAreaSpan &span = spans[j];
	const unsigned char *p = rowPtr + 4 * (ptrdiff_t) span.lo;
	uint32_t v[PIXGRID_AREA_LANES], inner[PIXGRID_AREA_LANES] = {0};
	Pixgrid_AreaPixelValues(p, v);
	for (int q = 0; q < PIXGRID_AREA_LANES; q++) {
	    sums[q] = v[q] * span.first;
	}
	if (span.n == 1) {
	    continue;
	}
	for (int k = 1; k < span.n - 1; k++) {
	    Pixgrid_AreaPixelValues(p + 4 * k, v);
	    for (int q = 0; q < PIXGRID_AREA_LANES; q++) {
		inner[q] += v[q];
	    }
	}
	Pixgrid_AreaPixelValues(p + 4 * (ptrdiff_t) (span.n - 1), v);
	for (int q = 0; q < PIXGRID_AREA_LANES; q++) {
	    sums[q] += inner[q] * whole + v[q] * span.last;
	}
    }
}

/* Finishes a target row of the area rule, one pixel at a time. */

void
Pixgrid_AreaFinishRowPortable(
    const PixgridAreaFinish *finishPtr,
    unsigned char *outPtr)		/* n pixels, R, G, B, A. */
{
    for (int j = 0; j < finishPtr->n; j++) {
	Pixgrid_AreaFinishPixel(finishPtr, j, outPtr + 4 * j);
    }
}

/* The column sums of the rows of a target row (kernels.h). */

void
Pixgrid_AreaSumColumnsPortable(
    const unsigned char *firstPtr,	/* The first column in the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,				/* >= 1 */
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,	/* Row weights. */
    int m,				/* Columns. */
    uint32_t *sums)			/* m * PIXGRID_AREA_LANES sums. */
{
    for (int i = 0; i < m; i++, sums += PIXGRID_AREA_LANES) {
	const unsigned char *p = firstPtr + 4 * (ptrdiff_t) i;
	for (int q = 0; q < PIXGRID_AREA_LANES; q++) {
	    sums[q] = 0;
	}
	for (int k = 0; k < nRows; k++, p += pitch) {
	    const uint32_t w = Pixgrid_RowWeight(k, nRows, wFirst, wWhole, wLast);
	    uint32_t v[PIXGRID_AREA_LANES];
	    Pixgrid_AreaPixelValues(p, v);
	    for (int q = 0; q < PIXGRID_AREA_LANES; q++) {
		sums[q] += w * v[q];
	    }
	}
    }
}

/* Target columns from column sums, in double precision (kernels.h). */

void
Pixgrid_AreaSpanColumnsPortable(
    const uint32_t *sums,		/* Column sums from firstColumn on. */
    const PixgridAreaSpan *spans,	/* The target columns' spans. */
    int n,				/* Target columns. */
    int firstColumn,			/* Source column of sums[0]. */
    uint32_t whole,			/* Weight of a wholly covered column. */
    double *outPtr)			/* n * PIXGRID_AREA_LANES sums. */
{
    for (int j = 0; j < n; j++, outPtr += PIXGRID_AREA_LANES) {
	const PixgridAreaSpan &span = spans[j];
	const uint32_t *c = sums + (ptrdiff_t) (span.lo - firstColumn) * PIXGRID_AREA_LANES;
	for (int q = 0; q < PIXGRID_AREA_LANES; q++) {
	    double sum = (double) span.first * (double) c[q];
	    if (span.n > 1) {
		double inner = 0.0;
		for (int k = 1; k < span.n - 1; k++) {
		    inner += (double) c[k * PIXGRID_AREA_LANES + q];
		}
		sum += (double) whole * inner
			+ (double) span.last * (double) c[(span.n - 1) * PIXGRID_AREA_LANES + q];
	    }
	    outPtr[q] = sum;
	}
    }
}

/* Pixels copied with their alpha through the table (kernels.h). */

void
Pixgrid_AreaFadeRowPortable(
    const unsigned char *rowPtr,
    int n,
    double factor,			/* Unused: the table holds it. */
    const unsigned char *alphaTable,
    unsigned char *outPtr)
{
    (void) factor;
    memcpy(outPtr, rowPtr, 4 * (size_t) n);
    for (int j = 0; j < n; j++) {
	outPtr[4 * j + 3] = alphaTable[outPtr[4 * j + 3]];
    }
}

/* A row enlarged kx times (kernels.h): a run of repeats a source pixel. */

void
Pixgrid_AreaRepeatRowPortable(
    const unsigned char *rowPtr,
    int phase,				/* Repeats of pixel 0 made before. */
    int n,
    int kx,
    unsigned char *outPtr)
{
    int reps = kx - phase;		/* Repeats of p still to make. */
    for (int j = 0; j < n; rowPtr += 4, reps = kx) {
	uint32_t pixel;
	memcpy(&pixel, rowPtr, 4);
	if (reps > n - j) {
	    reps = n - j;
	}
	Pixgrid_StoreRun(outPtr + 4 * (ptrdiff_t) j, reps, pixel);
	j += reps;
    }
}

/* A target row of an exact halving (kernels.h): 2 x 2 blocks, area 4. */

void
Pixgrid_AreaHalveRowPortable(
    const unsigned char *rowPtr,	/* Column 0 of the first source row. */
    long pitch,				/* Bytes to the second. */
    int n,				/* Target pixels. */
    int weighted,
    const unsigned char *alphaTable,
    int alphaIdentity,			/* alphaTable[v] == v for every v. */
    const unsigned char *aheadPtr,	/* Unused: no prefetch here. */
    unsigned char *outPtr)		/* n pixels, R, G, B, A. */
{
    (void) aheadPtr;
    for (int j = 0; j < n; j++, outPtr += 4) {
	uint32_t sum[PIXGRID_AREA_LANES] = {0};
	for (int r = 0; r < 2; r++) {
	    for (int c = 0; c < 2; c++) {
		uint32_t v[PIXGRID_AREA_LANES];
		Pixgrid_AreaPixelValues(rowPtr + r * pitch + 4 * (ptrdiff_t) (2 * j + c), v);
		for (int q = 0; q < PIXGRID_AREA_LANES; q++) {
		    sum[q] += v[q];
		}
	    }
	}
	const uint32_t a = sum[PIXGRID_AREA_RAW + 3];
	for (int k = 0; k < 3; k++) {
	    outPtr[k] = (unsigned char) (weighted && a > 0 ? (2 * sum[k] + a) / (2 * a)
		    : (2 * sum[PIXGRID_AREA_RAW + k] + 4) / 8);
	}
	const uint32_t alpha = (2 * a + 4) / 8;
	outPtr[3] = (unsigned char) (alphaIdentity ? alpha : alphaTable[alpha]);
    }
}

namespace {

/* The taps' sums of a source row into any row of planes: every plane,
 * weighted or not (the premultiplied ones cost little here, and the
 * plain ones are then there wherever they are needed). */

template <class Row>
void
ReduceForTaps(
    const unsigned char *rowPtr,
    const PixgridAreaTaps *tapsPtr,
    Row *rowOutPtr)
{
    typedef typename std::remove_reference<decltype(rowOutPtr->planes[0][0])>::type Sum;
    for (int j = 0; j < tapsPtr->n; j++) {
	const unsigned char *p = rowPtr + 4 * (ptrdiff_t) tapsPtr->lo[j];
	const uint32_t w0 = tapsPtr->pairs[j] & 0xFFFF, w1 = tapsPtr->pairs[j] >> 16;
	/* The second pixel is read only where it weighs something. */
	const unsigned char *q = w1 != 0 ? p + 4 : p;
	rowOutPtr->planes[PIXGRID_TAP_ALPHA][j] = (Sum) (w0 * p[3] + w1 * q[3]);
	for (int c = 0; c < 3; c++) {
	    rowOutPtr->planes[PIXGRID_TAP_PRE + c][j]
		    = (Sum) (w0 * p[3] * p[c] + w1 * q[3] * q[c]);
	    rowOutPtr->planes[PIXGRID_TAP_PLAIN + c][j] = (Sum) (w0 * p[c] + w1 * q[c]);
	}
    }
}

/* A target row from one or two rows of planes, in 64-bit integers. */

template <class Finish>
void
FinishTaps(
    const Finish *f,
    unsigned char *outPtr)		/* n pixels, R, G, B, A. */
{
    const uint64_t w0 = (uint64_t) f->w0, w1 = (uint64_t) f->w1;
    const uint64_t d = (uint64_t) f->area;
    for (int j = 0; j < f->n; j++, outPtr += 4) {
	uint64_t s[PIXGRID_TAP_PLANES];
	for (int k = 0; k < PIXGRID_TAP_PLANES; k++) {
	    s[k] = w0 * (uint64_t) f->row0->planes[k][j];
	    if (f->row1 != NULL) {
		s[k] += w1 * (uint64_t) f->row1->planes[k][j];
	    }
	}
	const uint64_t a = s[PIXGRID_TAP_ALPHA];
	for (int c = 0; c < 3; c++) {
	    outPtr[c] = (unsigned char) (f->weighted && a > 0
		    ? (2 * s[PIXGRID_TAP_PRE + c] + a) / (2 * a)
		    : (2 * s[PIXGRID_TAP_PLAIN + c] + d) / (2 * d));
	}
	const uint64_t alpha = (2 * a + d) / (2 * d);
	outPtr[3] = f->alphaIdentity ? (unsigned char) alpha : f->alphaTable[alpha];
    }
}

} // namespace

/* A source row reduced for the two-tap path (kernels.h), in integers. */

void
Pixgrid_AreaTapRowPortable(
    const unsigned char *rowPtr,	/* Pixel 0 of the source row. */
    int rowPixels,			/* Pixels of the row. */
    const PixgridAreaTaps *tapsPtr,	/* The strip's target columns. */
    int weighted,			/* 0: the plain planes only. */
    PixgridAreaTapRow *rowOutPtr)	/* Filled planes. */
{
    (void) rowPixels;
    (void) weighted;
    ReduceForTaps(rowPtr, tapsPtr, rowOutPtr);
    rowOutPtr->hasPlain = 1;
    rowOutPtr->hasWords = 0;
    rowOutPtr->opaque = 0;
    memset(rowOutPtr->kinds, 0, sizeof(rowOutPtr->kinds));
}

/* A target row of the two-tap path (kernels.h). */

void
Pixgrid_AreaTapFinishPortable(
    const PixgridAreaTapFinish *f,
    unsigned char *outPtr)		/* n pixels, R, G, B, A. */
{
    FinishTaps(f, outPtr);
}

/* A source row reduced for the wide two-tap rows (kernels.h): every
 * plane, in groups of the kind PIXGRID_TAP_WIDE_PLAIN. */

void
Pixgrid_AreaTapWideRowPortable(
    const unsigned char *rowPtr,	/* Pixel 0 of the source row. */
    int rowPixels,			/* Pixels of the row. */
    const PixgridAreaTaps *tapsPtr,	/* The strip's target columns. */
    int weighted,			/* 0: the plain planes only. */
    PixgridAreaTapWideRow *rowOutPtr)	/* Filled planes. */
{
    (void) rowPixels;
    (void) weighted;
    ReduceForTaps(rowPtr, tapsPtr, rowOutPtr);
    memset(rowOutPtr->kinds, PIXGRID_TAP_WIDE_PLAIN, sizeof(rowOutPtr->kinds));
}

/* A target row from wide rows (kernels.h). */

void
Pixgrid_AreaTapWideFinishPortable(
    const PixgridAreaTapWideFinish *f,
    unsigned char *outPtr)		/* n pixels, R, G, B, A. */
{
    FinishTaps(f, outPtr);
}
