/*
 * area_taps_avx2.cpp --
 *
 *	The two-tap path of the area rule with AVX2, built for AVX2 and
 *	called only where the CPU runs it: eight target columns a step, each
 *	sum in a plane of its own, in single precision.
 *
 *	Every sum is exact: a sum of weights times values is an integer of at
 *	most area * 255 * 255 <= 128 * 65025 < 2^24, and so is each product
 *	and partial sum on the way. The quotients are exact too:
 *	- Weighted colour, floor((2 S + A) / (2 A)): the numerator is below
 *	  2^24 and 2 A is at most 2 * 255 * 128 = 65280, so a division that is
 *	  not exact leaves the quotient (below 256) at least 1/65280 below the
 *	  next integer, more than the 2^-17 that rounding can move it there;
 *	  its truncation is the floor.
 *	- Straight colour and alpha, floor((2 S + D) / (2 D)) for the
 *	  constant area D: computed as (2 S + D + 1/2) times fl(1/(2 D)). The
 *	  added half moves the quotient off every integer by at least
 *	  1/(4 D) >= 1/512 without carrying it past one (the exact quotients
 *	  of integers by 2 D lie 1/(2 D) apart); the reciprocal and the
 *	  product each round by at most 2^-24 relative, below 2^-15 for a
 *	  quotient below 256; so the truncation is the floor. With S at most
 *	  255 D, 2 S + D + 1/2 is below 2^17 with one binary place: exact.
 */

#include <immintrin.h>

#include "kernels.h"

namespace {

/* Lane k of MASKS + 8 - m is all ones for k < m. */
const int32_t MASKS[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

/* Channel c (0 .. 3, alpha 3) of eight pixels as floats. */

#define Z -128
const int8_t CHANNELS[3][32] = {
    {0, Z, Z, Z, 4, Z, Z, Z, 8, Z, Z, Z, 12, Z, Z, Z, 0, Z, Z, Z, 4, Z, Z, Z, 8, Z, Z, Z, 12, Z, Z, Z},
    {1, Z, Z, Z, 5, Z, Z, Z, 9, Z, Z, Z, 13, Z, Z, Z, 1, Z, Z, Z, 5, Z, Z, Z, 9, Z, Z, Z, 13, Z, Z, Z},
    {2, Z, Z, Z, 6, Z, Z, Z, 10, Z, Z, Z, 14, Z, Z, Z, 2, Z, Z, Z, 6, Z, Z, Z, 10, Z, Z, Z, 14, Z, Z,
	Z}};
#undef Z

inline __m256
Channel(
    __m256i pixels,
    int c)
{
    const __m256i v = c == 3 ? _mm256_srli_epi32(pixels, 24)
	    : _mm256_shuffle_epi8(pixels, _mm256_loadu_si256((const __m256i *) CHANNELS[c]));
    return _mm256_cvtepi32_ps(v);
}

/* Eight pixels from p, of which only the first `left` are read. */

inline __m256i
LoadPixels(
    const int *p,
    int left)
{
    if (left >= 8) {
	return _mm256_loadu_si256((const __m256i *) p);
    }
    /* Masked lanes are neither read nor able to fault. */
    return _mm256_maskload_epi32(p, _mm256_loadu_si256((const __m256i *) (MASKS + 8
	    - (left > 0 ? left : 0))));
}

/*
 * The two pixels of eight target columns: each column's lo and lo + 1.
 * A target column is at most one unit longer than a source one (a scale
 * of at most 2), so the eight columns' lo lie within 14 of the first, and
 * within seven where no target column is longer than a source one: two
 * loads of eight pixels from lo and two from lo + 1 hold them, or one of
 * each. Past the row's end the loads are masked, reading nothing there,
 * and only pixels of weight 0 lie there.
 */

inline void
TapPixels(
    const unsigned char *rowPtr,
    int rowPixels,
    const int32_t *lo,
    __m256i *firstPtr,
    __m256i *secondPtr)
{
    const int base = lo[0];
    const __m256i index = _mm256_sub_epi32(_mm256_loadu_si256((const __m256i *) lo),
	    _mm256_set1_epi32(base));
    const int *p = (const int *) (rowPtr + 4 * (ptrdiff_t) base);
    const int left = rowPixels - base;
    if (lo[7] - base <= 7) {
	*firstPtr = _mm256_permutevar8x32_epi32(LoadPixels(p, left), index);
	*secondPtr = _mm256_permutevar8x32_epi32(LoadPixels(p + 1, left - 1), index);
	return;
    }
    /* The index's low three bits choose within each half. */
    const __m256i high = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7));
    *firstPtr = _mm256_blendv_epi8(
	    _mm256_permutevar8x32_epi32(LoadPixels(p, left), index),
	    _mm256_permutevar8x32_epi32(LoadPixels(p + 8, left - 8), index), high);
    *secondPtr = _mm256_blendv_epi8(
	    _mm256_permutevar8x32_epi32(LoadPixels(p + 1, left - 1), index),
	    _mm256_permutevar8x32_epi32(LoadPixels(p + 9, left - 9), index), high);
}

} // namespace

/* See Pixgrid_AreaTapRowPortable; the same sums. */

