/*
 * area_taps_avx2.cpp --
 *
 *	The two-tap path of the area rule with AVX2, built for AVX2 and
 *	called only where the CPU runs it: eight target columns a step, each
 *	sum in a plane of its own, reduced in integers and finished in single
 *	precision; and target rows made straight from their two source rows
 *	(area_taps_direct_avx512.cpp).
 *
 *	Every sum is exact: a sum of weights times values is an integer of at
 *	most area * 255 * 255 <= 128 * 65025 < 2^23, and so is each product
 *	and partial sum on the way; the finish forms twice each sum, 2 S,
 *	below 2^24, with doubled weights. The quotients are exact too:
 *	- Straight colour and alpha, floor((2 S + D) / (2 D)) for the
 *	  constant area D: computed as (2 S + D + 1/2) times fl(1/(2 D)). The
 *	  added half moves the quotient off every integer by at least
 *	  1/(4 D) >= 1/512 without carrying it past one (the exact quotients
 *	  of integers by 2 D lie 1/(2 D) apart); the reciprocal and the
 *	  product each round by at most 2^-24 relative, below 2^-15 for a
 *	  quotient below 256; so the truncation is the floor. With S at most
 *	  255 D, 2 S + D + 1/2 is below 2^17 with one binary place: exact.
 *	- Weighted colour, floor(N / M) with N = 2 S + A and M = 2 A, where
 *	  every alpha sum A of the eight is at most SMALL_ALPHA = 8191: as
 *	  above, t = N + 1/2 times r = fl(1/M), one division for the three
 *	  colours. N <= 511 A < 2^22 - 1, so t is exact, and fl(t r) lies
 *	  within t (2^-23 + 2^-48) / M < 1/(2 M) of t / M, which lies at
 *	  least 1/(2 M) from every integer (t - j M is at least 1/2 for
 *	  integers j) and below floor(N / M) + 1: its truncation is the floor.
 *	- Weighted colour where some A is larger: an estimate v of N / M from
 *	  fl(rcp(M) (1 - 2^-10)), rcp being within 1.5 * 2^-12 relative:
 *	  v = Q (1 + e) with -2^-9 < e < 0 for Q = N / M (1/2 <= Q <= 255.5),
 *	  so Q - 1/2 < v < Q and trunc(v) is floor(Q) or one less. The
 *	  remainder N - trunc(v) M is exact (both products below 2^24) and at
 *	  least M exactly where it is one less, which is then added.
 *	- Weighted colour where every pixel of the eight lies in opaque
 *	  source pixels only (A = 255 D): S = 255 P for the plain sum P, and
 *	  floor((510 P + 255 D) / (510 D)) is the straight colour of P.
 */

#include "taps_avx2.h"

namespace {

/* Eight sums of pairs p (weights w) as floats, stored at outPtr. */

inline void
StoreSums(
    float *outPtr,
    __m256i p,
    __m256i w)
{
    _mm256_storeu_ps(outPtr, _mm256_cvtepi32_ps(_mm256_madd_epi16(p, w)));
}

/*
 * The 16-bit sums of eight columns (kernels.h) from their pixels p and q:
 * each channel's bytes side by side, (p.c, q.c), times the bytes (w0, w1)
 * by one vpmaddubsw. Weights are below 128, so fit its signed bytes, and
 * sums below 255 * 128, so it does not saturate. The bytes of columns 0,
 * 1, 4 and 5 unpack into the first register, 2, 3, 6 and 7 into the
 * second: the words' order, in which the weights are kept.
 */

inline void
TapWords(
    __m256i p,
    __m256i q,
    const uint8_t (*bytePairs)[8],	/* The eight columns' weights. */
    uint16_t *wordsPtr)
{
    _mm256_storeu_si256((__m256i *) wordsPtr, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(p, q),
	    _mm256_loadu_si256((const __m256i *) bytePairs[0])));
    _mm256_storeu_si256((__m256i *) (wordsPtr + 16), _mm256_maddubs_epi16(
	    _mm256_unpackhi_epi8(p, q), _mm256_loadu_si256((const __m256i *) bytePairs[4])));
}

} // namespace

