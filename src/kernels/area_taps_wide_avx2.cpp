/*
 * area_taps_wide_avx2.cpp --
 *
 *	The two-tap path's wide rows with AVX2, as area_taps_wide_avx512.cpp
 *	makes them and with the same exact quotients: 32-bit sums of the taps
 *	eight columns a step, and target rows from them in double precision,
 *	four columns a register. Built for AVX2 and called only where the CPU
 *	runs it.
 */

#include "taps_avx2.h"

namespace {

/* The low 16-bit half of each lane. */

inline __m256i
LowWords(
    __m256i v)
{
    return _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
}

/* Lanes of eight, as the bits of a mask. */

inline int
Lanes(
    __m256i v)
{
    return _mm256_movemask_ps(_mm256_castsi256_ps(v));
}

} // namespace

/* Pixgrid_AreaTapWideRowAvx512's planes and kinds, a group of sixteen
 * columns as two steps of eight. */

void
Pixgrid_AreaTapWideRowAvx2(
    const unsigned char *rowPtr,
    int rowPixels,
    const PixgridAreaTaps *tapsPtr,
    int weighted,
    PixgridAreaTapWideRow *rowOutPtr)
{
    int32_t (*planes)[PIXGRID_AREA_TAP_COLUMNS] = rowOutPtr->planes;
    const __m256i opaque = _mm256_set1_epi32(255 * tapsPtr->area);
    const bool pairsOfWords = tapsPtr->area <= 0x7FFF;
    for (int g = 0; g < tapsPtr->n; g += PIXGRID_AREA_TAP_WIDE_GROUP) {
	__m256i pairs[2][4], sums[2][4], w[2];
	bool allOpaque = true;
	for (int h = 0; h < 2; h++) {
	    const int j = g + 8 * h;
	    __m256i p, q;
	    Pixgrid_TapPixels8(rowPtr, rowPixels, tapsPtr->lo[j], tapsPtr->index + j, &p, &q);
	    Pixgrid_TapPairs8(p, q, pairs[h]);
	    w[h] = _mm256_loadu_si256((const __m256i *) (tapsPtr->pairs + j));
	    for (int c = 0; c < 4; c++) {
		sums[h][c] = pairsOfWords ? _mm256_madd_epi16(pairs[h][c], w[h])
			: _mm256_add_epi32(_mm256_mullo_epi32(LowWords(w[h]),
			LowWords(pairs[h][c])), _mm256_mullo_epi32(_mm256_srli_epi32(w[h], 16),
			_mm256_srli_epi32(pairs[h][c], 16)));
	    }
	    _mm256_storeu_si256((__m256i *) (planes[PIXGRID_TAP_ALPHA] + j), sums[h][3]);
	    allOpaque = allOpaque && Lanes(_mm256_cmpeq_epi32(sums[h][3], opaque)) == 0xFF;
	}
	unsigned char kind = 0;
	if (weighted && allOpaque) {
	    kind = PIXGRID_TAP_OPAQUE;
	} else if (weighted) {
	    for (int h = 0; h < 2; h++) {
		const int j = g + 8 * h;
		const __m256i wa0 = _mm256_mullo_epi32(LowWords(w[h]), LowWords(pairs[h][3]));
		const __m256i wa1 = _mm256_mullo_epi32(_mm256_srli_epi32(w[h], 16),
			_mm256_srli_epi32(pairs[h][3], 16));
		for (int c = 0; c < 3; c++) {
		    _mm256_storeu_si256((__m256i *) (planes[PIXGRID_TAP_PRE + c] + j),
			    _mm256_add_epi32(_mm256_mullo_epi32(wa0, LowWords(pairs[h][c])),
			    _mm256_mullo_epi32(wa1, _mm256_srli_epi32(pairs[h][c], 16))));
		}
		if (Lanes(_mm256_cmpeq_epi32(sums[h][3], _mm256_setzero_si256())) != 0) {
		    kind = PIXGRID_TAP_WIDE_PLAIN;
		}
	    }
	}
	if (!weighted || kind != 0) {
	    for (int h = 0; h < 2; h++) {
		for (int c = 0; c < 3; c++) {
		    _mm256_storeu_si256((__m256i *) (planes[PIXGRID_TAP_PLAIN + c] + g + 8 * h),
			    sums[h][c]);
		}
	    }
	}
	rowOutPtr->kinds[g / PIXGRID_AREA_TAP_WIDE_GROUP] = kind;
    }
}

namespace {

/* Four columns' sums w0 * row0 + w1 * row1 from the planes' 32-bit sums
 * at p0 and p1. */

template <bool TWO>
inline __m256d
Sums(
    const int32_t *p0,
    const int32_t *p1,
    __m256d w0,
    __m256d w1)
{
    const __m256d s = _mm256_mul_pd(w0, _mm256_cvtepi32_pd(
	    _mm_loadu_si128((const __m128i *) p0)));
    if (!TWO) {
	return s;
    }
    return _mm256_add_pd(s, _mm256_mul_pd(w1, _mm256_cvtepi32_pd(
	    _mm_loadu_si128((const __m128i *) p1))));
}

/* floor((2 s + h) / d) from s, h and r = fl((1 + 2^-49) / d), as
 * area_taps_wide_avx512.cpp argues. */

inline __m128i
Quotient(
    __m256d s,
    __m256d h,
    __m256d r)
{
    return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(s, s), h), r));
}

