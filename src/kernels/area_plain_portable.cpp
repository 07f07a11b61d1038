/*
 * area_plain_portable.cpp --
 *
 *	The plain form of the area rule's columns order in plain C++: four
 *	sums a column (r, g, b, a), for straight colour and for opaque
 *	blocks. The portable and SSE2 sets use these; the AVX2 forms must
 *	equal them.
 */

#include "kernels.h"

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaPlainSumColumnsPortable --
 *
 *	The column sums of the rows of a target row, four lanes a column:
 *	the first row times wFirst, the last (when nRows >= 2) times wLast,
 *	those between times wWhole.
 *
 * Results:
 *	PIXGRID_ALPHAS_OPAQUE when every alpha byte read was 255,
 *	PIXGRID_ALPHAS_CLEAR when every one was 0, else 0.
 *
 * Side effects:
 *	Writes m * PIXGRID_AREA_PLAIN_LANES sums.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_AreaPlainSumColumnsPortable(
    const unsigned char *firstPtr,	/* The first column in the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,				/* >= 1 */
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,	/* Row weights. */
    int m,				/* Columns. */
    uint32_t *sums)			/* m * PIXGRID_AREA_PLAIN_LANES sums. */
{
    unsigned alphas = 255, any = 0;
    for (int i = 0; i < m; i++, sums += PIXGRID_AREA_PLAIN_LANES) {
	const unsigned char *p = firstPtr + 4 * (ptrdiff_t) i;
	uint32_t s[PIXGRID_AREA_PLAIN_LANES] = {0, 0, 0, 0};
	for (int k = 0; k < nRows; k++, p += pitch) {
	    const uint32_t w = Pixgrid_RowWeight(k, nRows, wFirst, wWhole, wLast);
	    for (int q = 0; q < PIXGRID_AREA_PLAIN_LANES; q++) {
		s[q] += w * p[q];
	    }
	    alphas &= p[3];
	    any |= p[3];
	}
	for (int q = 0; q < PIXGRID_AREA_PLAIN_LANES; q++) {
	    sums[q] = s[q];
	}
    }
    return (alphas == 255 ? PIXGRID_ALPHAS_OPAQUE : 0) | (any == 0 ? PIXGRID_ALPHAS_CLEAR : 0);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaPlainSpanFinishPortable --
 *
 *	A finished target row from plain column sums (PixgridAreaPlainRow),
 *	in 64-bit integers: every sum is at most 255 D < 2^38.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes n pixels (R, G, B, A) at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaPlainSpanFinishPortable(
    const PixgridAreaPlainRow *r,
    unsigned char *outPtr)		/* n pixels, R, G, B, A. */
{
    const uint64_t d = (uint64_t) r->area;
    for (int j = 0; j < r->n; j++, outPtr += 4) {
	const PixgridAreaSpan &span = r->spans[j];
	const uint32_t *c = r->sums
		+ (ptrdiff_t) (span.lo - r->firstColumn) * PIXGRID_AREA_PLAIN_LANES;
	uint64_t q[PIXGRID_AREA_PLAIN_LANES];
	for (int k = 0; k < PIXGRID_AREA_PLAIN_LANES; k++) {
	    uint64_t s = (uint64_t) span.first * c[k];
	    if (span.n > 1) {
		uint64_t inner = 0;
		for (int i = 1; i < span.n - 1; i++) {
		    inner += c[i * PIXGRID_AREA_PLAIN_LANES + k];
		}
		s += inner * r->whole
			+ (uint64_t) span.last * c[(span.n - 1) * PIXGRID_AREA_PLAIN_LANES + k];
	    }
	    q[k] = (2 * s + d) / (2 * d);
	}
	for (int k = 0; k < 3; k++) {
	    outPtr[k] = (unsigned char) q[k];
	}
	outPtr[3] = r->alphaIdentity ? (unsigned char) q[3] : r->alphaTable[q[3]];
    }
}