/*
 * See Pixgrid_AreaTapRowPortable; the same sums, in integers first. Where
 * the area is below PIXGRID_AREA_TAP_BYTE_AREA, the plain and alpha sums
 * are made as words (TapWords), which alone serve straight colour, and
 * groups whose alpha sums are all 255 times the area (opaque pixels only:
 * the kind PIXGRID_TAP_OPAQUE) keep them alone under weighted colour too.
 * Otherwise, and for the weighted groups that are not opaque, the float
 * planes: each column's two pixels as 16-bit pairs per channel, (p.c,
 * q.c), so that one vpmaddwd with the pair of weights (w0, w1) gives w0
 * p.c + w1 q.c, and one with the pair (w0 p.a, w1 q.a) gives the
 * premultiplied sum. Every factor is below 2^15 (a weight is at most 128,
 * so w * a <= 32640), and every sum at most 128 * 255 * 255 < 2^23. Where
 * every alpha sum of eight columns is 255 times the column's weights, the
 * premultiplied sums are 255 times the plain ones, which alone are made
 * (the kind PIXGRID_TAP_OPAQUE).
 */

void
Pixgrid_AreaTapRowAvx2(
    const unsigned char *rowPtr,
    int rowPixels,
    const PixgridAreaTaps *tapsPtr,
    int weighted,
    PixgridAreaTapRow *rowOutPtr)
{
    float (*planes)[PIXGRID_AREA_TAP_COLUMNS] = rowOutPtr->planes;
    const int n = tapsPtr->n;
    const bool words = tapsPtr->area < PIXGRID_AREA_TAP_BYTE_AREA;
    const __m256i opaque = _mm256_set1_epi32(255 * tapsPtr->area);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaBytes = _mm256_set1_epi32((int) 0xFF000000u);
    bool opaqueRow = words && weighted;
    for (int j = 0; j < n; j += 8) {
	__m256i p, q;
	Pixgrid_TapPixels8(rowPtr, rowPixels, tapsPtr->lo[j], tapsPtr->index + j, &p, &q);
	rowOutPtr->kinds[j / 8] = 0;
	uint16_t *wordsPtr = rowOutPtr->words + 4 * j;
	if (words && !weighted) {
	    TapWords(p, q, tapsPtr->bytePairs + j, wordsPtr);
	    continue;
	}
	/* Both pixels of every column opaque: each alpha sum is 255 times
	 * the column's weights, told from the bytes before any sum is made
	 * (1920 x 1080 -> 1280 x 720, an opaque source: 0.86 of the time). */
	if (words && _mm256_testc_si256(_mm256_and_si256(p, q), alphaBytes)) {
	    rowOutPtr->kinds[j / 8] = PIXGRID_TAP_OPAQUE;
	    TapWords(p, q, tapsPtr->bytePairs + j, wordsPtr);
	    continue;
	}
	const __m256i w = _mm256_loadu_si256((const __m256i *) (tapsPtr->pairs + j));
	__m256i pairs[4];
	Pixgrid_TapPairs8(p, q, pairs);
	const __m256i alphas = pairs[3];
	const __m256i a = _mm256_madd_epi16(alphas, w);
	if (weighted && _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, opaque)) == -1) {
	    /* The premultiplied sums are 255 times the plain ones: the
	     * finish makes them where it needs them. */
	    rowOutPtr->kinds[j / 8] = PIXGRID_TAP_OPAQUE;
	    if (words) {
		TapWords(p, q, tapsPtr->bytePairs + j, wordsPtr);
		continue;
	    }
	}
	opaqueRow = false;
	_mm256_storeu_ps(planes[PIXGRID_TAP_ALPHA] + j, _mm256_cvtepi32_ps(a));
	if (rowOutPtr->kinds[j / 8] == PIXGRID_TAP_OPAQUE) {
	    for (int c = 0; c < 3; c++) {
		StoreSums(planes[PIXGRID_TAP_PLAIN + c] + j, pairs[c], w);
	    }
	} else if (weighted) {
	    const __m256i wa = _mm256_mullo_epi16(alphas, w);
	    for (int c = 0; c < 3; c++) {
		StoreSums(planes[PIXGRID_TAP_PRE + c] + j, pairs[c], wa);
	    }
	    /*
	     * A fully transparent column takes the straight colour: these
	     * eight get plain sums too. A target pixel's alpha sum is 0 only
	     * where its rows' are, so the finish finds them in each row.
	     */
	    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) != 0) {
		for (int c = 0; c < 3; c++) {
		    StoreSums(planes[PIXGRID_TAP_PLAIN + c] + j, pairs[c], w);
		}
	    }
	} else {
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

/* The largest alpha sum whose colours BySmallAlpha divides (see above). */
const float SMALL_ALPHA = (float) PIXGRID_AREA_TAP_SMALL_ALPHA;

/* Eight doubled sums 2 w0 row0 (+ 2 w1 row1) of planes p0 (and p1). */

template <bool TWO>
inline __m256
Twice(
    const float *p0,
    const float *p1,
    __m256 twiceW0,
    __m256 twiceW1)
{
    const __m256 s = _mm256_mul_ps(twiceW0, _mm256_loadu_ps(p0));
    if (!TWO) {
	return s;
    }
    return _mm256_add_ps(s, _mm256_mul_ps(twiceW1, _mm256_loadu_ps(p1)));
}

/* floor((2 s + D) / (2 D)) from (2 s + D + 1/2) / (2 D) (see above). */

inline __m256i
ByArea(
    __m256 twiceS,
    __m256 areaAndHalf,
    __m256 reciprocal)
{
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(twiceS, areaAndHalf), reciprocal));
}