void
Pixgrid_AreaTapRowAvx2(
    const unsigned char *rowPtr,
    int rowPixels,
    const PixgridAreaTaps *tapsPtr,
    int weighted,
    PixgridAreaTapRow *rowOutPtr)
{
    const __m256 zero = _mm256_setzero_ps();
    float (*planes)[PIXGRID_AREA_TAP_COLUMNS] = rowOutPtr->planes;
    for (int j = 0; j < tapsPtr->n; j += 8) {
	__m256i p, q;
	TapPixels(rowPtr, rowPixels, tapsPtr->lo + j, &p, &q);
	const __m256 w0 = _mm256_loadu_ps(tapsPtr->w0 + j), w1 = _mm256_loadu_ps(tapsPtr->w1 + j);
	bool plain = !weighted;
	if (weighted) {
	    const __m256 wp = _mm256_mul_ps(w0, Channel(p, 3));
	    const __m256 wq = _mm256_mul_ps(w1, Channel(q, 3));
	    const __m256 a = _mm256_add_ps(wp, wq);
	    _mm256_storeu_ps(planes[PIXGRID_TAP_ALPHA] + j, a);
	    for (int c = 0; c < 3; c++) {
		_mm256_storeu_ps(planes[PIXGRID_TAP_PRE + c] + j, _mm256_add_ps(
			_mm256_mul_ps(wp, Channel(p, c)), _mm256_mul_ps(wq, Channel(q, c))));
	    }
	    /*
	     * A fully transparent column takes the straight colour: these
	     * eight get plain sums too. A target pixel's alpha sum is 0 only
	     * where its rows' are, so the finish finds them in each row.
	     */
	    plain = _mm256_movemask_ps(_mm256_cmp_ps(a, zero, _CMP_EQ_OQ)) != 0;
	} else {
	    _mm256_storeu_ps(planes[PIXGRID_TAP_ALPHA] + j, _mm256_add_ps(
		    _mm256_mul_ps(w0, Channel(p, 3)), _mm256_mul_ps(w1, Channel(q, 3))));
	}
	if (plain) {
	    for (int c = 0; c < 3; c++) {
		_mm256_storeu_ps(planes[PIXGRID_TAP_PLAIN + c] + j, _mm256_add_ps(
			_mm256_mul_ps(w0, Channel(p, c)), _mm256_mul_ps(w1, Channel(q, c))));
	    }
	}
    }
    rowOutPtr->hasPlain = !weighted;
}

namespace {

/* Eight sums of plane k: w0 * row0 (+ w1 * row1). */

inline __m256
Sum(
    const PixgridAreaTapFinish *f,
    int k,
    int j,
    __m256 w0,
    __m256 w1)
{
    const __m256 s = _mm256_loadu_ps(f->row0->planes[k] + j);
    if (f->row1 == NULL) {
	return f->w0 == 1.0f ? s : _mm256_mul_ps(w0, s);
    }
    return _mm256_add_ps(_mm256_mul_ps(w0, s),
	    _mm256_mul_ps(w1, _mm256_loadu_ps(f->row1->planes[k] + j)));
}

/* floor((2 s + D) / (2 D)) from (2 s + D + 1/2) / (2 D) (see above). */

inline __m256i
ByArea(
    __m256 s,
    __m256 areaAndHalf,
    __m256 reciprocal)
{
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(s, s), areaAndHalf),
	    reciprocal));
}

} // namespace

/* See Pixgrid_AreaTapFinishPortable; the same bytes. */

void
Pixgrid_AreaTapFinishAvx2(
    const PixgridAreaTapFinish *f,
    unsigned char *outPtr)
{
    const __m256 w0 = _mm256_set1_ps(f->w0), w1 = _mm256_set1_ps(f->w1);
    const __m256 areaAndHalf = _mm256_set1_ps((float) f->area + 0.5f);
    const __m256 reciprocal = _mm256_set1_ps(1.0f / (2.0f * (float) f->area));
    const __m256 zero = _mm256_setzero_ps();
    for (int j = 0; j < f->n; j += 8) {
	const __m256 a = Sum(f, PIXGRID_TAP_ALPHA, j, w0, w1);
	__m256i q[4];
	q[3] = ByArea(a, areaAndHalf, reciprocal);
	if (f->weighted) {
	    const __m256 twiceA = _mm256_add_ps(a, a);
	    for (int c = 0; c < 3; c++) {
		const __m256 s = Sum(f, PIXGRID_TAP_PRE + c, j, w0, w1);
		q[c] = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_add_ps(_mm256_add_ps(s, s), a),
			twiceA));
	    }
	    const __m256 none = _mm256_cmp_ps(a, zero, _CMP_EQ_OQ);
	    if (_mm256_movemask_ps(none) != 0) {
		/* Fully transparent columns take the straight colour. */
		for (int c = 0; c < 3; c++) {
		    const __m256i straight = ByArea(Sum(f, PIXGRID_TAP_PLAIN + c, j, w0, w1),
			    areaAndHalf, reciprocal);
		    q[c] = _mm256_blendv_epi8(q[c], straight, _mm256_castps_si256(none));
		}
	    }
	} else {
	    for (int c = 0; c < 3; c++) {
		q[c] = ByArea(Sum(f, PIXGRID_TAP_PLAIN + c, j, w0, w1), areaAndHalf, reciprocal);
	    }
	}
	const __m256i pixels = _mm256_or_si256(
		_mm256_or_si256(q[0], _mm256_slli_epi32(q[1], 8)),
		_mm256_or_si256(_mm256_slli_epi32(q[2], 16), _mm256_slli_epi32(q[3], 24)));
	unsigned char *o = outPtr + 4 * (ptrdiff_t) j;
	const int m = f->n - j < 8 ? f->n - j : 8;
	if (m == 8) {
	    _mm256_storeu_si256((__m256i *) o, pixels);
	} else {
	    _mm256_maskstore_epi32((int *) o, _mm256_loadu_si256((const __m256i *) (MASKS + 8
		    - m)), pixels);
	}
	if (!f->alphaIdentity) {
	    for (int k = 0; k < m; k++) {
		o[4 * k + 3] = f->alphaTable[o[4 * k + 3]];
	    }
	}
    }
}
