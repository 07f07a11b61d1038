/*
 * area_plain_avx2.cpp --
 *
 *	The plain form of the area rule's columns order with AVX2
 *	(see area_plain_portable.cpp), built for AVX2 and called
 *	only where the CPU runs it: four sums a column, r, g, b and a,
 *	without the premultiplied lanes that only weighted colour over
 *	some alpha below 255 needs.
 */

#include <immintrin.h>

#include "kernels.h"
#include "triples_avx2.h"

namespace {

/*
 * Bytes ahead of a row's group that a group asks for: the rows lie a
 * pitch apart, which the hardware's prefetch is slow to follow (as in
 * area_columns_avx2.cpp).
 */
const int PREFETCH_AHEAD = 512;

/*
 * Stores the four lanes of eight columns from the four vectors the
 * unpacks leave: columns 0 | 4, 1 | 5, 2 | 6 and 3 | 7, one per 128-bit
 * lane.
 */

inline void
StoreColumns(
    __m256i c04,
    __m256i c15,
    __m256i c26,
    __m256i c37,
    uint32_t *sums)
{
    _mm256_storeu_si256((__m256i *) sums, _mm256_permute2x128_si256(c04, c15, 0x20));
    _mm256_storeu_si256((__m256i *) (sums + 8), _mm256_permute2x128_si256(c26, c37, 0x20));
    _mm256_storeu_si256((__m256i *) (sums + 16), _mm256_permute2x128_si256(c04, c15, 0x31));
    _mm256_storeu_si256((__m256i *) (sums + 24), _mm256_permute2x128_si256(c26, c37, 0x31));
}

/*
 * Eight columns whose rows all weigh w: the bytes added in 16-bit lanes
 * (at most 257 rows, Pixgrid_AreaPlainVectorsHold), then widened and
 * times w.
 */

/*
 * The alpha bytes a kernel read, as the AND and the OR of every byte:
 * every alpha was 255 where the AND's alpha bits are all set, and 0 where
 * the OR's are all clear (the kernel table's PIXGRID_ALPHAS_* bits).
 */

struct Alphas {
    __m256i all = _mm256_set1_epi32(-1), any = _mm256_setzero_si256();

    void Take(__m256i x)
    {
	all = _mm256_and_si256(all, x);
	any = _mm256_or_si256(any, x);
    }

    int Bits() const
    {
	const __m256i mask = _mm256_set1_epi32((int) 0xFF000000u);
	return (_mm256_testc_si256(all, mask) ? PIXGRID_ALPHAS_OPAQUE : 0)
		| (_mm256_testz_si256(any, mask) ? PIXGRID_ALPHAS_CLEAR : 0);
    }
};

inline void
EvenColumns(
    const unsigned char *p,
    long pitch,
    int nRows,
    uint32_t w,
    Alphas *alphasPtr,
    uint32_t *sums)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i lo = zero, hi = zero;
    Alphas alphas = *alphasPtr;
    for (int r = 0; r < nRows; r++, p += pitch) {
	_mm_prefetch((const char *) (p + PREFETCH_AHEAD), _MM_HINT_T0);
	const __m256i x = _mm256_loadu_si256((const __m256i *) p);
	alphas.Take(x);
	/* Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7, a channel a lane. */
	lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(x, zero));
	hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(x, zero));
    }
    *alphasPtr = alphas;
    __m256i c[4] = {_mm256_unpacklo_epi16(lo, zero), _mm256_unpackhi_epi16(lo, zero),
	    _mm256_unpacklo_epi16(hi, zero), _mm256_unpackhi_epi16(hi, zero)};
    if (w != 1) {
	const __m256i weight = _mm256_set1_epi32((int) w);
	for (int k = 0; k < 4; k++) {
	    c[k] = _mm256_mullo_epi32(c[k], weight);
	}
    }
    StoreColumns(c[0], c[1], c[2], c[3], sums);
}

/*
 * Eight columns over nRows >= 2 rows: the rows between added in 16-bit
 * lanes; then the first and last rows interleaved, so that one
 * multiply-add gives wFirst * c + wLast * c' of a lane, and the rows
 * between beside zeros, so that one gives wWhole * their sum (weights of
 * 32767 at most, 128 rows between: Pixgrid_AreaPlainVectorsHold).
 */

