/*
 * area_taps_avx512.cpp --
 *
 *	The two-tap path with AVX-512 (F, DQ, BW and VL): sixteen target
 *	columns a step, two of the AVX2 kernels' groups of eight, with the
 *	same sums, planes, words and quotients, whose exactness
 *	area_taps_avx2.cpp argues (the reciprocal estimate here is within
 *	2^-14, inside that argument's 1.5 * 2^-12). A step whose two groups
 *	take different forms of the finish is left to the AVX2 kernel. Built
 *	for AVX-512 and called only where the CPU and the system run it.
 */

#include "taps_avx512.h"

namespace {

inline void
StoreSums(
    float *outPtr,
    __m512i p,
    __m512i w)
{
    _mm512_storeu_ps(outPtr, _mm512_cvtepi32_ps(_mm512_madd_epi16(p, w)));
}

/*
 * The words of two groups of eight columns (kernels.h), as the AVX2
 * kernel's TapWords, from their pixels p and q in the words' order
 * (PIXGRID_TAP_WORD_ORDER): each group's weights are its 64 bytes in
 * that order.
 */

inline void
TapWords(
    __m512i p,
    __m512i q,
    const uint8_t (*bytePairs)[8],
    uint16_t *wordsPtr)
{
    _mm512_storeu_si512(wordsPtr, _mm512_maddubs_epi16(_mm512_unpacklo_epi8(p, q),
	    _mm512_loadu_si512(bytePairs[0])));
    _mm512_storeu_si512(wordsPtr + 32, _mm512_maddubs_epi16(_mm512_unpackhi_epi8(p, q),
	    _mm512_loadu_si512(bytePairs[8])));
}

} // namespace

/*
 * Pixgrid_AreaTapRowAvx2's planes, words and kinds, sixteen columns a
 * step. A step whose two groups differ in kind makes what either needs
 * (words, and the alpha, premultiplied and plain planes), each group
 * keeping its own kind.
 */

