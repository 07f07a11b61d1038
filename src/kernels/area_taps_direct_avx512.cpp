/*
 * area_taps_direct_avx512.cpp --
 *
 *	The two-tap path's target rows that lie in two source rows each,
 *	made straight from those rows with AVX-512, sixteen target columns a
 *	step: the sums of each column's four source pixels, in words where
 *	they are straight colour, else in 32-bit integers finished by the
 *	quotients of the reduced rows' finish. Where target rows are fewer
 *	than source rows (a shrink along y), this makes each target row's
 *	sums once, instead of reducing every source row into planes that
 *	are stored, loaded and added. Built for AVX-512 and called only
 *	where the CPU and the system run it.
 */

#include "taps_avx512.h"

/*
 * See kernels.h. Each column's two pixels of each row as 16-bit pairs
 * per channel, (p.c, q.c), and the pair of weights k = (w0 wy, w1 wy) of
 * that row: one vpmaddwd gives k0 p.a + k1 q.a, and one with the pair (k0
 * p.a, k1 q.a) the premultiplied sum. A pixel's weight is at most D <=
 * 128, so k a <= 32640 fits a signed word; each sum of four pixels is at
 * most 128 * 255 * 255 < 2^23, exact in 32 bits and in single precision,
 * and twice it too: the very numbers that the reduced rows' finish forms
 * in single precision from their planes, so its quotients, and their
 * argument, hold unchanged. Straight colour, and weighted colour where
 * every pixel of the step lies in opaque source pixels only or in fully
 * transparent ones only (where it is the straight colour, and alpha 0),
 * is made in words as the reduced rows' words are: 255 D < 2^15.
 */