/* floor((2 s + a) / (2 a)) for alpha sums a of at most SMALL_ALPHA. */

inline __m256i
BySmallAlpha(
    __m256 twiceS,
    __m256 alphaAndHalf,
    __m256 reciprocal)		/* fl(1/(2 a)) */
{
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(twiceS, alphaAndHalf),
	    reciprocal));
}

/* floor((2 s + a) / (2 a)) for any alpha sum a > 0. */

inline __m256i
ByAlpha(
    __m256 twiceS,
    __m256 a,
    __m256 twiceA,
    __m256 below)		/* fl(rcp(2 a) (1 - 2^-10)) */
{
    const __m256 nsum = _mm256_add_ps(twiceS, a);
    const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(nsum, below));
    const __m256 rest = _mm256_sub_ps(nsum, _mm256_mul_ps(_mm256_cvtepi32_ps(q), twiceA));
    /* The mask is -1 where the estimate was one short. */
    return _mm256_sub_epi32(q, _mm256_castps_si256(_mm256_cmp_ps(rest, twiceA, _CMP_GE_OQ)));
}

/*
 * Eight pixels from the 16-bit sums s of their words (in the words'
 * order), each at most 255 * area < 2^15: floor((2 s + D) / (2 D)) =
 * floor((s + floor(D / 2)) / D) by the word divisor.
 */

inline __m256i
WordQuotients(
    __m256i s0,
    __m256i s1,
    __m256i halfArea,
    const PixgridWordDivisor &divisor,
    __m256i magic,
    __m128i shift)
{
    __m256i s[2] = {s0, s1};
    for (int k = 0; k < 2; k++) {
	s[k] = _mm256_add_epi16(s[k], halfArea);
	if (!divisor.shiftOnly) {
	    s[k] = _mm256_mulhi_epu16(s[k], magic);
	}
	s[k] = _mm256_srl_epi16(s[k], shift);
    }
    /* Columns 0, 1, 2, 3 in the low lane, 4 .. 7 in the high. */
    return _mm256_packus_epi16(s[0], s[1]);
}

/*
 * Eight pixels from the words of one or two rows: per channel s = w0 row0
 * (+ w1 row1), at most 255 * area < 2^15, then floor((2 s + D) / (2 D)) =
 * floor((s + floor(D / 2)) / D) by the word divisor. The products may
 * wrap 16 bits on the way; their sum, being below 2^16, does not.
 */