void
Pixgrid_AreaTapRowAvx512(
    const unsigned char *rowPtr,
    int rowPixels,
    const PixgridAreaTaps *tapsPtr,
    int weighted,
    PixgridAreaTapRow *rowOutPtr)
{
    float (*planes)[PIXGRID_AREA_TAP_COLUMNS] = rowOutPtr->planes;
    const int n = tapsPtr->n;
    const bool words = tapsPtr->area < PIXGRID_AREA_TAP_BYTE_AREA;
    const __m512i opaque = _mm512_set1_epi32(255 * tapsPtr->area);
    const __m512i alphaBytes = _mm512_set1_epi32((int) 0xFF000000u);
    const __m512i wordOrder = _mm512_loadu_si512(PIXGRID_TAP_WORD_ORDER);
    bool opaqueRow = words && weighted;
    for (int j = 0; j < n; j += 16) {
	const PixgridTapSource row = Pixgrid_TapSource(rowPtr, rowPixels, tapsPtr, j);
	unsigned char *kinds = rowOutPtr->kinds + j / 8;
	kinds[0] = kinds[1] = 0;
	uint16_t *wordsPtr = rowOutPtr->words + 4 * j;
	__m512i p, q;
	if (words && !weighted) {
	    Pixgrid_TapPixels16(row, _mm512_permutexvar_epi32(wordOrder, row.index), &p, &q);
	    TapWords(p, q, tapsPtr->bytePairs + j, wordsPtr);
	    continue;
	}
	Pixgrid_TapPixels16(row, row.index, &p, &q);
	if (words && _mm512_mask2int(_mm512_cmpeq_epi32_mask(_mm512_and_si512(
		_mm512_and_si512(p, q), alphaBytes), alphaBytes)) == 0xFFFF) {
	    kinds[0] = kinds[1] = PIXGRID_TAP_OPAQUE;
	    TapWords(_mm512_permutexvar_epi32(wordOrder, p),
		    _mm512_permutexvar_epi32(wordOrder, q), tapsPtr->bytePairs + j, wordsPtr);
	    continue;
	}
	opaqueRow = false;
	const __m512i w = _mm512_loadu_si512(tapsPtr->pairs + j);
	__m512i pairs[4];
	Pixgrid_TapPairs16(p, q, pairs);
	const __m512i alphas = pairs[3];
	const __m512i a = _mm512_madd_epi16(alphas, w);
	bool anyOpaque = false, allOpaque = false;
	if (weighted) {
	    const int full = _mm512_mask2int(_mm512_cmpeq_epi32_mask(a, opaque));
	    kinds[0] = (full & 0xFF) == 0xFF ? PIXGRID_TAP_OPAQUE : 0;
	    kinds[1] = (full >> 8) == 0xFF ? PIXGRID_TAP_OPAQUE : 0;
	    anyOpaque = kinds[0] != 0 || kinds[1] != 0;
	    allOpaque = full == 0xFFFF;
	    if (words && anyOpaque) {
		TapWords(_mm512_permutexvar_epi32(wordOrder, p),
			_mm512_permutexvar_epi32(wordOrder, q), tapsPtr->bytePairs + j, wordsPtr);
		if (allOpaque) {
		    continue;
		}
	    }
	}
	_mm512_storeu_ps(planes[PIXGRID_TAP_ALPHA] + j, _mm512_cvtepi32_ps(a));
	bool plain = !weighted || allOpaque;
	if (weighted && !allOpaque) {
	    const __m512i wa = _mm512_mullo_epi16(alphas, w);
	    for (int c = 0; c < 3; c++) {
		StoreSums(planes[PIXGRID_TAP_PRE + c] + j, pairs[c], wa);
	    }
	    /* Transparent columns, and opaque groups without words, take
	     * the plain sums. */
	    plain = _mm512_cmpeq_epi32_mask(a, _mm512_setzero_si512()) != 0
		    || (anyOpaque && !words);
	}
	if (plain) {
	    for (int c = 0; c < 3; c++) {
		StoreSums(planes[PIXGRID_TAP_PLAIN + c] + j, pairs[c], w);
	    }
	}
    }
    rowOutPtr->hasPlain = !weighted && !words;
    rowOutPtr->hasWords = words;
    rowOutPtr->opaque = opaqueRow;
}