inline void
EdgedColumns(
    const unsigned char *p,
    long pitch,
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    Alphas *alphasPtr,
    uint32_t *sums)
{
    const __m256i zero = _mm256_setzero_si256();
    _mm_prefetch((const char *) (p + PREFETCH_AHEAD), _MM_HINT_T0);
    /* And the next target row's rows. */
    if (nRows <= 4) {
	Pixgrid_PrefetchNextRows(p, pitch, nRows);
    }
    _mm_prefetch((const char *) (p + (nRows - 1) * pitch + PREFETCH_AHEAD), _MM_HINT_T0);
    const __m256i first = _mm256_loadu_si256((const __m256i *) p);
    const __m256i last = _mm256_loadu_si256((const __m256i *) (p + (nRows - 1) * pitch));
    Alphas alphas = *alphasPtr;
    alphas.Take(first);
    alphas.Take(last);
    __m256i innerLo = zero, innerHi = zero;
    const unsigned char *q = p + pitch;
    for (int r = 1; r < nRows - 1; r++, q += pitch) {
	_mm_prefetch((const char *) (q + PREFETCH_AHEAD), _MM_HINT_T0);
	const __m256i x = _mm256_loadu_si256((const __m256i *) q);
	alphas.Take(x);
	innerLo = _mm256_add_epi16(innerLo, _mm256_unpacklo_epi8(x, zero));
	innerHi = _mm256_add_epi16(innerHi, _mm256_unpackhi_epi8(x, zero));
    }
    *alphasPtr = alphas;
    const __m256i firstLo = _mm256_unpacklo_epi8(first, zero);
    const __m256i firstHi = _mm256_unpackhi_epi8(first, zero);
    const __m256i lastLo = _mm256_unpacklo_epi8(last, zero);
    const __m256i lastHi = _mm256_unpackhi_epi8(last, zero);
    /* [wFirst, wLast] and [wWhole, 0] in each pair of 16-bit lanes. */
    const __m256i edge = _mm256_set1_epi32((int) (wFirst | (wLast << 16)));
    const __m256i whole = _mm256_set1_epi32((int) wWhole);
    __m256i c[4] = {
	_mm256_madd_epi16(_mm256_unpacklo_epi16(firstLo, lastLo), edge),
	_mm256_madd_epi16(_mm256_unpackhi_epi16(firstLo, lastLo), edge),
	_mm256_madd_epi16(_mm256_unpacklo_epi16(firstHi, lastHi), edge),
	_mm256_madd_epi16(_mm256_unpackhi_epi16(firstHi, lastHi), edge)};
    if (nRows > 2) {
	c[0] = _mm256_add_epi32(c[0],
		_mm256_madd_epi16(_mm256_unpacklo_epi16(innerLo, zero), whole));
	c[1] = _mm256_add_epi32(c[1],
		_mm256_madd_epi16(_mm256_unpackhi_epi16(innerLo, zero), whole));
	c[2] = _mm256_add_epi32(c[2],
		_mm256_madd_epi16(_mm256_unpacklo_epi16(innerHi, zero), whole));
	c[3] = _mm256_add_epi32(c[3],
		_mm256_madd_epi16(_mm256_unpackhi_epi16(innerHi, zero), whole));
    }
    StoreColumns(c[0], c[1], c[2], c[3], sums);
}

} // namespace

/* See Pixgrid_AreaPlainSumColumnsPortable; eight columns a step. */

