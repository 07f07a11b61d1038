/*
 * area_columns_avx2.cpp --
 *
 *	The columns path's weighted form with AVX2: four sums per column
 *	(a*r, a*g, a*b, a) instead of eight, since weighted colour needs the
 *	plain colour sums only where a pixel's alpha sum is 0, which the
 *	caller then makes the eight-lane way. Built for AVX2 and called only
 *	where the CPU runs it.
 *
 *	The rows are weighted in 16 bits: a*c <= 65025 fits an unsigned
 *	16-bit lane, and flipping its top bit makes it the signed p - 32768,
 *	so that one multiply-add gives w * (p - 32768) + w' * (p' - 32768)
 *	for two rows of weights w, w' <= 32767. Added over a target row's
 *	rows that is the weighted sum less 32768 times the sum of the row
 *	weights, a constant added back at the end. Every step is taken
 *	modulo 2^32 (a multiply-add of two -32768 * -32768 included), so the
 *	result is the exact sum whenever that fits 32 bits: it is at most
 *	the target length times 65025, below 2^31 (area_fast.h).
 */

#include <immintrin.h>
#include <string.h>

#include "kernels.h"
#include "quotient_avx2.h"
#include "triples_avx2.h"

namespace {

#define Z 0x80
/* The alpha pair of a pixel of two rows, in its 16-bit lanes
 * [r r' g g' b b' a a']: [a a' a a' a a' 0 0]. */
const uint8_t ROW_ALPHAS[16] = {12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, Z, Z, Z, Z};
#undef Z

/* Bytes ahead of a row's group that a group asks for. */
const int PREFETCH_AHEAD = 512;

/* The multipliers' alpha pair: a * 1 is the alpha itself. */
const int16_t ALPHA_ONES[8] = {0, 0, 0, 0, 0, 0, 1, 1};

/* The four sums of one column (the last few of a strip). */

void
PremultipliedColumn(
    const unsigned char *p,
    long pitch,
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    uint32_t *sums)
{
    uint32_t s[4] = {0, 0, 0, 0};
    for (int r = 0; r < nRows; r++, p += pitch) {
	const uint32_t w = Pixgrid_RowWeight(r, nRows, wFirst, wWhole, wLast);
	for (int c = 0; c < 3; c++) {
	    s[c] += w * p[3] * p[c];
	}
	s[3] += w * p[3];
    }
    for (int c = 0; c < 4; c++) {
	sums[c] = s[c];
    }
}

/*
 * Groups of eight columns from p while i + 8 <= m; returns the next i.
 * EVEN: every row of one weight, the rows added unweighted and the sums
 * then times it (bias 0, pairWeights unused).
 */

template <bool EVEN>
int
Groups(
    const unsigned char *firstPtr,
    long pitch,
    int nRows,
    int m,
    __m256i bias,
    const __m256i *pairWeights,
    uint32_t weight,
    uint32_t *sums)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphas = _mm256_broadcastsi128_si256(
	    _mm_loadu_si128((const __m128i *) ROW_ALPHAS));
    const __m256i alphaOnes = _mm256_broadcastsi128_si256(
	    _mm_loadu_si128((const __m128i *) ALPHA_ONES));
    const __m256i flip = _mm256_set1_epi16(-32768);
    const __m256i weightVector = _mm256_set1_epi32((int) weight);
    const int nPairs = (nRows + 1) / 2;
    int i = 0;
    for (; i + 8 <= m; i += 8, sums += 8 * PIXGRID_AREA_PRE_LANES) {
	const unsigned char *p = firstPtr + 4 * (ptrdiff_t) i;
	/* The next target row's rows, as the plain sums ask for them. */
	if (nRows <= 4) {
	    Pixgrid_PrefetchNextRows(p, pitch, nRows);
	}
	/* Even rows start from 0, to be weighted at the end. */
	__m256i acc[4] = {bias, bias, bias, bias};
	for (int k = 0; k < nPairs; k++, p += 2 * pitch) {
	    /*
	     * The rows lie a pitch apart, which the hardware's prefetch is
	     * slow to follow: ask for each a few groups ahead.
	     */
	    _mm_prefetch((const char *) (p + PREFETCH_AHEAD), _MM_HINT_T0);
	    const __m256i x = _mm256_loadu_si256((const __m256i *) p);
	    /* A lone last row pairs with itself at weight 0, or with zeros. */
	    __m256i y = EVEN ? zero : x;
	    if (2 * k + 1 < nRows) {
		_mm_prefetch((const char *) (p + pitch + PREFETCH_AHEAD), _MM_HINT_T0);
		y = _mm256_loadu_si256((const __m256i *) (p + pitch));
	    }
	    const __m256i lo = _mm256_unpacklo_epi8(x, y), hi = _mm256_unpackhi_epi8(x, y);
	    /* Columns 0 and 4, 1 and 5, 2 and 6, 3 and 7, one per 128-bit lane. */
	    const __m256i v[4] = {_mm256_unpacklo_epi8(lo, zero), _mm256_unpackhi_epi8(lo, zero),
		    _mm256_unpacklo_epi8(hi, zero), _mm256_unpackhi_epi8(hi, zero)};
	    for (int c = 0; c < 4; c++) {
		const __m256i multipliers = _mm256_or_si256(_mm256_shuffle_epi8(v[c], alphas),
			alphaOnes);
		if (EVEN) {
		    /* a * c + a' * c' of the column, and a + a'. */
		    acc[c] = _mm256_add_epi32(acc[c], _mm256_madd_epi16(v[c], multipliers));
		    continue;
		}
		const __m256i products = _mm256_xor_si256(_mm256_mullo_epi16(v[c], multipliers),
			flip);
		acc[c] = _mm256_add_epi32(acc[c], _mm256_madd_epi16(products, pairWeights[k]));
	    }
	}
	if (EVEN && weight != 1) {
	    for (int c = 0; c < 4; c++) {
		acc[c] = _mm256_mullo_epi32(acc[c], weightVector);
	    }
	}
	_mm256_storeu_si256((__m256i *) sums, _mm256_permute2x128_si256(acc[0], acc[1], 0x20));
	_mm256_storeu_si256((__m256i *) (sums + 8),
		_mm256_permute2x128_si256(acc[2], acc[3], 0x20));
	_mm256_storeu_si256((__m256i *) (sums + 16),
		_mm256_permute2x128_si256(acc[0], acc[1], 0x31));
	_mm256_storeu_si256((__m256i *) (sums + 24),
		_mm256_permute2x128_si256(acc[2], acc[3], 0x31));
    }
    return i;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaSumPremultipliedAvx2 --
 *
 *	The premultiplied sums of m source columns over nRows rows (1 to
 *	PIXGRID_AREA_PRE_MAX_ROWS), pitch apart: the first row times wFirst, the last times wLast, those
 *	between times wWhole (every weight at most 32767, and the weights
 *	times 65025 below 2^31). Eight columns a step, two rows at a time,
 *	their bytes interleaved so that a column's products of both rows lie
 *	side by side for the multiply-add.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes m * PIXGRID_AREA_PRE_LANES sums.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaSumPremultipliedAvx2(
    const unsigned char *firstPtr,	/* The first column in the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    int m,				/* Columns. */
    uint32_t *sums)
{
    PixgridPremultipliedRows plan;
    Pixgrid_PremultipliedRowsOf(nRows, wFirst, wWhole, wLast, &plan);
    const __m256i bias = _mm256_set1_epi32((int) plan.bias);
    __m256i pairWeights[PIXGRID_AREA_PRE_MAX_ROWS / 2];
    for (int k = 0; k < plan.nPairs; k++) {
	pairWeights[k] = _mm256_set1_epi32((int) plan.pairs[k]);
    }
    int i = plan.even ? Groups<true>(firstPtr, pitch, nRows, m, _mm256_setzero_si256(),
		pairWeights, wFirst, sums)
	    : Groups<false>(firstPtr, pitch, nRows, m, bias, pairWeights, 0, sums);
    sums += (ptrdiff_t) i * PIXGRID_AREA_PRE_LANES;
    for (; i < m; i++, sums += PIXGRID_AREA_PRE_LANES) {
	PremultipliedColumn(firstPtr + 4 * (ptrdiff_t) i, pitch, nRows, wFirst, wWhole, wLast,
		sums);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaSpanPremultipliedAvx2 --
 *
 *	n target columns from premultiplied column sums, each the first
 *	column's sums times span.first, the last's times span.last and
 *	those between times whole, in double precision: every product and
 *	sum is an integer below 2^53 (at most the area times 65025). Where
 *	innerSum says so, the columns between are added in 32 bits first:
 *	the caller has bounded their sum below 2^31. Where triples are
 *	given, every sum is below 2^32 (the area times 65025): two target
 *	columns a step in 32-bit integers, from the triples.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes n * PIXGRID_AREA_PRE_LANES doubles.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaSpanPremultipliedAvx2(
    const uint32_t *sums,		/* Column sums from firstColumn on. */
    const PixgridAreaSpan *spans,	/* The target columns' spans. */
    int n,				/* Target columns. */
    int firstColumn,			/* Source column of sums[0]. */
    uint32_t whole,			/* Weight of a wholly covered column. */
    int innerSum,			/* The columns between fit 31 bits. */
    const PixgridAreaTriple *triples,	/* The spans as triples, or NULL. */
    double *outPtr)
{
    const __m256d wholeVector = _mm256_set1_pd((double) whole);
    int j = 0;
    if (triples != NULL) {
	/* A sum converts exactly as the signed s - 2^31, and 2^31 back. */
	const __m256i flip = _mm256_set1_epi32((int) 0x80000000u);
	const __m256d back = _mm256_set1_pd(2147483648.0);
	for (; j + 2 <= n; j += 2, outPtr += 2 * PIXGRID_AREA_PRE_LANES) {
	    const __m256i s = _mm256_xor_si256(
		    Pixgrid_TriplePairSums(sums, firstColumn, triples + j), flip);
	    _mm256_storeu_pd(outPtr, _mm256_add_pd(
		    _mm256_cvtepi32_pd(_mm256_castsi256_si128(s)), back));
	    _mm256_storeu_pd(outPtr + PIXGRID_AREA_PRE_LANES, _mm256_add_pd(
		    _mm256_cvtepi32_pd(_mm256_extracti128_si256(s, 1)), back));
	}
    }
    for (; j < n; j++, outPtr += PIXGRID_AREA_PRE_LANES) {
	const PixgridAreaSpan &span = spans[j];
	const uint32_t *c = sums + (ptrdiff_t) (span.lo - firstColumn) * PIXGRID_AREA_PRE_LANES;
	__m256d sum = _mm256_mul_pd(_mm256_set1_pd((double) span.first),
		_mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i *) c)));
	if (span.n > 1) {
	    const uint32_t *lastPtr = c + (ptrdiff_t) (span.n - 1) * PIXGRID_AREA_PRE_LANES;
	    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd((double) span.last),
		    _mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i *) lastPtr))));
	    const uint32_t *q = c + PIXGRID_AREA_PRE_LANES;
	    if (q < lastPtr && innerSum) {
		__m128i inner = _mm_loadu_si128((const __m128i *) q);
		for (q += PIXGRID_AREA_PRE_LANES; q < lastPtr; q += PIXGRID_AREA_PRE_LANES) {
		    inner = _mm_add_epi32(inner, _mm_loadu_si128((const __m128i *) q));
		}
		sum = _mm256_add_pd(sum, _mm256_mul_pd(wholeVector, _mm256_cvtepi32_pd(inner)));
	    } else if (q < lastPtr) {
		__m256d inner = _mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i *) q));
		for (q += PIXGRID_AREA_PRE_LANES; q < lastPtr; q += PIXGRID_AREA_PRE_LANES) {
		    inner = _mm256_add_pd(inner,
			    _mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i *) q)));
		}
		sum = _mm256_add_pd(sum, _mm256_mul_pd(wholeVector, inner));
	    }
	}
	_mm256_storeu_pd(outPtr, sum);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaFinishPremultipliedAvx2 --
 *
 *	n weighted pixels from their premultiplied sums [S_r, S_g, S_b, A]
 *	(doubles, integers below 2^53), as Pixgrid_AreaFinishPixel finishes
 *	them where A > 0: colour floor((2 S + A) / (2 A)), alpha
 *	floor((2 A + D) / (2 D)) through the table. Four pixels a step, by
 *	channel: one division gives the reciprocals of their 2 A, which the
 *	three colours share, and alpha takes the reciprocal of 2 D, each
 *	quotient then exact by Pixgrid_FloorQuotient (2 S + A <= 511 A and 2 A + D
 *	are below 2^52, 2 A and 2 D below 2^40 for D < 2^30); the last few
 *	pixels one division each, exact as area_fast.cpp says.
 *
 * Results:
 *	1, or 0 where some pixel's A is 0: its colour needs the plain sums,
 *	and the row is left to the caller's other form.
 *
 * Side effects:
 *	Writes up to n pixels (R, G, B, A) at outPtr.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_AreaFinishPremultipliedAvx2(
    const double *sums,
    int n,
    double area,			/* D. */
    const unsigned char *alphaTable,
    int alphaIdentity,			/* alphaTable[v] == v for every v. */
    unsigned char *outPtr)
{
    const __m256d d = _mm256_set1_pd(area), twiceD = _mm256_set1_pd(2.0 * area);
    const __m256d byD = _mm256_div_pd(_mm256_set1_pd(1.0), twiceD);
    const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
    const __m256d half = _mm256_set1_pd(0.5), dHalf = _mm256_set1_pd(area + 0.5);
    int j = 0;
    for (; j + 4 <= n; j += 4, sums += 4 * PIXGRID_AREA_PRE_LANES, outPtr += 16) {
	__m256d ch[4];
	Pixgrid_ByChannel(_mm256_loadu_pd(sums), _mm256_loadu_pd(sums + 4),
		_mm256_loadu_pd(sums + 8), _mm256_loadu_pd(sums + 12), ch);
	const __m256d a = ch[3];
	if (_mm256_movemask_pd(_mm256_cmp_pd(a, zero, _CMP_EQ_OQ)) != 0) {
	    return 0;
	}
	const __m256d byA = _mm256_div_pd(one, _mm256_add_pd(a, a));
	const __m256d aHalf = _mm256_add_pd(a, half);
	__m128i q[4];
	for (int c = 0; c < 3; c++) {
	    q[c] = Pixgrid_FloorQuotient(_mm256_add_pd(_mm256_add_pd(ch[c], ch[c]), aHalf), byA);
	}
	q[3] = Pixgrid_FloorQuotient(_mm256_add_pd(_mm256_add_pd(a, a), dHalf), byD);
	_mm_storeu_si128((__m128i *) outPtr, Pixgrid_PackByPixel(q));
	if (!alphaIdentity) {
	    for (int k = 0; k < 4; k++) {
		outPtr[4 * k + 3] = alphaTable[outPtr[4 * k + 3]];
	    }
	}
    }
    for (; j < n; j++, sums += PIXGRID_AREA_PRE_LANES, outPtr += 4) {
	const __m256d s = _mm256_loadu_pd(sums);
	const __m256d a = _mm256_permute4x64_pd(s, 0xFF);
	if (_mm256_cvtsd_f64(a) == 0.0) {
	    return 0;
	}
	const __m256d twice = _mm256_add_pd(s, s);
	/* Colours over 2 A, alpha (lane 3, 2 A + D) over 2 D. */
	const __m256d num = _mm256_add_pd(twice, _mm256_blend_pd(a, d, 8));
	const __m256d den = _mm256_blend_pd(_mm256_add_pd(a, a), twiceD, 8);
	const __m128i q = _mm256_cvttpd_epi32(_mm256_div_pd(num, den));
	const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(q, q), _mm_setzero_si128());
	uint32_t word = (uint32_t) _mm_cvtsi128_si32(bytes);
	__builtin_memcpy(outPtr, &word, 4);
	if (!alphaIdentity) {
	    outPtr[3] = alphaTable[_mm_extract_epi32(q, 3)];
	}
    }
    return 1;
}

