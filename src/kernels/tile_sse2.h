/*
 * tile_sse2.h --
 *
 *	The area rule's tile of rows written as columns with SSE2, which
 *	every x86-64 CPU runs: four rows of four pixels turned at a time in
 *	registers, so that each upright row gets its run of sixteen pixels
 *	in four 16-byte stores instead of sixteen of four bytes. Internal to
 *	the area rule.
 */

#ifndef PIXGRID_TILE_SSE2_H
#define PIXGRID_TILE_SSE2_H

#include <emmintrin.h>
#include <stddef.h>

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_PutColumns16Sse2 --
 *
 *	Writes columns 0 .. n4 - 1 (a multiple of 4) of sixteen rows of
 *	four-byte pixels, rows[r] + 4 k being pixel k of row r: column k goes
 *	to outPtr + k * step as sixteen pixels, row 0 first, or row 15 first
 *	when backward.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes 64 bytes at each of the n4 places.
 *
 *----------------------------------------------------------------------
 */

static inline void
Pixgrid_PutColumns16Sse2(
    const unsigned char *const rows[16],	/* Sixteen rows of pixels. */
    int n4,				/* Columns, a multiple of 4. */
    int backward,			/* Row 15 first. */
    unsigned char *outPtr,		/* Where column 0 goes. */
    ptrdiff_t step)			/* Bytes from column to column. */
{
    for (int k = 0; k < n4; k += 4, outPtr += 4 * step) {
	for (int q = 0; q < 4; q++) {
	    /* Rows 4q .. 4q + 3 of the run, as the run lays them. */
	    __m128i r[4];
	    for (int i = 0; i < 4; i++) {
		const int row = backward ? 15 - (4 * q + i) : 4 * q + i;
		r[i] = _mm_loadu_si128((const __m128i *) (rows[row] + 4 * k));
	    }
	    const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]);
	    const __m128i t1 = _mm_unpacklo_epi32(r[2], r[3]);
	    const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]);
	    const __m128i t3 = _mm_unpackhi_epi32(r[2], r[3]);
	    unsigned char *p = outPtr + 16 * q;
	    _mm_storeu_si128((__m128i *) p, _mm_unpacklo_epi64(t0, t1));
	    _mm_storeu_si128((__m128i *) (p + step), _mm_unpackhi_epi64(t0, t1));
	    _mm_storeu_si128((__m128i *) (p + 2 * step), _mm_unpacklo_epi64(t2, t3));
	    _mm_storeu_si128((__m128i *) (p + 3 * step), _mm_unpackhi_epi64(t2, t3));
	}
    }
}

#endif /* PIXGRID_TILE_SSE2_H */