namespace {

const float SMALL_ALPHA = (float) PIXGRID_AREA_TAP_SMALL_ALPHA;

template <bool TWO>
inline __m512
Twice(
    const float *p0,
    const float *p1,
    __m512 twiceW0,
    __m512 twiceW1)
{
    const __m512 s = _mm512_mul_ps(twiceW0, _mm512_loadu_ps(p0));
    if (!TWO) {
	return s;
    }
    return _mm512_add_ps(s, _mm512_mul_ps(twiceW1, _mm512_loadu_ps(p1)));
}

/* Sixteen pixels from the words of two groups, as the AVX2 kernel's
 * WordPixels eight. */

template <bool TWO>
inline __m512i
WordPixels(
    const uint16_t *words0,
    const uint16_t *words1,
    __m512i w0,
    __m512i w1,
    bool unit,
    __m512i halfArea,
    const PixgridWordDivisor &divisor,
    __m512i magic,
    __m128i shift)
{
    __m512i s[2];
    for (int k = 0; k < 2; k++) {
	s[k] = _mm512_loadu_si512(words0 + 32 * k);
	if (TWO || !unit) {
	    s[k] = _mm512_mullo_epi16(s[k], w0);
	}
	if (TWO) {
	    s[k] = _mm512_add_epi16(s[k], _mm512_mullo_epi16(
		    _mm512_loadu_si512(words1 + 32 * k), w1));
	}
    }
    return Pixgrid_TapWordQuotients16(s[0], s[1], halfArea, divisor, magic, shift);
}

/* How a group of eight is finished, as the AVX2 kernel decides it; the
 * general form also by which of its rows are opaque. */

enum GroupForm { FORM_WORDS, FORM_PLAIN, FORM_SEAM, FORM_GENERAL };

inline int
FormOf(
    const PixgridAreaTapRow *row0,
    const PixgridAreaTapRow *row1,
    bool two,
    bool words,
    bool weighted,
    int g)
{
    const int kinds = row0->kinds[g] & row1->kinds[g];
    if (words && (!weighted || (kinds & PIXGRID_TAP_OPAQUE))) {
	return FORM_WORDS;
    }
    if (!weighted || (kinds & PIXGRID_TAP_OPAQUE)) {
	return FORM_PLAIN;
    }
    if (two && words && ((row0->kinds[g] | row1->kinds[g]) & PIXGRID_TAP_OPAQUE)) {
	return FORM_SEAM;
    }
    return FORM_GENERAL + 4 * (row0->kinds[g] & PIXGRID_TAP_OPAQUE)
	    + 8 * (row1->kinds[g] & PIXGRID_TAP_OPAQUE);
}

template <bool TWO>
void
FinishRow(
    const PixgridAreaTapFinish *f,
    unsigned char *outPtr)
{
    const PixgridAreaTapRow *row0 = f->row0, *row1 = TWO ? f->row1 : f->row0;
    const int n = f->n;
    const bool weighted = f->weighted != 0;
    const unsigned char *alphaTable = f->alphaIdentity ? NULL : f->alphaTable;
    const __m512 twiceW0 = _mm512_set1_ps(2.0f * f->w0), twiceW1 = _mm512_set1_ps(2.0f * f->w1);
    const __m512 areaAndHalf = _mm512_set1_ps((float) f->area + 0.5f);
    const __m512 reciprocal = _mm512_set1_ps(1.0f / (2.0f * (float) f->area));
    const __m512 zero = _mm512_setzero_ps(), half = _mm512_set1_ps(0.5f);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 smallAlpha = _mm512_set1_ps(SMALL_ALPHA);
    const __m512 lower = _mm512_set1_ps(1.0f - 1.0f / 1024.0f);
    const __m512 times255 = _mm512_set1_ps(255.0f);
    const bool allSmall = 255.0f * (float) f->area <= SMALL_ALPHA;
    const bool words = row0->hasWords && row1->hasWords;
    const PixgridWordDivisor divisor = Pixgrid_WordDivisor((uint32_t) f->area);
    const __m512i wordW0 = _mm512_set1_epi16((short) f->w0);
    const __m512i wordW1 = _mm512_set1_epi16((short) f->w1);
    const __m512i halfArea = _mm512_set1_epi16((short) (f->area / 2));
    const __m512i magic = _mm512_set1_epi16((short) divisor.magic);
    const __m128i shift = _mm_cvtsi32_si128(divisor.shift);
    if (words && (!weighted || (row0->opaque && row1->opaque))) {
	/* Every group from its words: straight colour, or opaque rows. */
	for (int j = 0; j < n; j += 16) {
	    const int m = n - j < 16 ? n - j : 16;
	    Pixgrid_TapStore16(outPtr + 4 * (ptrdiff_t) j, WordPixels<TWO>(row0->words + 4 * j,
		    row1->words + 4 * j, wordW0, wordW1, f->w0 == 1.0f, halfArea, divisor, magic,
		    shift), m, alphaTable);
	}
	return;
    }
    for (int j = 0; j < n; j += 16) {
	const int m = n - j < 16 ? n - j : 16;
	const int form = FormOf(row0, row1, TWO, words, weighted, j / 8);
	if ((m > 8 && FormOf(row0, row1, TWO, words, weighted, j / 8 + 1) != form)
		|| form == FORM_SEAM) {
	    Pixgrid_AreaTapFinishColumnsAvx2(f, j, j + m, outPtr);
	    continue;
	}
	__m512i pixels;
	if (form == FORM_WORDS) {
	    pixels = WordPixels<TWO>(row0->words + 4 * j, row1->words + 4 * j, wordW0, wordW1,
		    f->w0 == 1.0f, halfArea, divisor, magic, shift);
	} else if (form == FORM_PLAIN) {
	    __m512i q[4];
	    q[3] = Pixgrid_TapByArea16(Twice<TWO>(row0->planes[PIXGRID_TAP_ALPHA] + j,
		    row1->planes[PIXGRID_TAP_ALPHA] + j, twiceW0, twiceW1),
		    areaAndHalf, reciprocal);
	    for (int c = 0; c < 3; c++) {
		q[c] = Pixgrid_TapByArea16(Twice<TWO>(row0->planes[PIXGRID_TAP_PLAIN + c] + j,
			row1->planes[PIXGRID_TAP_PLAIN + c] + j, twiceW0, twiceW1),
			areaAndHalf, reciprocal);
	    }
	    pixels = Pixgrid_TapPackPixels16(q);
	} else {
	    const bool opaque0 = (form & 4) != 0, opaque1 = (form & 8) != 0;
	    const int pre0 = opaque0 ? PIXGRID_TAP_PLAIN : PIXGRID_TAP_PRE;
	    const int pre1 = opaque1 ? PIXGRID_TAP_PLAIN : PIXGRID_TAP_PRE;
	    const __m512 preW0 = opaque0 ? _mm512_mul_ps(twiceW0, times255) : twiceW0;
	    const __m512 preW1 = opaque1 ? _mm512_mul_ps(twiceW1, times255) : twiceW1;
	    const __m512 twiceA = Twice<TWO>(row0->planes[PIXGRID_TAP_ALPHA] + j,
		    row1->planes[PIXGRID_TAP_ALPHA] + j, twiceW0, twiceW1);
	    __m512i q[4];
	    q[3] = Pixgrid_TapByArea16(twiceA, areaAndHalf, reciprocal);
	    const __m512 a = _mm512_mul_ps(twiceA, half);
	    if (allSmall || _mm512_cmp_ps_mask(a, smallAlpha, _CMP_GT_OQ) == 0) {
		const __m512 r = _mm512_div_ps(one, twiceA);
		const __m512 alphaAndHalf = _mm512_add_ps(a, half);
		for (int c = 0; c < 3; c++) {
		    q[c] = Pixgrid_TapByArea16(Twice<TWO>(row0->planes[pre0 + c] + j,
			    row1->planes[pre1 + c] + j, preW0, preW1), alphaAndHalf, r);
		}
	    } else {
		const __m512 below = _mm512_mul_ps(_mm512_rcp14_ps(twiceA), lower);
		for (int c = 0; c < 3; c++) {
		    q[c] = Pixgrid_TapByAlpha16(Twice<TWO>(row0->planes[pre0 + c] + j,
			    row1->planes[pre1 + c] + j, preW0, preW1), a, twiceA, below);
		}
	    }
	    const __mmask16 none = _mm512_cmp_ps_mask(twiceA, zero, _CMP_EQ_OQ);
	    if (none != 0) {
		for (int c = 0; c < 3; c++) {
		    const __m512i straight = Pixgrid_TapByArea16(Twice<TWO>(
			    row0->planes[PIXGRID_TAP_PLAIN + c] + j,
			    row1->planes[PIXGRID_TAP_PLAIN + c] + j, twiceW0, twiceW1),
			    areaAndHalf, reciprocal);
		    q[c] = _mm512_mask_blend_epi32(none, q[c], straight);
		}
	    }
	    pixels = Pixgrid_TapPackPixels16(q);
	}
	Pixgrid_TapStore16(outPtr + 4 * (ptrdiff_t) j, pixels, m, alphaTable);
    }
}

} // namespace

/* Pixgrid_AreaTapFinishAvx2's bytes, sixteen columns a step. */

void
Pixgrid_AreaTapFinishAvx512(
    const PixgridAreaTapFinish *f,
    unsigned char *outPtr)
{
    if (f->row1 != NULL) {
	FinishRow<true>(f, outPtr);
    } else {
	FinishRow<false>(f, outPtr);
    }
}