namespace {

/*
 * The exact quotients of two pixels' premultiplied sums [S_r S_g S_b A]
 * (one per 128-bit lane): colour floor((2 S + A) / (2 A)) and alpha
 * floor((2 A + D) / (2 D)), both floor(s / b + 1/2) with b = A, or D in
 * the alpha lane, from the sums s modulo 2^32 and sf, the same in floats
 * within 2^-21 relative. The caller bounds 255 D below 2^30.
 *
 * A first quotient q = trunc(sf / b + 1/4) is the floor or one less: the
 * reciprocal of b's float is within 1.5 * 2^-12 + 2^-21 of 1 / b and the
 * product rounds once, so on a quotient below 256 the error is below
 * 256 * 2^-11 = 1/8, and q lies 1/8 to 3/8 below s / b + 1/2. The floor
 * is q + 1 where e = 2 s - (2 q + 1) b >= 0: e lies in [-2 b, 2 b),
 * within 2^31 of 0, so modulo 2^32 it is exact.
 *
 * A lane of A = 0 has sf = 0 and b = 0: 0 times the infinite reciprocal
 * is NaN, which converts to -2^31, and its quotient keeps the sign bit,
 * which the caller tests.
 */

inline __m256i
TwoQuotients(
    __m256i s,
    __m256 sf,
    __m256i d,				/* D in lanes 3 and 7. */
    __m256 df)				/* The same as floats. */
{
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i b = _mm256_blend_epi32(_mm256_shuffle_epi32(s, 0xFF), d, 0x88);
    const __m256 bf = _mm256_blend_ps(_mm256_permute_ps(sf, 0xFF), df, 0x88);
    const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(sf, _mm256_rcp_ps(bf)),
	    _mm256_set1_ps(0.25f)));
    const __m256i t = _mm256_mullo_epi32(_mm256_add_epi32(_mm256_add_epi32(q, q), one), b);
    /* -1 where e >= 0, e > -1. */
    return _mm256_sub_epi32(q, _mm256_cmpgt_epi32(_mm256_sub_epi32(_mm256_add_epi32(s, s), t),
	    _mm256_set1_epi32(-1)));
}

