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

/* GCC 12's AVX-512 intrinsics pass undefined vectors (their
 * _mm512_undefined_*), which its -W(maybe-)uninitialized then reports in
 * the header wherever they are inlined. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "kernels.h"

namespace {

/* The lanes below `left`, of sixteen. */

inline __mmask16
FirstLanes(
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

struct RowPixels {
    __m512i a0, a1;
    __m512i index;			/* Each column's lo, from the first's. */
};

inline RowPixels
LoadRow(
    const unsigned char *rowPtr,
    int rowPixels,
    const PixgridAreaTaps *tapsPtr,
    int j)
{
    RowPixels r;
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
	r.a0 = _mm512_maskz_loadu_epi32(FirstLanes(left), p);
	r.a1 = _mm512_maskz_loadu_epi32(FirstLanes(left - 16), p + 16);
    }
    return r;
}

/* The first and second pixels of the columns in the order `index`. */

inline void
TapPixels(
    const RowPixels &r,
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

const int32_t WORD_ORDER[16] = {0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15};

/* Each channel of the first and second pixels as 16-bit pairs, as the
 * AVX2 kernel's Pairs. */

inline void
Pairs(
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
 * kernel's TapWords, from their pixels p and q in WORD_ORDER: each
 * group's weights are its 64 bytes in the words' order.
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
    const __m512i wordOrder = _mm512_loadu_si512(WORD_ORDER);
    bool opaqueRow = words && weighted;
    for (int j = 0; j < n; j += 16) {
	const RowPixels row = LoadRow(rowPtr, rowPixels, tapsPtr, j);
	unsigned char *kinds = rowOutPtr->kinds + j / 8;
	kinds[0] = kinds[1] = 0;
	uint16_t *wordsPtr = rowOutPtr->words + 4 * j;
	__m512i p, q;
	if (words && !weighted) {
	    TapPixels(row, _mm512_permutexvar_epi32(wordOrder, row.index), &p, &q);
	    TapWords(p, q, tapsPtr->bytePairs + j, wordsPtr);
	    continue;
	}
	TapPixels(row, row.index, &p, &q);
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
	Pairs(p, q, pairs);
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

inline __m512i
ByArea(
    __m512 twiceS,
    __m512 areaAndHalf,
    __m512 reciprocal)
{
    return _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_add_ps(twiceS, areaAndHalf), reciprocal));
}

inline __m512i
ByAlpha(
    __m512 twiceS,
    __m512 a,
    __m512 twiceA,
    __m512 below)
{
    const __m512 nsum = _mm512_add_ps(twiceS, a);
    const __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(nsum, below));
    const __m512 rest = _mm512_sub_ps(nsum, _mm512_mul_ps(_mm512_cvtepi32_ps(q), twiceA));
    return _mm512_mask_add_epi32(q, _mm512_cmp_ps_mask(rest, twiceA, _CMP_GE_OQ), q,
	    _mm512_set1_epi32(1));
}

/* Sixteen pixels from their channels, each 0 .. 255. */

inline __m512i
PackPixels(
    const __m512i q[4])
{
#define ORDER 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15
    static const int8_t BY_PIXEL[64] = {ORDER, ORDER, ORDER, ORDER};
#undef ORDER
    const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(q[0], q[1]),
	    _mm512_packus_epi32(q[2], q[3]));
    return _mm512_shuffle_epi8(bytes, _mm512_loadu_si512(BY_PIXEL));
}