template <bool TWO>
inline __m256i
WordPixels(
    const uint16_t *words0,
    const uint16_t *words1,
    __m256i w0,
    __m256i w1,
    bool unit,				/* w0 is 1. */
    __m256i halfArea,
    const PixgridWordDivisor &divisor,
    __m256i magic,
    __m128i shift)
{
    __m256i s[2];
    for (int k = 0; k < 2; k++) {
	s[k] = _mm256_loadu_si256((const __m256i *) (words0 + 16 * k));
	if (TWO || !unit) {
	    s[k] = _mm256_mullo_epi16(s[k], w0);
	}
	if (TWO) {
	    s[k] = _mm256_add_epi16(s[k], _mm256_mullo_epi16(
		    _mm256_loadu_si256((const __m256i *) (words1 + 16 * k)), w1));
	}
    }
    return WordQuotients(s[0], s[1], halfArea, divisor, magic, shift);
}

/*
 * The m pixels of a group of eight columns where one row's group is
 * opaque and holds words alone and the other's is not: a seam between
 * opaque and translucent parts, so rare, and done in integers. The
 * opaque row gives every target pixel an alpha sum above 0, so each
 * takes the weighted quotient.
 */

__attribute__((noinline)) void
SeamPixels(
    const PixgridAreaTapFinish *f,
    int j,
    int m,
    unsigned char *o)
{
    const PixgridAreaTapRow *rows[2] = {f->row0, f->row1};
    const uint64_t weights[2] = {(uint64_t) f->w0, (uint64_t) f->w1};
    for (int k = 0; k < m; k++) {
	uint64_t a = 0, pre[3] = {0, 0, 0};
	for (int r = 0; r < 2; r++) {
	    const PixgridAreaTapRow *row = rows[r];
	    if (row->kinds[j / 8] & PIXGRID_TAP_OPAQUE) {
		a += weights[r] * row->words[Pixgrid_AreaTapWord(j + k, 3)];
		for (int c = 0; c < 3; c++) {
		    pre[c] += weights[r] * 255 * row->words[Pixgrid_AreaTapWord(j + k, c)];
		}
	    } else {
		a += weights[r] * (uint64_t) row->planes[PIXGRID_TAP_ALPHA][j + k];
		for (int c = 0; c < 3; c++) {
		    pre[c] += weights[r] * (uint64_t) row->planes[PIXGRID_TAP_PRE + c][j + k];
		}
	    }
	}
	for (int c = 0; c < 3; c++) {
	    o[4 * k + c] = (unsigned char) ((2 * pre[c] + a) / (2 * a));
	}
	o[4 * k + 3] = (unsigned char) ((2 * a + (uint64_t) f->area) / (2 * (uint64_t) f->area));
    }
}

/* Target columns j0 (a multiple of eight) to n of the finish's. */

