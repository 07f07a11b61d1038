/*
 * taps_avx2.h --
 *
 *	The two-tap path's steps with AVX2, eight target columns at a time,
 *	which its narrow and wide kernels share: a source row's pixels for
 *	the taps, their channels as 16-bit pairs, and the packing and store
 *	of finished pixels. For AVX2 builds only.
 */

#ifndef PIXGRID_TAPS_AVX2_H
#define PIXGRID_TAPS_AVX2_H

#include <immintrin.h>

#include "kernels.h"

/* Lane k of PIXGRID_TAP_MASKS + 8 - m is all ones for k < m. */
static const int32_t PIXGRID_TAP_MASKS[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
	0, 0, 0, 0, 0, 0, 0, 0};

/*
 * Each channel c of eight first pixels p and eight second ones q as
 * 16-bit pairs (p.c, q.c), pairs[c]: r and g, then b and a, of both pixels
 * side by side in each 32-bit lane, split into their bytes.
 */

static inline void
Pixgrid_TapPairs8(
    __m256i p,
    __m256i q,
    __m256i pairs[4])
{
    const __m256i low = _mm256_set1_epi32(0x00FF00FF);
    const __m256i rg = _mm256_blend_epi16(p, _mm256_slli_epi32(q, 16), 0xAA);
    const __m256i ba = _mm256_blend_epi16(_mm256_srli_epi32(p, 16), q, 0xAA);
    pairs[0] = _mm256_and_si256(rg, low);
    pairs[1] = _mm256_srli_epi16(rg, 8);
    pairs[2] = _mm256_and_si256(ba, low);
    pairs[3] = _mm256_srli_epi16(ba, 8);
}

/* Eight pixels from p, of which only the first `left` are read. */

static inline __m256i
Pixgrid_TapLoad8(
    const int *p,
    int left)
{
    if (left >= 8) {
	return _mm256_loadu_si256((const __m256i *) p);
    }
    /* Masked lanes are neither read nor able to fault. */
    return _mm256_maskload_epi32(p, _mm256_loadu_si256((const __m256i *)
	    (PIXGRID_TAP_MASKS + 8 - (left > 0 ? left : 0))));
}

/*
 * The two pixels of eight target columns: each column's lo and lo + 1,
 * lo being base + index. A target column is at most one unit longer than
 * a source one (a scale of at most 2), so the eight columns' index are at
 * most 14, and at most seven where no target column is longer than a
 * source one: two loads of eight pixels from base and two from base + 1
 * hold them, or one of each. Past the row's end the loads are masked,
 * reading nothing there, and only pixels of weight 0 lie there.
 */

static inline void
Pixgrid_TapPixels8(
    const unsigned char *rowPtr,
    int rowPixels,
    int base,
    const int32_t *indexPtr,
    __m256i *firstPtr,
    __m256i *secondPtr)
{
    const __m256i index = _mm256_loadu_si256((const __m256i *) indexPtr);
    const int *p = (const int *) (rowPtr + 4 * (ptrdiff_t) base);
    const int left = rowPixels - base;
    if (indexPtr[7] <= 7) {
	*firstPtr = _mm256_permutevar8x32_epi32(Pixgrid_TapLoad8(p, left), index);
	*secondPtr = _mm256_permutevar8x32_epi32(Pixgrid_TapLoad8(p + 1, left - 1), index);
	return;
    }
    /* The index's low three bits choose within each half. */
    const __m256i high = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7));
    *firstPtr = _mm256_blendv_epi8(
	    _mm256_permutevar8x32_epi32(Pixgrid_TapLoad8(p, left), index),
	    _mm256_permutevar8x32_epi32(Pixgrid_TapLoad8(p + 8, left - 8), index), high);
    *secondPtr = _mm256_blendv_epi8(
	    _mm256_permutevar8x32_epi32(Pixgrid_TapLoad8(p + 1, left - 1), index),
	    _mm256_permutevar8x32_epi32(Pixgrid_TapLoad8(p + 9, left - 9), index), high);
}

/* Eight pixels from their channels, each 0 .. 255. */

static inline __m256i
Pixgrid_TapPackPixels8(
    const __m256i q[4])
{
    /* Per 128-bit lane: r0-3 g0-3 b0-3 a0-3, then pixel by pixel. */
    static const int8_t ORDER[32] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
	    0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]),
	    _mm256_packus_epi32(q[2], q[3]));
    return _mm256_shuffle_epi8(bytes, _mm256_loadu_si256((const __m256i *) ORDER));
}

/* The first m of eight finished pixels stored at o, their alpha through
 * the table unless it is NULL (the identity). */

static inline void
Pixgrid_TapStore8(
    unsigned char *o,
    __m256i pixels,
    int m,
    const unsigned char *alphaTable)
{
    if (m == 8) {
	_mm256_storeu_si256((__m256i *) o, pixels);
    } else {
	_mm256_maskstore_epi32((int *) o, _mm256_loadu_si256((const __m256i *)
		(PIXGRID_TAP_MASKS + 8 - m)), pixels);
    }
    if (alphaTable != NULL) {
	for (int k = 0; k < m; k++) {
	    o[4 * k + 3] = alphaTable[o[4 * k + 3]];
	}
    }
}

#endif /* PIXGRID_TAPS_AVX2_H */
