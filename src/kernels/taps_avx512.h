/*
 * taps_avx512.h --
 *
 *	The two-tap path's steps with AVX-512 (F, DQ, BW and VL), sixteen
 *	target columns at a time, which its reduced rows, its finish and its
 *	weighted rows from two source rows share: a source row's pixels for
 *	the taps, their channels as 16-bit pairs, the exact quotients that
 *	area_taps_avx2.cpp argues, and the packing of finished pixels. For
 *	AVX-512 builds only.
 */

#ifndef PIXGRID_TAPS_AVX512_H
#define PIXGRID_TAPS_AVX512_H

/* GCC 12's AVX-512 intrinsics pass undefined vectors (their
 * _mm512_undefined_*), which its -W(maybe-)uninitialized then reports in
 * the header wherever they are inlined. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "kernels.h"

/* The lanes below `left`, of sixteen. */

static inline __mmask16
Pixgrid_FirstLanes16(
    int left)
{
    return left >= 16 ? (__mmask16) 0xFFFF : left <= 0 ? (__mmask16) 0
	    : (__mmask16) ((1u << left) - 1);
}

/*
 * The pixels from which sixteen target columns take their two: the
 * source row from the first column's lo on, 32 pixels in two registers,
 * masked past the row's end (masked lanes read nothing). A target column
 * is at most one unit longer than a source one (a scale of at most 2),
 * so lo moves on by at most 2 a column, and the sixteen columns' second
 * pixels lie at most 31 pixels on.
 */

typedef struct PixgridTapSource {
    __m512i a0, a1;
    __m512i index;			/* Each column's lo, from the first's. */
} PixgridTapSource;

static inline PixgridTapSource
Pixgrid_TapSource(
    const unsigned char *rowPtr,
    int rowPixels,
    const PixgridAreaTaps *tapsPtr,
    int j)				/* The first of the sixteen columns. */
{
    PixgridTapSource r;
    const int base = tapsPtr->lo[j];
    /* The second group's indices are from its own first column's lo. */
    const __m512i index = _mm512_loadu_si512(tapsPtr->index + j);
    r.index = _mm512_mask_add_epi32(index, 0xFF00, index,
	    _mm512_set1_epi32(tapsPtr->lo[j + 8] - base));
    const int *p = (const int *) (rowPtr + 4 * (ptrdiff_t) base);
    const int left = rowPixels - base;
    if (left >= 32) {
	r.a0 = _mm512_loadu_si512(p);
	r.a1 = _mm512_loadu_si512(p + 16);
    } else {
	r.a0 = _mm512_maskz_loadu_epi32(Pixgrid_FirstLanes16(left), p);
	r.a1 = _mm512_maskz_loadu_epi32(Pixgrid_FirstLanes16(left - 16), p + 16);
    }
    return r;
}

/* The first and second pixels of the columns in the order `index`. */

static inline void
Pixgrid_TapPixels16(
    const PixgridTapSource &r,
    __m512i index,
    __m512i *firstPtr,
    __m512i *secondPtr)
{
    *firstPtr = _mm512_permutex2var_epi32(r.a0, index, r.a1);
    *secondPtr = _mm512_permutex2var_epi32(r.a0, _mm512_add_epi32(index,
	    _mm512_set1_epi32(1)), r.a1);
}

/*
 * The columns in the order whose bytes unpack into the words of two
 * groups (kernels.h) in place: unpacklo takes the low two pixels of each
 * 128-bit lane, 0 1 | 4 5 | 2 3 | 6 7, the first group's order, unpackhi
 * the high two, the second group's.
 */

static const int32_t PIXGRID_TAP_WORD_ORDER[16] = {0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11,
	6, 7, 14, 15};

/* Each channel of the first and second pixels as 16-bit pairs, as the
 * AVX2 kernel's Pairs. */

