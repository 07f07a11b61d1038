/*
 * area_taps_wide_avx512.cpp --
 *
 *	The two-tap path's wide rows with AVX-512 (F, DQ, BW and VL),
 *	sixteen target columns a step: 32-bit sums of the taps, and target
 *	rows from them in double precision, eight columns a register.
 *
 *	Every sum, and twice it plus the divisor, is an integer below 2^48,
 *	exact in a double, and so are the products and sums that make them
 *	(fused or not). The quotients are exact without a remainder's test:
 *	for n / d with n and d integers, d < 2^39 (2 D, or 2 A <= 2 * 255 D,
 *	for D < 2^30) and n / d < 256, take r = fl((1 + 2^-49) / d). Then
 *	fl(n r) is n / d times (1 + 2^-49) times three roundings' factors,
 *	(1 + e) with |e| < 2^-51: above n / d by less than 256 * 2^-48.5 <
 *	2^-39 < 1 / d, short of the next integer from a quotient that is not
 *	one (those lie at least 1 / d below it), and not below an integer
 *	quotient k >= 1, which it exceeds by at least k (2^-49 - 2^-51). So
 *	truncating fl(n r) gives floor(n / d).
 */

#include "taps_avx512.h"

namespace {

/* The low 16-bit half of each lane. */

inline __m512i
LowWords(
    __m512i v)
{
    return _mm512_and_si512(v, _mm512_set1_epi32(0xFFFF));
}

} // namespace

/*
 * A source row reduced for the wide rows (kernels.h): the alpha plane;
 * straight, the plain ones; weighted, the premultiplied ones, or in an
 * opaque group the plain ones alone, and the plain ones too where an
 * alpha sum is 0. Weights below 2^15 take the alpha and plain sums as
 * multiply-adds of 16-bit pairs (of the channel and of the weights).
 */

void
Pixgrid_AreaTapWideRowAvx512(
    const unsigned char *rowPtr,
    int rowPixels,
    const PixgridAreaTaps *tapsPtr,
    int weighted,
    PixgridAreaTapWideRow *rowOutPtr)
{
    int32_t (*planes)[PIXGRID_AREA_TAP_COLUMNS] = rowOutPtr->planes;
    const __m512i opaque = _mm512_set1_epi32(255 * tapsPtr->area);
    const bool pairsOfWords = tapsPtr->area <= 0x7FFF;
    for (int j = 0; j < tapsPtr->n; j += 16) {
	const PixgridTapSource row = Pixgrid_TapSource(rowPtr, rowPixels, tapsPtr, j);
	__m512i p, q;
	Pixgrid_TapPixels16(row, row.index, &p, &q);
	__m512i pairs[4];
	Pixgrid_TapPairs16(p, q, pairs);
	const __m512i w = _mm512_loadu_si512(tapsPtr->pairs + j);
	const __m512i w0 = LowWords(w), w1 = _mm512_srli_epi32(w, 16);
	__m512i sums[4];
	if (pairsOfWords) {
	    for (int c = 0; c < 4; c++) {
		sums[c] = _mm512_madd_epi16(pairs[c], w);
	    }
	} else {
	    for (int c = 0; c < 4; c++) {
		sums[c] = _mm512_add_epi32(_mm512_mullo_epi32(w0, LowWords(pairs[c])),
			_mm512_mullo_epi32(w1, _mm512_srli_epi32(pairs[c], 16)));
	    }
	}
	const __m512i a = sums[3];
	_mm512_storeu_si512(planes[PIXGRID_TAP_ALPHA] + j, a);
	unsigned char kind = 0;
	if (weighted) {
	    if (_mm512_cmpeq_epi32_mask(a, opaque) == 0xFFFF) {
		kind = PIXGRID_TAP_OPAQUE;
	    } else {
		const __m512i wa0 = _mm512_mullo_epi32(w0, LowWords(pairs[3]));
		const __m512i wa1 = _mm512_mullo_epi32(w1, _mm512_srli_epi32(pairs[3], 16));
		for (int c = 0; c < 3; c++) {
		    _mm512_storeu_si512(planes[PIXGRID_TAP_PRE + c] + j, _mm512_add_epi32(
			    _mm512_mullo_epi32(wa0, LowWords(pairs[c])),
			    _mm512_mullo_epi32(wa1, _mm512_srli_epi32(pairs[c], 16))));
		}
		if (_mm512_cmpeq_epi32_mask(a, _mm512_setzero_si512()) != 0) {
		    kind = PIXGRID_TAP_WIDE_PLAIN;
		}
	    }
	}
	if (!weighted || kind != 0) {
	    for (int c = 0; c < 3; c++) {
		_mm512_storeu_si512(planes[PIXGRID_TAP_PLAIN + c] + j, sums[c]);
	    }
	}
	rowOutPtr->kinds[j / PIXGRID_AREA_TAP_WIDE_GROUP] = kind;
    }
}