/* Sixteen pixels from the words of two groups, as the AVX2 kernel's
 * WordPixels eight: each group's words in its order, then their lanes
 * paired for the packing, which puts the columns in place. */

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
	s[k] = _mm512_add_epi16(s[k], halfArea);
	if (!divisor.shiftOnly) {
	    s[k] = _mm512_mulhi_epu16(s[k], magic);
	}
	s[k] = _mm512_srl_epi16(s[k], shift);
    }
    return _mm512_packus_epi16(_mm512_shuffle_i32x4(s[0], s[1], 0x44),
	    _mm512_shuffle_i32x4(s[0], s[1], 0xEE));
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
	    unsigned char *o = outPtr + 4 * (ptrdiff_t) j;
	    _mm512_mask_storeu_epi32(o, FirstLanes(m), WordPixels<TWO>(row0->words + 4 * j,
		    row1->words + 4 * j, wordW0, wordW1, f->w0 == 1.0f, halfArea, divisor, magic,
		    shift));
	    for (int k = 0; k < m && alphaTable != NULL; k++) {
		o[4 * k + 3] = alphaTable[o[4 * k + 3]];
	    }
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
	    q[3] = ByArea(Twice<TWO>(row0->planes[PIXGRID_TAP_ALPHA] + j,
		    row1->planes[PIXGRID_TAP_ALPHA] + j, twiceW0, twiceW1),
		    areaAndHalf, reciprocal);
	    for (int c = 0; c < 3; c++) {
		q[c] = ByArea(Twice<TWO>(row0->planes[PIXGRID_TAP_PLAIN + c] + j,
			row1->planes[PIXGRID_TAP_PLAIN + c] + j, twiceW0, twiceW1),
			areaAndHalf, reciprocal);
	    }
	    pixels = PackPixels(q);
	} else {
	    const bool opaque0 = (form & 4) != 0, opaque1 = (form & 8) != 0;
	    const int pre0 = opaque0 ? PIXGRID_TAP_PLAIN : PIXGRID_TAP_PRE;
	    const int pre1 = opaque1 ? PIXGRID_TAP_PLAIN : PIXGRID_TAP_PRE;
	    const __m512 preW0 = opaque0 ? _mm512_mul_ps(twiceW0, times255) : twiceW0;
	    const __m512 preW1 = opaque1 ? _mm512_mul_ps(twiceW1, times255) : twiceW1;
	    const __m512 twiceA = Twice<TWO>(row0->planes[PIXGRID_TAP_ALPHA] + j,
		    row1->planes[PIXGRID_TAP_ALPHA] + j, twiceW0, twiceW1);
	    __m512i q[4];
	    q[3] = ByArea(twiceA, areaAndHalf, reciprocal);
	    const __m512 a = _mm512_mul_ps(twiceA, half);
	    if (allSmall || _mm512_cmp_ps_mask(a, smallAlpha, _CMP_GT_OQ) == 0) {
		const __m512 r = _mm512_div_ps(one, twiceA);
		const __m512 alphaAndHalf = _mm512_add_ps(a, half);
		for (int c = 0; c < 3; c++) {
		    q[c] = ByArea(Twice<TWO>(row0->planes[pre0 + c] + j,
			    row1->planes[pre1 + c] + j, preW0, preW1), alphaAndHalf, r);
		}
	    } else {
		const __m512 below = _mm512_mul_ps(_mm512_rcp14_ps(twiceA), lower);
		for (int c = 0; c < 3; c++) {
		    q[c] = ByAlpha(Twice<TWO>(row0->planes[pre0 + c] + j,
			    row1->planes[pre1 + c] + j, preW0, preW1), a, twiceA, below);
		}
	    }
	    const __mmask16 none = _mm512_cmp_ps_mask(twiceA, zero, _CMP_EQ_OQ);
	    if (none != 0) {
		for (int c = 0; c < 3; c++) {
		    const __m512i straight = ByArea(Twice<TWO>(
			    row0->planes[PIXGRID_TAP_PLAIN + c] + j,
			    row1->planes[PIXGRID_TAP_PLAIN + c] + j, twiceW0, twiceW1),
			    areaAndHalf, reciprocal);
		    q[c] = _mm512_mask_blend_epi32(none, q[c], straight);
		}
	    }
	    pixels = PackPixels(q);
	}
	unsigned char *o = outPtr + 4 * (ptrdiff_t) j;
	_mm512_mask_storeu_epi32(o, FirstLanes(m), pixels);
	if (alphaTable != NULL) {
	    for (int k = 0; k < m; k++) {
		o[4 * k + 3] = alphaTable[o[4 * k + 3]];
	    }
	}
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