static inline void
Pixgrid_TapPairs16(
    __m512i p,
    __m512i q,
    __m512i pairs[4])
{
    const __m512i low = _mm512_set1_epi32(0x00FF00FF);
    const __m512i rg = _mm512_mask_blend_epi16(0xAAAAAAAA, p, _mm512_slli_epi32(q, 16));
    const __m512i ba = _mm512_mask_blend_epi16(0xAAAAAAAA, _mm512_srli_epi32(p, 16), q);
    pairs[0] = _mm512_and_si512(rg, low);
    pairs[1] = _mm512_srli_epi16(rg, 8);
    pairs[2] = _mm512_and_si512(ba, low);
    pairs[3] = _mm512_srli_epi16(ba, 8);
}

/* floor((2 S + D) / (2 D)) from 2 S, D + 1/2 and fl(1/(2 D)); or, the same
 * form, the weighted colour from 2 S, A + 1/2 and fl(1/(2 A)) where every
 * alpha sum is small. */

static inline __m512i
Pixgrid_TapByArea16(
    __m512 twiceS,
    __m512 areaAndHalf,
    __m512 reciprocal)
{
    return _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_add_ps(twiceS, areaAndHalf), reciprocal));
}

/* The weighted colour floor((2 S + A) / (2 A)) from an estimate below it
 * and the remainder's test, for any alpha sum. */

static inline __m512i
Pixgrid_TapByAlpha16(
    __m512 twiceS,
    __m512 a,
    __m512 twiceA,
    __m512 below)			/* fl(rcp(2 A) (1 - 2^-10)) */
{
    const __m512 nsum = _mm512_add_ps(twiceS, a);
    const __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(nsum, below));
    const __m512 rest = _mm512_sub_ps(nsum, _mm512_mul_ps(_mm512_cvtepi32_ps(q), twiceA));
    return _mm512_mask_add_epi32(q, _mm512_cmp_ps_mask(rest, twiceA, _CMP_GE_OQ), q,
	    _mm512_set1_epi32(1));
}

/* Sixteen pixels from their channels, each 0 .. 255. */

static inline __m512i
Pixgrid_TapPackPixels16(
    const __m512i q[4])
{
#define ORDER 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15
    static const int8_t BY_PIXEL[64] = {ORDER, ORDER, ORDER, ORDER};
#undef ORDER
    const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(q[0], q[1]),
	    _mm512_packus_epi32(q[2], q[3]));
    return _mm512_shuffle_epi8(bytes, _mm512_loadu_si512(BY_PIXEL));
}

/*
 * Sixteen straight pixels from the 16-bit sums of two groups, each
 * group's in its words' order (kernels.h): floor((S + floor(D / 2)) /
 * D), which is floor((2 S + D) / (2 D)) for integers, by the word
 * divisor; then the two groups' lanes paired for the packing, which puts
 * the columns in place.
 */

static inline __m512i
Pixgrid_TapWordQuotients16(
    __m512i s0,				/* The first group's sums. */
    __m512i s1,				/* The second's. */
    __m512i halfArea,			/* floor(D / 2) in every word. */
    const PixgridWordDivisor &divisor,
    __m512i magic,			/* divisor.magic in every word. */
    __m128i shift)			/* divisor.shift. */
{
    __m512i s[2] = {s0, s1};
    for (int k = 0; k < 2; k++) {
	s[k] = _mm512_add_epi16(s[k], halfArea);
	if (!divisor.shiftOnly) {
	    s[k] = _mm512_mulhi_epu16(s[k], magic);
	}
	s[k] = _mm512_srl_epi16(s[k], shift);
    }
    return _mm512_packus_epi16(_mm512_shuffle_i32x4(s[0], s[1], 0x44),
	    _mm512_shuffle_i32x4(s[0], s[1], 0xEE));
}

/* The first m of sixteen finished pixels stored at o, their alpha through
 * the table unless it is NULL (the identity). */

static inline void
Pixgrid_TapStore16(
    unsigned char *o,
    __m512i pixels,
    int m,
    const unsigned char *alphaTable)
{
    _mm512_mask_storeu_epi32(o, Pixgrid_FirstLanes16(m), pixels);
    if (alphaTable != NULL) {
	for (int k = 0; k < m; k++) {
	    o[4 * k + 3] = alphaTable[o[4 * k + 3]];
	}
    }
}

#endif /* PIXGRID_TAPS_AVX512_H */
