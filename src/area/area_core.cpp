/*
 * area_core.cpp --
 *
 *	The area rule's row engine (area_core.h), for 8- and 16-bit samples
 *	in any layout: the plain form that the stream uses and that every
 *	faster form of the Tk path must equal.
 *
 *	Each result is a ratio of exact integer sums rounded half up,
 *	floor((2 n + d) / (2 d)), computed with 64-bit integers.
 */

#include <string.h>

#include "area_core.h"

namespace {

/* Sum positions: colours first, then alpha, then alpha times colour. */

inline int
AlphaSum(
    const PixgridAreaLayout *inPtr)
{
    return inPtr->colours;
}

/*
 *----------------------------------------------------------------------
 *
 * ReduceRow --
 *
 *	The horizontal pass: the sums of every target column of the strip
 *	over its span of the source row, each pixel weighted by its overlap.
 *	The wholly covered pixels between the first and the last share one
 *	weight, so they are added plainly and multiplied once.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills corePtr->hrow.
 *
 *----------------------------------------------------------------------
 */

template <typename S, int NSUMS>
void
ReduceRow(
    PixgridAreaCore *corePtr,
    const S *rowPtr)			/* The source row's first pixel. */
{
    const PixgridAreaLayout &in = corePtr->in;
    const int colours = in.colours;
    const uint64_t whole = corePtr->x.sourceLength;
    uint64_t *h = corePtr->hrow;

    /* The sums of one pixel, in sum order. */
    auto values = [&](const S *p, uint64_t v[NSUMS]) {
	for (int c = 0; c < colours; c++) {
	    v[c] = p[in.offset[c]];
	}
	if (NSUMS > colours) {
	    const uint64_t a = p[in.offset[3]];
	    v[colours] = a;
	    for (int c = 0; c < colours && colours + 1 + c < NSUMS; c++) {
		v[colours + 1 + c] = a * v[c];
	    }
	}
    };

    for (int j = 0; j < corePtr->nx; j++, h += NSUMS) {
	const PixgridAreaSpan &span = corePtr->spans[j];
	const S *p = rowPtr + (ptrdiff_t) span.lo * in.stride;
	uint64_t v[NSUMS];
	values(p, v);
	for (int q = 0; q < NSUMS; q++) {
	    h[q] = v[q] * span.first;
	}
	if (span.n == 1) {
	    continue;
	}
	uint64_t inner[NSUMS] = {0};
	for (int k = 1; k < span.n - 1; k++) {
	    values(p + (ptrdiff_t) k * in.stride, v);
	    for (int q = 0; q < NSUMS; q++) {
		inner[q] += v[q];
	    }
	}
	values(p + (ptrdiff_t) (span.n - 1) * in.stride, v);
	for (int q = 0; q < NSUMS; q++) {
	    h[q] += inner[q] * whole + v[q] * span.last;
	}
    }
}

/* floor((2 n + d) / (2 d)): n / d rounded half up. */

inline uint64_t
RoundedRatio(
    uint64_t n,
    uint64_t d)
{
    return (2 * n + d) / (2 * d);
}

/*
 *----------------------------------------------------------------------
 *
 * FinishRow --
 *
 *	Turns the sums of a finished target row into output pixels.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills corePtr->outRow.
 *
 *----------------------------------------------------------------------
 */

template <typename S>
void
FinishRow(
    PixgridAreaCore *corePtr,
    const uint64_t *sums)		/* nx * nSums sums. */
{
    const PixgridAreaLayout &in = corePtr->in;
    const PixgridAreaLayout &out = corePtr->out;
    const int colours = in.colours;
    const uint64_t maxSample = corePtr->bits == 16 ? 65535 : 255;
    const uint64_t d = corePtr->x.targetLength * corePtr->y.targetLength;
    const S *table = static_cast<const S *>(corePtr->alphaTable);
    S *o = static_cast<S *>(corePtr->outRow);

    for (int j = 0; j < corePtr->nx; j++, sums += corePtr->nSums, o += out.stride) {
	const uint64_t a = in.hasAlpha ? sums[AlphaSum(&in)] : maxSample * d;
	const bool weighted = corePtr->weighted && in.hasAlpha && a > 0;
	for (int c = 0; c < colours; c++) {
	    o[out.offset[c]] = (S) (weighted ? RoundedRatio(sums[colours + 1 + c], a)
		    : RoundedRatio(sums[c], d));
	}
	if (out.hasAlpha) {
	    o[out.offset[3]] = table[RoundedRatio(a, d)];
	}
    }
}

template <typename S, int NSUMS>
void
PushRow(
    PixgridAreaCore *corePtr,
    const S *rowPtr)
{
    const int r = corePtr->nextSource++;
    ReduceRow<S, NSUMS>(corePtr, rowPtr);
    const size_t n = (size_t) corePtr->nx * NSUMS;

    while (corePtr->nextRow < corePtr->y.targetSize) {
	const int t = corePtr->nextRow;
	const PixgridAreaSpan span = Pixgrid_AreaSpanOf(&corePtr->y, t);
	if (span.lo > r) {
	    break;
	}
	const int k = r - span.lo;
	if (span.n == 1) {
	    /* Rows inside one source row are all alike. */
	    if (corePtr->lastSpanRow != r) {
		for (size_t q = 0; q < n; q++) {
		    corePtr->open[q] = corePtr->hrow[q] * span.first;
		}
		FinishRow<S>(corePtr, corePtr->open);
		corePtr->lastSpanRow = r;
	    }
	    corePtr->emit(corePtr->clientData, t, corePtr->outRow);
	    corePtr->nextRow++;
	    continue;
	}
	const uint64_t w = Pixgrid_AreaWeight(&corePtr->y, &span, k);
	if (k == 0) {
	    for (size_t q = 0; q < n; q++) {
		corePtr->open[q] = corePtr->hrow[q] * w;
	    }
	} else {
	    for (size_t q = 0; q < n; q++) {
		corePtr->open[q] += corePtr->hrow[q] * w;
	    }
	}
	if (k < span.n - 1) {
	    break;
	}
	FinishRow<S>(corePtr, corePtr->open);
	corePtr->lastSpanRow = -1;
	corePtr->emit(corePtr->clientData, t, corePtr->outRow);
	corePtr->nextRow++;
    }
}

template <typename S>
void
PushRowOf(
    PixgridAreaCore *corePtr,
    const S *rowPtr)
{
    switch (corePtr->nSums) {
    case 1:
	PushRow<S, 1>(corePtr, rowPtr);
	break;
    case 2:
	PushRow<S, 2>(corePtr, rowPtr);
	break;
    case 3:
	PushRow<S, 3>(corePtr, rowPtr);
	break;
    case 4:
	PushRow<S, 4>(corePtr, rowPtr);
	break;
    default:
	PushRow<S, PIXGRID_AREA_MAX_SUMS>(corePtr, rowPtr);
	break;
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaClampFactor, Pixgrid_AreaAlphaTable --
 *
 *	The factor f as the rule counts it: clamped to [0, 1], NaN as 0;
 *	and the table T[v] = floor(fl(fl(v * f) + 0.5)) for every sample
 *	value v, each step one double operation.
 *
 * Results:
 *	The clamped factor; the table returns nothing.
 *
 * Side effects:
 *	Writes 2^bits samples at tablePtr.
 *
 *----------------------------------------------------------------------
 */

double
Pixgrid_AreaClampFactor(
    double alphaFactor)
{
    if (!(alphaFactor > 0.0)) {
	return 0.0;
    }
    return alphaFactor > 1.0 ? 1.0 : alphaFactor;
}

void
Pixgrid_AreaAlphaTable(
    double alphaFactor,
    int bits,				/* 8 or 16. */
    void *tablePtr)
{
    const double f = Pixgrid_AreaClampFactor(alphaFactor);
    const int n = 1 << bits;
    for (int v = 0; v < n; v++) {
	const double product = (double) v * f;
	const double value = product + 0.5;
	const unsigned t = (unsigned) value;
	if (bits == 16) {
	    static_cast<uint16_t *>(tablePtr)[v] = (uint16_t) t;
	} else {
	    static_cast<uint8_t *>(tablePtr)[v] = (uint8_t) t;
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaPushRow --
 *
 *	Takes the next source row of the strip and emits every target row
 *	it finishes.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Updates the row state; calls corePtr->emit.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaPushRow(
    PixgridAreaCore *corePtr,
    const void *rowPtr)			/* Pixel 0 of the source row. */
{
    if (corePtr->bits == 16) {
	PushRowOf(corePtr, static_cast<const uint16_t *>(rowPtr));
    } else {
	PushRowOf(corePtr, static_cast<const uint8_t *>(rowPtr));
    }
}