/* Two pixels' sums from their spans: triples in 32 bits, whose sums the
 * caller bounds below 2^31 and which then convert with one rounding, or
 * quads modulo 2^32 and in floats. */

inline __m256i
PairSums(
    const uint32_t *sums,
    int firstColumn,
    const PixgridAreaTriple *t,
    __m256 *floatsPtr)
{
    const __m256i s = Pixgrid_TriplePairSums(sums, firstColumn, t);
    *floatsPtr = _mm256_cvtepi32_ps(s);
    return s;
}

inline __m256i
PairSums(
    const uint32_t *sums,
    int firstColumn,
    const PixgridAreaQuad *q,
    __m256 *floatsPtr)
{
    return Pixgrid_QuadPairSumsOf<true>(sums, firstColumn, q, floatsPtr);
}

/*
 * Eight finished pixels of the spans t[0 .. 7]; 0 where one's alpha sum
 * is 0, whose pixel is then left to the caller.
 */

template <class Span>
inline int
EightPremultiplied(
    const uint32_t *sums,
    int firstColumn,
    const Span *t,
    __m256i d,
    __m256 df,
    unsigned char *outPtr)
{
    __m256i q[4];
    for (int k = 0; k < 4; k++) {
	__m256 sf;
	const __m256i s = PairSums(sums, firstColumn, t + 2 * k, &sf);
	q[k] = TwoQuotients(s, sf, d, df);
    }
    const __m256i signs = _mm256_or_si256(_mm256_or_si256(q[0], q[1]),
	    _mm256_or_si256(q[2], q[3]));
    /* [p0 p2 | p1 p3] and [p4 p6 | p5 p7] in words, then bytes in that
     * order by lane: pixels 0, 2, 4, 6, 1, 3, 5, 7 by dwords. */
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]),
	    _mm256_packus_epi32(q[2], q[3]));
    _mm256_storeu_si256((__m256i *) outPtr, _mm256_permutevar8x32_epi32(bytes,
	    _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    return _mm256_movemask_ps(_mm256_castsi256_ps(signs)) == 0;
}

/* n pixels eight a step, the last few from copies of the last span in
 * their step's places, that step written aside. */

template <class Span>
int
FinishPremultiplied(
    const uint32_t *sums,
    int firstColumn,
    const Span *spans,
    int n,
    uint32_t area,
    const unsigned char *alphaTable,
    int alphaIdentity,
    unsigned char *outPtr)
{
    const __m256i d = _mm256_setr_epi32(0, 0, 0, (int) area, 0, 0, 0, (int) area);
    const __m256 df = _mm256_cvtepi32_ps(d);
    int allAbove = 1;
    int j = 0;
    for (; j + 8 <= n; j += 8) {
	allAbove &= EightPremultiplied(sums, firstColumn, spans + j, d, df, outPtr + 4 * j);
    }
    if (j < n) {
	Span last[8];
	unsigned char pixels[32];
	for (int k = 0; k < 8; k++) {
	    last[k] = spans[j + k < n ? j + k : n - 1];
	}
	allAbove &= EightPremultiplied(sums, firstColumn, last, d, df, pixels);
	memcpy(outPtr + 4 * j, pixels, 4 * (size_t) (n - j));
    }
    if (!alphaIdentity) {
	for (int k = 0; k < n; k++) {
	    outPtr[4 * k + 3] = alphaTable[outPtr[4 * k + 3]];
	}
    }
    return allAbove;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaTripleFinishPremultipliedAvx2 --
 *
 *	n weighted pixels straight from premultiplied column sums and the
 *	spans' triples, without the sums in doubles: where 511 * 255 D is
 *	below 2^31, every pixel's sums are below 2^31 and convert to floats
 *	with one rounding, and each quotient is as TwoQuotients makes it.
 *
 * Results:
 *	1, or 0 where some pixel's A is 0: its bytes are then the caller's to
 *	make, from the plain sums.
 *
 * Side effects:
 *	Writes n pixels (R, G, B, A) at outPtr.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_AreaTripleFinishPremultipliedAvx2(
    const uint32_t *sums,		/* From firstColumn to two columns past
					 * the spans'. */
    int firstColumn,
    const PixgridAreaTriple *triples,
    int n,
    uint32_t area,			/* D */
    const unsigned char *alphaTable,
    int alphaIdentity,
    unsigned char *outPtr)
{
    return FinishPremultiplied(sums, firstColumn, triples, n, area, alphaTable, alphaIdentity,
	    outPtr);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaQuadFinishPremultipliedAvx2 --
 *
 *	The same from the spans' quads, where 255 D is below 2^30 and every
 *	column sum below 2^31: each pixel's sums modulo 2^32 and in floats,
 *	within 2^-21 of the exact ones (each column sum converts with one
 *	rounding, each product of a weight below 2^24 with one, and three
 *	additions of positive terms add three).
 *
 * Results:
 *	1, or 0 where some pixel's A is 0 (as the triples' kernel).
 *
 * Side effects:
 *	Writes n pixels (R, G, B, A) at outPtr.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_AreaQuadFinishPremultipliedAvx2(
    const uint32_t *sums,		/* From firstColumn to three columns
					 * past the spans'. */
    int firstColumn,
    const PixgridAreaQuad *quads,
    int n,
    uint32_t area,			/* D */
    const unsigned char *alphaTable,
    int alphaIdentity,
    unsigned char *outPtr)
{
    return FinishPremultiplied(sums, firstColumn, quads, n, area, alphaTable, alphaIdentity,
	    outPtr);
}