int
Pixgrid_AreaPlainSumColumnsAvx2(
    const unsigned char *firstPtr,
    long pitch,
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    int m,
    uint32_t *sums)
{
    const bool even = nRows == 1 || (wFirst == wWhole && wLast == wWhole);
    if (!Pixgrid_AreaPlainVectorsHold(nRows, wFirst, wWhole, wLast)) {
	return Pixgrid_AreaPlainSumColumnsPortable(firstPtr, pitch, nRows, wFirst, wWhole,
		wLast, m, sums);
    }
    Alphas alphas;
    int i = 0;
    for (; i + 8 <= m; i += 8) {
	const unsigned char *p = firstPtr + 4 * (ptrdiff_t) i;
	uint32_t *s = sums + PIXGRID_AREA_PLAIN_LANES * (ptrdiff_t) i;
	if (even) {
	    EvenColumns(p, pitch, nRows, wFirst, &alphas, s);
	} else {
	    EdgedColumns(p, pitch, nRows, wFirst, wWhole, wLast, &alphas, s);
	}
    }
    int bits = alphas.Bits();
    if (i < m) {
	bits &= Pixgrid_AreaPlainSumColumnsPortable(firstPtr + 4 * (ptrdiff_t) i, pitch,
		nRows, wFirst, wWhole, wLast, m - i,
		sums + PIXGRID_AREA_PLAIN_LANES * (ptrdiff_t) i);
    }
    return bits;
}

/*
 * See the kernel table (kernels.h): the sums of Pixgrid_AreaPlainSumColumnsAvx2
 * in 16-bit lanes. The first and last rows' bytes side by side times the
 * bytes (wFirst, wLast) by one vpmaddubsw (both below 128, the weights
 * adding up to at most 128), the rows between added in words and times
 * wWhole; every sum at most 255 * 128. Eight columns a step, stored four
 * lanes a column as the finish reads them.
 */