namespace {

/* Eight columns' sums w0 * row0 + w1 * row1 from the planes' 32-bit
 * sums at p0 and p1. */

template <bool TWO>
inline __m512d
Sums(
    const int32_t *p0,
    const int32_t *p1,
    __m512d w0,
    __m512d w1)
{
    const __m512d s = _mm512_mul_pd(w0, _mm512_cvtepi32_pd(
	    _mm256_loadu_si256((const __m256i *) p0)));
    if (!TWO) {
	return s;
    }
    return _mm512_fmadd_pd(w1, _mm512_cvtepi32_pd(_mm256_loadu_si256((const __m256i *) p1)),
	    s);
}

/* floor((2 s + h) / d) from s, h and r = fl((1 + 2^-49) / d), as the
 * file's comment argues. */

inline __m256i
Quotient(
    __m512d s,
    __m512d h,
    __m512d r)
{
    return _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_fmadd_pd(_mm512_set1_pd(2.0), s, h), r));
}

/* (1 + 2^-49) / d, rounded. */

inline __m512d
Reciprocal(
    __m512d d)
{
    return _mm512_div_pd(_mm512_set1_pd(1.0 + 0x1p-49), d);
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
    const __m512d w0 = _mm512_set1_pd((double) f->w0), w1 = _mm512_set1_pd((double) f->w1);
    const __m512d w0Opaque = _mm512_set1_pd(255.0 * (double) f->w0);
    const __m512d w1Opaque = _mm512_set1_pd(255.0 * (double) f->w1);
    const __m512d area = _mm512_set1_pd((double) f->area);
    const __m512d byArea = Reciprocal(_mm512_set1_pd(2.0 * (double) f->area));
    const __m512d two = _mm512_set1_pd(2.0), one = _mm512_set1_pd(1.0);
    for (int j = 0; j < f->n; j += 16) {
	const int m = f->n - j < 16 ? f->n - j : 16;
	const int g = j / PIXGRID_AREA_TAP_WIDE_GROUP;
	const int kind0 = row0->kinds[g], kind1 = row1->kinds[g];
	const bool plain = !weighted || (kind0 & kind1 & PIXGRID_TAP_OPAQUE) != 0;
	/* An opaque row's premultiplied sums are 255 times its plain ones. */
	const bool opaque0 = (kind0 & PIXGRID_TAP_OPAQUE) != 0;
	const bool opaque1 = (kind1 & PIXGRID_TAP_OPAQUE) != 0;
	const int pre0 = opaque0 ? PIXGRID_TAP_PLAIN : PIXGRID_TAP_PRE;
	const int pre1 = opaque1 ? PIXGRID_TAP_PLAIN : PIXGRID_TAP_PRE;
	__m256i q[4][2];
	for (int h = 0; h < 2; h++) {
	    const int c0 = j + 8 * h;
	    const __m512d a = Sums<TWO>(row0->planes[PIXGRID_TAP_ALPHA] + c0,
		    row1->planes[PIXGRID_TAP_ALPHA] + c0, w0, w1);
	    q[3][h] = Quotient(a, area, byArea);
	    __mmask8 none = 0;
	    if (!plain) {
		/* Where A is 0 the straight value replaces the quotient. */
		const __m512d byAlpha = Reciprocal(_mm512_max_pd(_mm512_mul_pd(two, a), one));
		for (int c = 0; c < 3; c++) {
		    q[c][h] = Quotient(Sums<TWO>(row0->planes[pre0 + c] + c0,
			    row1->planes[pre1 + c] + c0, opaque0 ? w0Opaque : w0,
			    opaque1 ? w1Opaque : w1), a, byAlpha);
		}
		none = _mm512_cmp_pd_mask(a, _mm512_setzero_pd(), _CMP_EQ_OQ);
	    }
	    if (plain || none != 0) {
		/* Where A is 0 every row has it 0 (its weights are not 0), and
		 * so its plain planes. */
		for (int c = 0; c < 3; c++) {
		    const __m256i straight = Quotient(Sums<TWO>(
			    row0->planes[PIXGRID_TAP_PLAIN + c] + c0,
			    row1->planes[PIXGRID_TAP_PLAIN + c] + c0, w0, w1), area, byArea);
		    q[c][h] = plain ? straight : _mm256_mask_blend_epi32(none, q[c][h], straight);
		}
	    }
	}
	__m512i channels[4];
	for (int c = 0; c < 4; c++) {
	    channels[c] = _mm512_inserti64x4(_mm512_castsi256_si512(q[c][0]), q[c][1], 1);
	}
	Pixgrid_TapStore16(outPtr + 4 * (ptrdiff_t) j, Pixgrid_TapPackPixels16(channels), m,
		alphaTable);
    }
}

} // namespace

/* Pixgrid_AreaTapWideFinishPortable's bytes, sixteen columns a step. */

void
Pixgrid_AreaTapWideFinishAvx512(
    const PixgridAreaTapWideFinish *f,
    unsigned char *outPtr)
{
    if (f->row1 != NULL) {
	FinishRow<true>(f, outPtr);
    } else {
	FinishRow<false>(f, outPtr);
    }
}