template <bool TWO>
void
FinishRow(
    const PixgridAreaTapFinish *f,
    int j0,
    int n,
    unsigned char *outPtr)
{
    const PixgridAreaTapRow *row0 = f->row0, *row1 = TWO ? f->row1 : f->row0;
    const bool weighted = f->weighted != 0;
    const unsigned char *alphaTable = f->alphaIdentity ? NULL : f->alphaTable;
    const __m256 twiceW0 = _mm256_set1_ps(2.0f * f->w0), twiceW1 = _mm256_set1_ps(2.0f * f->w1);
    const __m256 areaAndHalf = _mm256_set1_ps((float) f->area + 0.5f);
    const __m256 reciprocal = _mm256_set1_ps(1.0f / (2.0f * (float) f->area));
    const __m256 zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 smallAlpha = _mm256_set1_ps(SMALL_ALPHA);
    const __m256 lower = _mm256_set1_ps(1.0f - 1.0f / 1024.0f);
    const __m256 times255 = _mm256_set1_ps(255.0f);
    /* Every alpha sum is small where the area is. */
    const bool allSmall = 255.0f * (float) f->area <= SMALL_ALPHA;
    const bool words = row0->hasWords && row1->hasWords;
    const PixgridWordDivisor divisor = Pixgrid_WordDivisor((uint32_t) f->area);
    const __m256i wordW0 = _mm256_set1_epi16((short) f->w0);
    const __m256i wordW1 = _mm256_set1_epi16((short) f->w1);
    const __m256i halfArea = _mm256_set1_epi16((short) (f->area / 2));
    const __m256i magic = _mm256_set1_epi16((short) divisor.magic);
    const __m128i shift = _mm_cvtsi32_si128(divisor.shift);
    /* Opaque rows as a whole: every group from its words. */
    const bool wholeWords = words && weighted && row0->opaque && row1->opaque;
    for (int j = j0; j < n; j += 8) {
	const int kinds = row0->kinds[j / 8] & row1->kinds[j / 8];
	__m256i pixels;
	if (wholeWords || (words && (!weighted || (kinds & PIXGRID_TAP_OPAQUE)))) {
	    pixels = WordPixels<TWO>(row0->words + 4 * j, row1->words + 4 * j, wordW0, wordW1,
		    f->w0 == 1.0f, halfArea, divisor, magic, shift);
	} else if (!weighted || (kinds & PIXGRID_TAP_OPAQUE)) {
	    __m256i q[4];
	    q[3] = ByArea(Twice<TWO>(row0->planes[PIXGRID_TAP_ALPHA] + j,
		    row1->planes[PIXGRID_TAP_ALPHA] + j, twiceW0, twiceW1),
		    areaAndHalf, reciprocal);
	    for (int c = 0; c < 3; c++) {
		q[c] = ByArea(Twice<TWO>(row0->planes[PIXGRID_TAP_PLAIN + c] + j,
			row1->planes[PIXGRID_TAP_PLAIN + c] + j, twiceW0, twiceW1),
			areaAndHalf, reciprocal);
	    }
	    pixels = Pixgrid_TapPackPixels8(q);
	} else if (TWO && words && ((row0->kinds[j / 8] | row1->kinds[j / 8]) & PIXGRID_TAP_OPAQUE)) {
	    unsigned char *o = outPtr + 4 * (ptrdiff_t) j;
	    const int m = n - j < 8 ? n - j : 8;
	    SeamPixels(f, j, m, o);
	    if (alphaTable != NULL) {
		for (int k = 0; k < m; k++) {
		    o[4 * k + 3] = alphaTable[o[4 * k + 3]];
		}
	    }
	    continue;
	} else {
	    /*
	     * A row whose group is opaque holds plain sums alone: its
	     * premultiplied ones are 255 times those, taken with 255 times
	     * its weight. Every product is still an integer below 2^24
	     * (2 w0 * 255 * s <= 2 * 128 * 65025), so exact.
	     */
	    const bool opaque0 = (row0->kinds[j / 8] & PIXGRID_TAP_OPAQUE) != 0;
	    const bool opaque1 = (row1->kinds[j / 8] & PIXGRID_TAP_OPAQUE) != 0;
	    const int pre0 = opaque0 ? PIXGRID_TAP_PLAIN : PIXGRID_TAP_PRE;
	    const int pre1 = opaque1 ? PIXGRID_TAP_PLAIN : PIXGRID_TAP_PRE;
	    const __m256 preW0 = opaque0 ? _mm256_mul_ps(twiceW0, times255) : twiceW0;
	    const __m256 preW1 = opaque1 ? _mm256_mul_ps(twiceW1, times255) : twiceW1;
	    const __m256 twiceA = Twice<TWO>(row0->planes[PIXGRID_TAP_ALPHA] + j,
		    row1->planes[PIXGRID_TAP_ALPHA] + j, twiceW0, twiceW1);
	    __m256i q[4];
	    q[3] = ByArea(twiceA, areaAndHalf, reciprocal);
	    const __m256 a = _mm256_mul_ps(twiceA, half);
	    if (allSmall || _mm256_movemask_ps(_mm256_cmp_ps(a, smallAlpha, _CMP_GT_OQ)) == 0) {
		const __m256 r = _mm256_div_ps(one, twiceA);
		const __m256 alphaAndHalf = _mm256_add_ps(a, half);
		for (int c = 0; c < 3; c++) {
		    q[c] = BySmallAlpha(Twice<TWO>(row0->planes[pre0 + c] + j,
			    row1->planes[pre1 + c] + j, preW0, preW1), alphaAndHalf, r);
		}
	    } else {
		const __m256 below = _mm256_mul_ps(_mm256_rcp_ps(twiceA), lower);
		for (int c = 0; c < 3; c++) {
		    q[c] = ByAlpha(Twice<TWO>(row0->planes[pre0 + c] + j,
			    row1->planes[pre1 + c] + j, preW0, preW1), a, twiceA, below);
		}
	    }
	    const __m256 none = _mm256_cmp_ps(twiceA, zero, _CMP_EQ_OQ);
	    if (_mm256_movemask_ps(none) != 0) {
		/* Fully transparent columns take the straight colour. */
		for (int c = 0; c < 3; c++) {
		    const __m256i straight = ByArea(Twice<TWO>(
			    row0->planes[PIXGRID_TAP_PLAIN + c] + j,
			    row1->planes[PIXGRID_TAP_PLAIN + c] + j, twiceW0, twiceW1),
			    areaAndHalf, reciprocal);
		    q[c] = _mm256_blendv_epi8(q[c], straight, _mm256_castps_si256(none));
		}
	    }
	    pixels = Pixgrid_TapPackPixels8(q);
	}
	Pixgrid_TapStore8(outPtr + 4 * (ptrdiff_t) j, pixels, n - j < 8 ? n - j : 8, alphaTable);
    }
}

} // namespace