inline __m256d
Reciprocal(
    __m256d d)
{
    return _mm256_div_pd(_mm256_set1_pd(1.0 + 0x1p-49), d);
}

template <bool TWO>
void
FinishRow(
    const PixgridAreaTapWideFinish *f,
    unsigned char *outPtr)
{
    const PixgridAreaTapWideRow *row0 = f->row0, *row1 = TWO ? f->row1 : f->row0;
    const bool weighted = f->weighted != 0;
    const unsigned char *alphaTable = f->alphaIdentity ? NULL : f->alphaTable;
    const __m256d w0 = _mm256_set1_pd((double) f->w0), w1 = _mm256_set1_pd((double) f->w1);
    const __m256d w0Opaque = _mm256_set1_pd(255.0 * (double) f->w0);
    const __m256d w1Opaque = _mm256_set1_pd(255.0 * (double) f->w1);
    const __m256d area = _mm256_set1_pd((double) f->area);
    const __m256d byArea = Reciprocal(_mm256_set1_pd(2.0 * (double) f->area));
    const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
    for (int j = 0; j < f->n; j += 8) {
	const int m = f->n - j < 8 ? f->n - j : 8;
	const int g = j / PIXGRID_AREA_TAP_WIDE_GROUP;
	const int kind0 = row0->kinds[g], kind1 = row1->kinds[g];
	const bool plain = !weighted || (kind0 & kind1 & PIXGRID_TAP_OPAQUE) != 0;
	/* An opaque row's premultiplied sums are 255 times its plain ones. */
	const bool opaque0 = (kind0 & PIXGRID_TAP_OPAQUE) != 0;
	const bool opaque1 = (kind1 & PIXGRID_TAP_OPAQUE) != 0;
	const int pre0 = opaque0 ? PIXGRID_TAP_PLAIN : PIXGRID_TAP_PRE;
	const int pre1 = opaque1 ? PIXGRID_TAP_PLAIN : PIXGRID_TAP_PRE;
	__m128i q[4][2];
	for (int h = 0; h < 2; h++) {
	    const int c0 = j + 4 * h;
	    const __m256d a = Sums<TWO>(row0->planes[PIXGRID_TAP_ALPHA] + c0,
		    row1->planes[PIXGRID_TAP_ALPHA] + c0, w0, w1);
	    q[3][h] = Quotient(a, area, byArea);
	    __m256d none = zero;
	    if (!plain) {
		/* Where A is 0 the straight value replaces the quotient. */
		const __m256d byAlpha = Reciprocal(_mm256_max_pd(_mm256_add_pd(a, a), one));
		for (int c = 0; c < 3; c++) {
		    q[c][h] = Quotient(Sums<TWO>(row0->planes[pre0 + c] + c0,
			    row1->planes[pre1 + c] + c0, opaque0 ? w0Opaque : w0,
			    opaque1 ? w1Opaque : w1), a, byAlpha);
		}
		none = _mm256_cmp_pd(a, zero, _CMP_EQ_OQ);
	    }
	    if (plain || _mm256_movemask_pd(none) != 0) {
		/* Where A is 0 every row has it 0 (its weights are not 0), and
		 * so its plain planes. */
		/* Each 64-bit lane's mask as a 32-bit one. */
		const __m128i noneLanes = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
			_mm256_castpd_si256(none), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
		for (int c = 0; c < 3; c++) {
		    const __m128i straight = Quotient(Sums<TWO>(
			    row0->planes[PIXGRID_TAP_PLAIN + c] + c0,
			    row1->planes[PIXGRID_TAP_PLAIN + c] + c0, w0, w1), area, byArea);
		    q[c][h] = plain ? straight : _mm_blendv_epi8(q[c][h], straight, noneLanes);
		}
	    }
	}
	__m256i channels[4];
	for (int c = 0; c < 4; c++) {
	    channels[c] = _mm256_set_m128i(q[c][1], q[c][0]);
	}
	Pixgrid_TapStore8(outPtr + 4 * (ptrdiff_t) j, Pixgrid_TapPackPixels8(channels), m,
		alphaTable);
    }
}

} // namespace

/* Pixgrid_AreaTapWideFinishPortable's bytes, eight columns a step. */

void
Pixgrid_AreaTapWideFinishAvx2(
    const PixgridAreaTapWideFinish *f,
    unsigned char *outPtr)
{
    if (f->row1 != NULL) {
	FinishRow<true>(f, outPtr);
    } else {
	FinishRow<false>(f, outPtr);
    }
}