int
Pixgrid_AreaPlainSumWordsAvx2(
    const unsigned char *firstPtr,
    long pitch,
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    int m,
    uint16_t *words)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i edge = _mm256_set1_epi16((short) (wFirst | wLast << 8));
    const __m256i whole = _mm256_set1_epi16((short) wWhole);
    const long lastOffset = (nRows - 1) * pitch;
    Alphas alphas;
    int i = 0;
    for (; i + 8 <= m; i += 8) {
	const unsigned char *p = firstPtr + 4 * (ptrdiff_t) i;
	_mm_prefetch((const char *) (p + PREFETCH_AHEAD), _MM_HINT_T0);
	if (nRows <= 4) {
	    Pixgrid_PrefetchNextRows(p, pitch, nRows);
	    /* And the row below the last, which a next row that straddles
	     * the last reads between its edges, where these sums waited
	     * (4000 x 3000 -> 2300 x 1700: 0.9 of the time). */
	    _mm_prefetch((const char *) (p + lastOffset + pitch), _MM_HINT_T0);
	}
	_mm_prefetch((const char *) (p + lastOffset + PREFETCH_AHEAD), _MM_HINT_T0);
	const __m256i first = _mm256_loadu_si256((const __m256i *) p);
	const __m256i last = _mm256_loadu_si256((const __m256i *) (p + lastOffset));
	alphas.Take(first);
	alphas.Take(last);
	/* Columns 0, 1 | 4, 5 and 2, 3 | 6, 7, four lanes a column. */
	__m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(first, last), edge);
	__m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(first, last), edge);
	if (nRows > 2) {
	    __m256i innerLo = zero, innerHi = zero;
	    const unsigned char *q = p + pitch;
	    for (int r = 1; r < nRows - 1; r++, q += pitch) {
		_mm_prefetch((const char *) (q + PREFETCH_AHEAD), _MM_HINT_T0);
		const __m256i x = _mm256_loadu_si256((const __m256i *) q);
		alphas.Take(x);
		innerLo = _mm256_add_epi16(innerLo, _mm256_unpacklo_epi8(x, zero));
		innerHi = _mm256_add_epi16(innerHi, _mm256_unpackhi_epi8(x, zero));
	    }
	    lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(innerLo, whole));
	    hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(innerHi, whole));
	}
	uint16_t *w = words + PIXGRID_AREA_PLAIN_LANES * (ptrdiff_t) i;
	_mm256_storeu_si256((__m256i *) w, _mm256_permute2x128_si256(lo, hi, 0x20));
	_mm256_storeu_si256((__m256i *) (w + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    int bits = alphas.Bits();
    if (i < m) {
	/* The last few columns as the portable kernel sums them. */
	uint32_t tail[8 * PIXGRID_AREA_PLAIN_LANES];
	bits &= Pixgrid_AreaPlainSumColumnsPortable(firstPtr + 4 * (ptrdiff_t) i, pitch,
		nRows, wFirst, wWhole, wLast, m - i, tail);
	for (int k = 0; k < PIXGRID_AREA_PLAIN_LANES * (m - i); k++) {
	    words[PIXGRID_AREA_PLAIN_LANES * (ptrdiff_t) i + k] = (uint16_t) tail[k];
	}
    }
    return bits;
}

namespace {

/*
 * The sums of one target pixel, four lanes in doubles: the span's first
 * and last columns times their weights, those between times `whole`.
 * Columns between are added in 32 bits first: 127 sums below 2^24 stay
 * below 2^31, which converts as a signed integer.
 */

inline __m256d
SpanSums(
    const PixgridAreaPlainRow *r,
    const PixgridAreaSpan &span,
    __m256d whole)
{
    const uint32_t *c = r->sums
	    + (ptrdiff_t) (span.lo - r->firstColumn) * PIXGRID_AREA_PLAIN_LANES;
    /* [first, last] as doubles, from the span's two weights side by side. */
    const __m128d edges = _mm_cvtepi32_pd(_mm_loadl_epi64((const __m128i *) &span.first));
    __m256d s = _mm256_mul_pd(_mm256_broadcastsd_pd(edges),
	    _mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i *) c)));
    if (span.n == 1) {
	return s;
    }
    const __m256d last = _mm256_permute4x64_pd(_mm256_castpd128_pd256(edges), 0x55);
    s = _mm256_add_pd(s, _mm256_mul_pd(last, _mm256_cvtepi32_pd(_mm_loadu_si128(
	    (const __m128i *) (c + PIXGRID_AREA_PLAIN_LANES * (span.n - 1))))));
    if (span.n == 2) {
	return s;
    }
    __m128i held = _mm_loadu_si128((const __m128i *) (c + PIXGRID_AREA_PLAIN_LANES));
    if (span.n == 4) {
	/* The common span of a shrink by a little under 3. */
	held = _mm_add_epi32(held,
		_mm_loadu_si128((const __m128i *) (c + 2 * PIXGRID_AREA_PLAIN_LANES)));
	return _mm256_add_pd(s, _mm256_mul_pd(whole, _mm256_cvtepi32_pd(held)));
    }
    __m256d inner = _mm256_setzero_pd();
    int nHeld = 1;
    for (int k = 2; k < span.n - 1; k++) {
	if (nHeld == 127) {
	    inner = _mm256_add_pd(inner, _mm256_cvtepi32_pd(held));
	    held = _mm_setzero_si128();
	    nHeld = 0;
	}
	held = _mm_add_epi32(held, _mm_loadu_si128(
		(const __m128i *) (c + PIXGRID_AREA_PLAIN_LANES * k)));
	nHeld++;
    }
    inner = _mm256_add_pd(inner, _mm256_cvtepi32_pd(held));
    return _mm256_add_pd(s, _mm256_mul_pd(whole, inner));
}

/*
 * The same sums in 32-bit integers, where 255 D < 2^32 (MAX_INTEGER_AREA):
 * every partial sum on the way is at most the pixel's sum s <= 255 D.
 */

const double MAX_INTEGER_AREA = 16843009.0;	/* 255 * 16843009 = 2^32 - 1 */

inline __m128i
SpanSumsInteger(
    const PixgridAreaPlainRow *r,
    const PixgridAreaSpan &span,
    __m128i whole)
{
    const uint32_t *c = r->sums
	    + (ptrdiff_t) (span.lo - r->firstColumn) * PIXGRID_AREA_PLAIN_LANES;
    __m128i s = _mm_mullo_epi32(_mm_set1_epi32((int) span.first),
	    _mm_loadu_si128((const __m128i *) c));
    if (span.n == 1) {
	return s;
    }
    s = _mm_add_epi32(s, _mm_mullo_epi32(_mm_set1_epi32((int) span.last), _mm_loadu_si128(
	    (const __m128i *) (c + PIXGRID_AREA_PLAIN_LANES * (span.n - 1)))));
    if (span.n == 2) {
	return s;
    }
    __m128i inner = _mm_loadu_si128((const __m128i *) (c + PIXGRID_AREA_PLAIN_LANES));
    if (span.n == 4) {
	inner = _mm_add_epi32(inner,
		_mm_loadu_si128((const __m128i *) (c + 2 * PIXGRID_AREA_PLAIN_LANES)));
	return _mm_add_epi32(s, _mm_mullo_epi32(whole, inner));
    }
    for (int k = 2; k < span.n - 1; k++) {
	inner = _mm_add_epi32(inner, _mm_loadu_si128(
		(const __m128i *) (c + PIXGRID_AREA_PLAIN_LANES * k)));
    }
    return _mm_add_epi32(s, _mm_mullo_epi32(whole, inner));
}