void
Pixgrid_AreaTapDirectRowAvx512(
    const unsigned char *row0Ptr,
    const unsigned char *row1Ptr,
    int rowPixels,
    const PixgridAreaTaps *tapsPtr,
    const PixgridAreaTapFinish *f,
    unsigned char *outPtr)
{
    const int n = f->n;
    const unsigned char *alphaTable = f->alphaIdentity ? NULL : f->alphaTable;
    const __m512 areaAndHalf = _mm512_set1_ps((float) f->area + 0.5f);
    const __m512 reciprocal = _mm512_set1_ps(1.0f / (2.0f * (float) f->area));
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 lower = _mm512_set1_ps(1.0f - 1.0f / 1024.0f);
    const __m512i smallAlpha = _mm512_set1_epi32(PIXGRID_AREA_TAP_SMALL_ALPHA);
    const bool allSmall = 255 * f->area <= PIXGRID_AREA_TAP_SMALL_ALPHA;
    const __m512i wy0 = _mm512_set1_epi16((short) f->w0);
    const __m512i wy1 = _mm512_set1_epi16((short) f->w1);
    const __m512i alphaBytes = _mm512_set1_epi32((int) 0xFF000000u);
    const __m512i wordOrder = _mm512_loadu_si512(PIXGRID_TAP_WORD_ORDER);
    const bool weighted = f->weighted != 0;
    const PixgridWordDivisor divisor = Pixgrid_WordDivisor((uint32_t) f->area);
    const __m512i halfArea = _mm512_set1_epi16((short) (f->area / 2));
    const __m512i magic = _mm512_set1_epi16((short) divisor.magic);
    const __m128i shift = _mm_cvtsi32_si128(divisor.shift);
    for (int j = 0; j < n; j += 16) {
	const int m = n - j < 16 ? n - j : 16;
	const PixgridTapSource r0 = Pixgrid_TapSource(row0Ptr, rowPixels, tapsPtr, j);
	const PixgridTapSource r1 = Pixgrid_TapSource(row1Ptr, rowPixels, tapsPtr, j);
	__m512i p0, q0, p1, q1;
	Pixgrid_TapPixels16(r0, r0.index, &p0, &q0);
	Pixgrid_TapPixels16(r1, r0.index, &p1, &q1);
	const __m512i all = _mm512_and_si512(_mm512_and_si512(p0, q0), _mm512_and_si512(p1, q1));
	const __m512i any = _mm512_or_si512(_mm512_or_si512(p0, q0), _mm512_or_si512(p1, q1));
	__m512i pixels;
	if (!weighted || _mm512_mask2int(_mm512_cmpeq_epi32_mask(_mm512_and_si512(all,
		alphaBytes), alphaBytes)) == 0xFFFF
		|| _mm512_test_epi32_mask(any, alphaBytes) == 0) {
	    /* Each row's words as the reduced rows make them (TapWords),
	     * times the row's weight, added. */
	    p0 = _mm512_permutexvar_epi32(wordOrder, p0);
	    q0 = _mm512_permutexvar_epi32(wordOrder, q0);
	    p1 = _mm512_permutexvar_epi32(wordOrder, p1);
	    q1 = _mm512_permutexvar_epi32(wordOrder, q1);
	    const __m512i b0 = _mm512_loadu_si512(tapsPtr->bytePairs[j]);
	    const __m512i b1 = _mm512_loadu_si512(tapsPtr->bytePairs[j + 8]);
	    const __m512i s0 = _mm512_add_epi16(
		    _mm512_mullo_epi16(_mm512_maddubs_epi16(_mm512_unpacklo_epi8(p0, q0), b0), wy0),
		    _mm512_mullo_epi16(_mm512_maddubs_epi16(_mm512_unpacklo_epi8(p1, q1), b0), wy1));
	    const __m512i s1 = _mm512_add_epi16(
		    _mm512_mullo_epi16(_mm512_maddubs_epi16(_mm512_unpackhi_epi8(p0, q0), b1), wy0),
		    _mm512_mullo_epi16(_mm512_maddubs_epi16(_mm512_unpackhi_epi8(p1, q1), b1), wy1));
	    pixels = Pixgrid_TapWordQuotients16(s0, s1, halfArea, divisor, magic, shift);
	} else {
	    const __m512i x = _mm512_loadu_si512(tapsPtr->pairs + j);
	    const __m512i k0 = _mm512_mullo_epi16(x, wy0), k1 = _mm512_mullo_epi16(x, wy1);
	    __m512i c0[4], c1[4];
	    Pixgrid_TapPairs16(p0, q0, c0);
	    Pixgrid_TapPairs16(p1, q1, c1);
	    const __m512i a = _mm512_add_epi32(_mm512_madd_epi16(c0[3], k0),
		    _mm512_madd_epi16(c1[3], k1));
	    const __m512i ka0 = _mm512_mullo_epi16(c0[3], k0);
	    const __m512i ka1 = _mm512_mullo_epi16(c1[3], k1);
	    const __m512 fa = _mm512_cvtepi32_ps(a);
	    const __m512 twiceA = _mm512_add_ps(fa, fa);
	    __m512 twiceS[3];
	    for (int c = 0; c < 3; c++) {
		const __m512i s = _mm512_add_epi32(_mm512_madd_epi16(c0[c], ka0),
			_mm512_madd_epi16(c1[c], ka1));
		twiceS[c] = _mm512_cvtepi32_ps(_mm512_add_epi32(s, s));
	    }
	    __m512i q[4];
	    q[3] = Pixgrid_TapByArea16(twiceA, areaAndHalf, reciprocal);
	    if (allSmall || _mm512_cmpgt_epi32_mask(a, smallAlpha) == 0) {
		const __m512 r = _mm512_div_ps(one, twiceA);
		const __m512 alphaAndHalf = _mm512_add_ps(fa, half);
		for (int c = 0; c < 3; c++) {
		    q[c] = Pixgrid_TapByArea16(twiceS[c], alphaAndHalf, r);
		}
	    } else {
		const __m512 below = _mm512_mul_ps(_mm512_rcp14_ps(twiceA), lower);
		for (int c = 0; c < 3; c++) {
		    q[c] = Pixgrid_TapByAlpha16(twiceS[c], fa, twiceA, below);
		}
	    }
	    /* Alpha sums of 0 take the straight colour. */
	    const __mmask16 none = _mm512_testn_epi32_mask(a, a);
	    if (none != 0) {
		for (int c = 0; c < 3; c++) {
		    const __m512i s = _mm512_add_epi32(_mm512_madd_epi16(c0[c], k0),
			    _mm512_madd_epi16(c1[c], k1));
		    q[c] = _mm512_mask_blend_epi32(none, q[c], Pixgrid_TapByArea16(
			    _mm512_cvtepi32_ps(_mm512_add_epi32(s, s)), areaAndHalf, reciprocal));
		}
	    }
	    pixels = Pixgrid_TapPackPixels16(q);
	}
	Pixgrid_TapStore16(outPtr + 4 * (ptrdiff_t) j, pixels, m, alphaTable);
    }
}