/* See Pixgrid_AreaTapFinishPortable; the same bytes. */

void
Pixgrid_AreaTapFinishAvx2(
    const PixgridAreaTapFinish *f,
    unsigned char *outPtr)
{
    Pixgrid_AreaTapFinishColumnsAvx2(f, 0, f->n, outPtr);
}

/* Its target columns j0 (a multiple of eight) to n alone, which the
 * AVX-512 kernel leaves to it where a step's two groups differ. */

void
Pixgrid_AreaTapFinishColumnsAvx2(
    const PixgridAreaTapFinish *f,
    int j0,
    int n,
    unsigned char *outPtr)
{
    if (f->row1 != NULL) {
	FinishRow<true>(f, j0, n, outPtr);
    } else {
	FinishRow<false>(f, j0, n, outPtr);
    }
}

/*
 * See Pixgrid_AreaTapDirectRowAvx512, whose sums, words and quotients
 * these are, eight target columns a step.
 */

void
Pixgrid_AreaTapDirectRowAvx2(
    const unsigned char *row0Ptr,
    const unsigned char *row1Ptr,
    int rowPixels,
    const PixgridAreaTaps *tapsPtr,
    const PixgridAreaTapFinish *f,
    unsigned char *outPtr)
{
    const int n = f->n;
    const bool weighted = f->weighted != 0;
    const unsigned char *alphaTable = f->alphaIdentity ? NULL : f->alphaTable;
    const __m256 areaAndHalf = _mm256_set1_ps((float) f->area + 0.5f);
    const __m256 reciprocal = _mm256_set1_ps(1.0f / (2.0f * (float) f->area));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 lower = _mm256_set1_ps(1.0f - 1.0f / 1024.0f);
    const __m256i smallAlpha = _mm256_set1_epi32(PIXGRID_AREA_TAP_SMALL_ALPHA);
    const bool allSmall = 255 * f->area <= PIXGRID_AREA_TAP_SMALL_ALPHA;
    const __m256i wy0 = _mm256_set1_epi16((short) f->w0);
    const __m256i wy1 = _mm256_set1_epi16((short) f->w1);
    const __m256i alphaBytes = _mm256_set1_epi32((int) 0xFF000000u);
    const PixgridWordDivisor divisor = Pixgrid_WordDivisor((uint32_t) f->area);
    const __m256i halfArea = _mm256_set1_epi16((short) (f->area / 2));
    const __m256i magic = _mm256_set1_epi16((short) divisor.magic);
    const __m128i shift = _mm_cvtsi32_si128(divisor.shift);
    for (int j = 0; j < n; j += 8) {
	__m256i p0, q0, p1, q1;
	Pixgrid_TapPixels8(row0Ptr, rowPixels, tapsPtr->lo[j], tapsPtr->index + j, &p0, &q0);
	Pixgrid_TapPixels8(row1Ptr, rowPixels, tapsPtr->lo[j], tapsPtr->index + j, &p1, &q1);
	__m256i pixels;
	if (!weighted || _mm256_testc_si256(_mm256_and_si256(_mm256_and_si256(p0, q0),
		_mm256_and_si256(p1, q1)), alphaBytes)
		|| _mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(p0, q0),
		_mm256_or_si256(p1, q1)), alphaBytes)) {
	    const __m256i b0 = _mm256_loadu_si256((const __m256i *) tapsPtr->bytePairs[j]);
	    const __m256i b1 = _mm256_loadu_si256((const __m256i *) tapsPtr->bytePairs[j + 4]);
	    const __m256i s0 = _mm256_add_epi16(
		    _mm256_mullo_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(p0, q0), b0), wy0),
		    _mm256_mullo_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(p1, q1), b0), wy1));
	    const __m256i s1 = _mm256_add_epi16(
		    _mm256_mullo_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(p0, q0), b1), wy0),
		    _mm256_mullo_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(p1, q1), b1), wy1));
	    pixels = WordQuotients(s0, s1, halfArea, divisor, magic, shift);
	} else {
	    const __m256i x = _mm256_loadu_si256((const __m256i *) (tapsPtr->pairs + j));
	    const __m256i k0 = _mm256_mullo_epi16(x, wy0), k1 = _mm256_mullo_epi16(x, wy1);
	    __m256i c0[4], c1[4];
	    Pixgrid_TapPairs8(p0, q0, c0);
	    Pixgrid_TapPairs8(p1, q1, c1);
	    const __m256i a = _mm256_add_epi32(_mm256_madd_epi16(c0[3], k0),
		    _mm256_madd_epi16(c1[3], k1));
	    const __m256i ka0 = _mm256_mullo_epi16(c0[3], k0);
	    const __m256i ka1 = _mm256_mullo_epi16(c1[3], k1);
	    const __m256 fa = _mm256_cvtepi32_ps(a);
	    const __m256 twiceA = _mm256_add_ps(fa, fa);
	    __m256 twiceS[3];
	    for (int c = 0; c < 3; c++) {
		const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(c0[c], ka0),
			_mm256_madd_epi16(c1[c], ka1));
		twiceS[c] = _mm256_cvtepi32_ps(_mm256_add_epi32(s, s));
	    }
	    __m256i q[4];
	    q[3] = ByArea(twiceA, areaAndHalf, reciprocal);
	    if (allSmall || _mm256_movemask_epi8(_mm256_cmpgt_epi32(a, smallAlpha)) == 0) {
		const __m256 r = _mm256_div_ps(one, twiceA);
		const __m256 alphaAndHalf = _mm256_add_ps(fa, half);
		for (int c = 0; c < 3; c++) {
		    q[c] = BySmallAlpha(twiceS[c], alphaAndHalf, r);
		}
	    } else {
		const __m256 below = _mm256_mul_ps(_mm256_rcp_ps(twiceA), lower);
		for (int c = 0; c < 3; c++) {
		    q[c] = ByAlpha(twiceS[c], fa, twiceA, below);
		}
	    }
	    /* Alpha sums of 0 take the straight colour. */
	    const __m256i none = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
	    if (_mm256_movemask_epi8(none) != 0) {
		for (int c = 0; c < 3; c++) {
		    const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(c0[c], k0),
			    _mm256_madd_epi16(c1[c], k1));
		    q[c] = _mm256_blendv_epi8(q[c], ByArea(_mm256_cvtepi32_ps(
			    _mm256_add_epi32(s, s)), areaAndHalf, reciprocal), none);
		}
	    }
	    pixels = Pixgrid_TapPackPixels8(q);
	}
	Pixgrid_TapStore8(outPtr + 4 * (ptrdiff_t) j, pixels, n - j < 8 ? n - j : 8, alphaTable);
    }
}