/*
 * floor((2 s + D) / (2 D)) of four sums in 32-bit lanes, as
 * Pixgrid_AreaPlainSpanFinishAvx2 divides them: s converts exactly as
 * the signed s - 2^31, to which half + 2^31 is added back.
 */

inline __m128i
QuotientsOfInteger(
    __m128i s,
    __m256d halfAndBias,		/* D / 2 + 2^31 */
    __m256d reciprocal)
{
    const __m256d n = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(s,
	    _mm_set1_epi32((int) 0x80000000u))), halfAndBias);
    return _mm256_cvttpd_epi32(_mm256_mul_pd(n, reciprocal));
}

/*
 * Where D is at most MAX_FLOAT_AREA, two pixels a step in single
 * precision: the sums s <= 255 D and N = s + D / 2 (a multiple of 1/2
 * below 2^20) are exact in a float, and trunc(fl(N * r)) with r =
 * fl((1 + 2^-21) / D) is floor(N / D): r lies within a factor
 * (1 + 2^-21)(1 +- 2^-24) of 1 / D and the product within (1 +- 2^-24)
 * of N * r, so fl(N * r) is at least N / D (1 + 2^-21)(1 - 2^-24)^2 >=
 * N / D, and less than N / D (1 + 1.26 * 2^-21) < N / D + 2^-12.6 (the
 * quotient is below 256), short of the next integer, from which a
 * quotient that is not an integer lies at least 1 / (2 D) >= 2^-12 away.
 */

const double MAX_FLOAT_AREA = 2048.0;

/* The sums of the spans of target columns j and j + 1, in the low and
 * high lanes. */

inline __m256i
SpanPairSums(
    const PixgridAreaPlainRow *r,
    const PixgridAreaSpan &a,
    const PixgridAreaSpan &b,
    __m128i whole)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(SpanSumsInteger(r, a, whole)),
	    SpanSumsInteger(r, b, whole), 1);
}

/* Two finished pixels from the quotients of their four lanes each. */

inline void
StorePair(
    __m128i q0,
    __m128i q1,
    unsigned char *outPtr)
{
    const __m128i words = _mm_packus_epi32(q0, q1);
    _mm_storel_epi64((__m128i *) outPtr, _mm_packus_epi16(words, words));
}

/* Two finished pixels from their sums in 32-bit lanes, in single
 * precision (MAX_FLOAT_AREA). */

inline void
StoreFloatPair(
    __m256i sums,
    __m256 half,
    __m256 reciprocal,
    unsigned char *outPtr)
{
    const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(
	    _mm256_cvtepi32_ps(sums), half), reciprocal));
    StorePair(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1), outPtr);
}

/*
 * floor((2 s + D) / (2 D)) of eight sums in 32-bit lanes, as StoreFloatPair
 * takes it in single precision (MAX_FLOAT_AREA).
 */

struct FloatQuotients {
    __m256 half, reciprocal;

    __m256i
    operator()(__m256i s) const
    {
	return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(s), half),
		reciprocal));
    }
};

/*
 * The same where 255 D + D / 2 < 2^32: N = s + floor(D / 2) in 32-bit
 * lanes, and floor(N / D) = floor((2 s + D) / (2 D)) by the divisor
 * (kernels.h), whose 64-bit products are the even lanes', and the odd
 * lanes' shifted 32 bits less, which leaves their quotients in the odd
 * lanes.
 */

struct DivisorQuotients {
    __m256i halfArea, magic;
    __m128i shift, oddShift;

    DivisorQuotients(uint64_t area, const PixgridLongDivisor &divisor)
	: halfArea(_mm256_set1_epi32((int) (area / 2))),
	  magic(_mm256_set1_epi32((int) divisor.magic)),
	  shift(_mm_cvtsi32_si128(divisor.shift)),
	  oddShift(_mm_cvtsi32_si128(divisor.shift - 32))
    {
    }

    __m256i
    operator()(__m256i s) const
    {
	const __m256i x = _mm256_add_epi32(s, halfArea);
	const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(x, magic), shift);
	const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32),
		magic), oddShift);
	return _mm256_blend_epi32(even, odd, 0xAA);
    }
};

/* The sums of target columns j and j + 1 from the row's triples. */

struct TripleSums {
    const PixgridAreaPlainRow *r;

    __m256i
    operator()(int j) const
    {
	return Pixgrid_TriplePairSums(r->sums, r->firstColumn, r->triples + j);
    }
};

/* The same from its quads. */

struct QuadSums {
    const PixgridAreaPlainRow *r;

    __m256i
    operator()(int j) const
    {
	return Pixgrid_QuadPairSums(r->sums, r->firstColumn, r->quads + j);
    }
};

/*
 * The same from its words and triples: each span's first two columns in
 * one 16-byte load, their channels paired by a byte shuffle, (c0.r,
 * c1.r), ..., so that one vpmaddwd with (w0, w1) gives four sums; the
 * third column's widened beside zeros and times w2. The weights (below
 * 2^15) pack to words from the triples as they are. Products and sums
 * are at most 255 D < 2^32, exact in the lanes taken as unsigned.
 */

struct WordSums {
    const PixgridAreaPlainRow *r;

    __m256i
    operator()(int j) const
    {
	const int lanes = PIXGRID_AREA_PLAIN_LANES;
	static const int8_t PAIRED[32] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14,
		15, 0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};
	const PixgridAreaTriple *t = r->triples + j;
	/* w0, w1, w2, lo of each, then (w0, w1) as words in the first. */
	const __m256i w = _mm256_loadu_si256((const __m256i *) t);
	const __m256i pairW = _mm256_shuffle_epi32(_mm256_packus_epi32(w, w), 0x00);
	const uint16_t *a = r->words + (ptrdiff_t) (t[0].lo - r->firstColumn) * lanes;
	const uint16_t *b = r->words + (ptrdiff_t) (t[1].lo - r->firstColumn) * lanes;
	const __m256i pairs = _mm256_shuffle_epi8(_mm256_loadu2_m128i((const __m128i *) b,
		(const __m128i *) a), _mm256_loadu_si256((const __m256i *) PAIRED));
	const __m256i third = _mm256_unpacklo_epi16(_mm256_loadu2_m128i(
		(const __m128i *) (b + 2 * lanes), (const __m128i *) (a + 2 * lanes)),
		_mm256_setzero_si256());
	return _mm256_add_epi32(_mm256_madd_epi16(pairs, pairW),
		_mm256_madd_epi16(third, _mm256_shuffle_epi32(w, 0xAA)));
    }
};

/*
 * Four target columns a step from the sums of pairs of them, the four
 * pixels packed together (1000 x 1000 -> 333 x 333 straight: 0.82 of the
 * time of a pair a step by doubles). Leaves *jPtr at the first column not
 * made.
 */

template <class Sums, class Quotients>
inline void
FourAStep(
    const Sums &pairSums,
    int n,
    const Quotients &quotients,
    unsigned char *outPtr,
    int *jPtr)
{
    /* Pixels j, j + 2 | j + 1, j + 3 after the packs, taken in order. */
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
    int j = *jPtr;
    for (; j + 4 <= n; j += 4) {
	const __m256i words = _mm256_packus_epi32(quotients(pairSums(j)),
		quotients(pairSums(j + 2)));
	const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words),
		order);
	_mm_storeu_si128((__m128i *) (outPtr + 4 * j), _mm256_castsi256_si128(bytes));
    }
    *jPtr = j;
}

/* FourAStep over the row's triples or quads, where it has them. */

template <class Quotients>
inline void
FourAStep(
    const PixgridAreaPlainRow *r,
    const Quotients &quotients,
    unsigned char *outPtr,
    int *jPtr)
{
    if (r->triples != NULL) {
	FourAStep(TripleSums{r}, r->n, quotients, outPtr, jPtr);
    } else if (r->quads != NULL) {
	FourAStep(QuadSums{r}, r->n, quotients, outPtr, jPtr);
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaPlainSpanFinishAvx2 --
 *
 *	See Pixgrid_AreaPlainSpanFinishPortable: the four lanes of a target
 *	pixel in one vector of doubles, which hold every sum exactly (s <=
 *	255 D < 2^38), and floor((2 s + D) / (2 D)), which is
 *	floor(N / D) for N = s + D / 2 (exact: a multiple of 1/2 below
 *	2^39), without a division: trunc(fl(N * r)) with
 *	r = fl((1 + 2^-45) / D). r lies within a factor (1 + 2^-45)(1 +-
 *	2^-53) of 1 / D and the product within (1 +- 2^-53) of N * r, so
 *	fl(N * r) is at least N / D (1 + 2^-45)(1 - 2^-53)^2 >= N / D, and an
 *	integer quotient is not truncated down; and less than N / D +
 *	256 * 2^-44 = N / D + 2^-36, short of the next integer, from which a
 *	quotient (2 s + D) / (2 D) that is not an integer lies at least
 *	1 / (2 D) > 2^-31 away. The truncation is the floor. Where
 *	255 D < 2^32 (MAX_INTEGER_AREA) the sums are formed in 32-bit
 *	integers instead, from the spans' triples where the row has them,
 *	and only N goes through doubles.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes n pixels (R, G, B, A) at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaPlainSpanFinishAvx2(
    const PixgridAreaPlainRow *r,
    unsigned char *outPtr)
{
    const __m256d half = _mm256_set1_pd(0.5 * r->area);
    const __m256d reciprocal = _mm256_set1_pd((1.0 + 0x1p-45) / r->area);
    const __m256d whole = _mm256_set1_pd((double) r->whole);
    const PixgridAreaSpan *spans = r->spans;
    const PixgridAreaTriple *triples = r->triples;
    const PixgridAreaQuad *quads = r->quads;
    const int n = r->n;
    int j = 0;
    if (r->area <= MAX_FLOAT_AREA) {
	const __m256 halfF = _mm256_set1_ps((float) (0.5 * r->area));
	const __m256 reciprocalF = _mm256_set1_ps((float) ((1.0 + 0x1p-21) / r->area));
	const __m128i wholeInteger = _mm_set1_epi32((int) r->whole);
	FourAStep(r, FloatQuotients{halfF, reciprocalF}, outPtr, &j);
	for (; triples != NULL && j + 2 <= n; j += 2) {
	    StoreFloatPair(Pixgrid_TriplePairSums(r->sums, r->firstColumn, triples + j), halfF,
		    reciprocalF, outPtr + 4 * j);
	}
	for (; quads != NULL && j + 2 <= n; j += 2) {
	    StoreFloatPair(Pixgrid_QuadPairSums(r->sums, r->firstColumn, quads + j), halfF,
		    reciprocalF, outPtr + 4 * j);
	}
	for (; j + 2 <= n; j += 2) {
	    StoreFloatPair(SpanPairSums(r, spans[j], spans[j + 1], wholeInteger), halfF,
		    reciprocalF, outPtr + 4 * j);
	}
    }
    PixgridLongDivisor divisor;
    const uint64_t area = (uint64_t) r->area;
    if (r->area > MAX_FLOAT_AREA && 255 * area + area / 2 <= 0xFFFFFFFFu
	    && Pixgrid_LongDivisorOf(area, 255 * area + area / 2, &divisor)) {
	FourAStep(r, DivisorQuotients(area, divisor), outPtr, &j);
    }
    if (r->area <= MAX_INTEGER_AREA) {
	const __m256d halfAndBias = _mm256_set1_pd(0.5 * r->area + 2147483648.0);
	const __m128i wholeInteger = _mm_set1_epi32((int) r->whole);
	for (; triples != NULL && j + 2 <= n; j += 2) {
	    const __m256i s = Pixgrid_TriplePairSums(r->sums, r->firstColumn, triples + j);
	    StorePair(QuotientsOfInteger(_mm256_castsi256_si128(s), halfAndBias, reciprocal),
		    QuotientsOfInteger(_mm256_extracti128_si256(s, 1), halfAndBias, reciprocal),
		    outPtr + 4 * j);
	}
	/* Each span's sums in a 128-bit lane of its own: a pair in one
	 * register would only be split again. */
	for (; j + 2 <= n; j += 2) {
	    StorePair(QuotientsOfInteger(SpanSumsInteger(r, spans[j], wholeInteger),
		    halfAndBias, reciprocal),
		    QuotientsOfInteger(SpanSumsInteger(r, spans[j + 1], wholeInteger),
		    halfAndBias, reciprocal), outPtr + 4 * j);
	}
    }
    for (; j + 2 <= n; j += 2) {
	StorePair(_mm256_cvttpd_epi32(_mm256_mul_pd(
		_mm256_add_pd(SpanSums(r, spans[j], whole), half), reciprocal)),
		_mm256_cvttpd_epi32(_mm256_mul_pd(
		_mm256_add_pd(SpanSums(r, spans[j + 1], whole), half), reciprocal)),
		outPtr + 4 * j);
    }
    if (j < n) {
	const __m128i q = _mm256_cvttpd_epi32(_mm256_mul_pd(
		_mm256_add_pd(SpanSums(r, spans[j], whole), half), reciprocal));
	const __m128i words = _mm_packus_epi32(q, q);
	const uint32_t pixel = (uint32_t) _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
	__builtin_memcpy(outPtr + 4 * j, &pixel, 4);
    }
    if (!r->alphaIdentity) {
	for (int k = 0; k < n; k++) {
	    outPtr[4 * k + 3] = r->alphaTable[outPtr[4 * k + 3]];
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaPlainWordFinishAvx2 --
 *
 *	Pixgrid_AreaPlainSpanFinishAvx2 from the row's words and triples:
 *	four target columns a step, in single precision or by the
 *	64-bit divisor as there; the last few, and any row the divisor
 *	would not serve, in integers.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes n pixels (R, G, B, A) at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaPlainWordFinishAvx2(
    const PixgridAreaPlainRow *r,
    unsigned char *outPtr)
{
    const uint64_t area = (uint64_t) r->area;
    int j = 0;
    PixgridLongDivisor divisor;
    if (r->area <= MAX_FLOAT_AREA) {
	FourAStep(WordSums{r}, r->n, FloatQuotients{_mm256_set1_ps((float) (0.5 * r->area)),
		_mm256_set1_ps((float) ((1.0 + 0x1p-21) / r->area))}, outPtr, &j);
    } else if (255 * area + area / 2 <= 0xFFFFFFFFu
	    && Pixgrid_LongDivisorOf(area, 255 * area + area / 2, &divisor)) {
	FourAStep(WordSums{r}, r->n, DivisorQuotients(area, divisor), outPtr, &j);
    }
    for (; j < r->n; j++) {
	const PixgridAreaTriple &t = r->triples[j];
	const uint64_t w[3] = {t.w[0], t.w[1], t.w[2]};
	const uint16_t *c = r->words
		+ (ptrdiff_t) (t.lo - r->firstColumn) * PIXGRID_AREA_PLAIN_LANES;
	for (int q = 0; q < PIXGRID_AREA_PLAIN_LANES; q++) {
	    uint64_t sum = 0;
	    for (int k = 0; k < 3; k++) {
		sum += w[k] * c[PIXGRID_AREA_PLAIN_LANES * k + q];
	    }
	    outPtr[4 * j + q] = (unsigned char) ((2 * sum + area) / (2 * area));
	}
    }
    if (!r->alphaIdentity) {
	for (int k = 0; k < r->n; k++) {
	    outPtr[4 * k + 3] = r->alphaTable[outPtr[4 * k + 3]];
	}
    }
}
