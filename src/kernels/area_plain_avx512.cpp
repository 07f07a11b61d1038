/*
 * area_plain_avx512.cpp --
 *
 *	The plain column sums with AVX-512 (F and BW): sixteen columns a
 *	step where the AVX2 kernel takes eight, by the same arithmetic and
 *	bounds (area_plain_avx2.cpp), whose kernel then sums the last few
 *	columns and any row beyond those bounds. The AVX2 set's finish
 *	serves the 32-bit sums: sixteen pixels a step gained nothing there,
 *	its loads of four columns a pixel being the cost. The words
 *	(kernels.h) are summed into a plane per lane instead, and finished
 *	sixteen pixels a step from a window of each plane (4000 x 3000 ->
 *	2300 x 1700 straight: 0.79 of the time of the AVX2 words). Built
 *	for AVX-512 and called only where the CPU and the system run it.
 */

/* GCC 12's AVX-512 intrinsics pass undefined vectors, which its
 * -W(maybe-)uninitialized then reports where they are inlined. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "columns_avx512.h"
#include "kernels.h"

namespace {

/*
 * Bytes ahead of a row's group that a group asks for: a step of few rows
 * is soon done, and 512 bytes were too near where the rows come from
 * memory (4000 x 3000 -> 400 x 300, ten rows: 0.83 of the time at 1024);
 * a step of many rows asks for as many lines itself (62 rows at 1024:
 * 1.06 times as long as at 512).
 */
const int MANY_ROWS = 32;

inline ptrdiff_t
PrefetchAhead(
    int nRows)
{
    return nRows <= MANY_ROWS ? 1024 : 512;
}

/* The AND and the OR of every alpha byte read, as the AVX2 kernel's. */

struct Alphas {
    __m512i all = _mm512_set1_epi32(-1), any = _mm512_setzero_si512();

    void Take(__m512i x)
    {
	all = _mm512_and_si512(all, x);
	any = _mm512_or_si512(any, x);
    }

    int Bits() const
    {
	const __m512i mask = _mm512_set1_epi32((int) 0xFF000000u);
	const bool opaque = _mm512_cmpneq_epi32_mask(_mm512_and_si512(all, mask), mask) == 0;
	const bool clear = _mm512_test_epi32_mask(any, mask) == 0;
	return (opaque ? PIXGRID_ALPHAS_OPAQUE : 0) | (clear ? PIXGRID_ALPHAS_CLEAR : 0);
    }
};

/* Sixteen columns whose rows all weigh w. */

inline void
EvenColumns(
    const unsigned char *p,
    long pitch,
    int nRows,
    uint32_t w,
    Alphas *alphasPtr,
    uint32_t *sums)
{
    const __m512i zero = _mm512_setzero_si512();
    const ptrdiff_t ahead = PrefetchAhead(nRows);
    __m512i lo = zero, hi = zero;
    Alphas alphas = *alphasPtr;
    for (int r = 0; r < nRows; r++, p += pitch) {
	_mm_prefetch((const char *) (p + ahead), _MM_HINT_T0);
	const __m512i x = _mm512_loadu_si512(p);
	alphas.Take(x);
	lo = _mm512_add_epi16(lo, _mm512_unpacklo_epi8(x, zero));
	hi = _mm512_add_epi16(hi, _mm512_unpackhi_epi8(x, zero));
    }
    *alphasPtr = alphas;
    __m512i c[4] = {_mm512_unpacklo_epi16(lo, zero), _mm512_unpackhi_epi16(lo, zero),
	    _mm512_unpacklo_epi16(hi, zero), _mm512_unpackhi_epi16(hi, zero)};
    if (w != 1) {
	const __m512i weight = _mm512_set1_epi32((int) w);
	for (int k = 0; k < 4; k++) {
	    c[k] = _mm512_mullo_epi32(c[k], weight);
	}
    }
    Pixgrid_StoreColumns16(c, sums);
}

/* The bytes of a group's rows between its first and last (p's), added in
 * 16-bit lanes: the low and the high eight bytes of each 128-bit lane's
 * columns apart, as the byte unpacks take them. */

inline void
SumInnerRows(
    const unsigned char *p,
    long pitch,
    int nRows,
    ptrdiff_t ahead,
    Alphas *alphasPtr,
    __m512i *loPtr,
    __m512i *hiPtr)
{
    const __m512i zero = _mm512_setzero_si512();
    __m512i lo = zero, hi = zero;
    const unsigned char *q = p + pitch;
    for (int r = 1; r < nRows - 1; r++, q += pitch) {
	_mm_prefetch((const char *) (q + ahead), _MM_HINT_T0);
	const __m512i x = _mm512_loadu_si512(q);
	alphasPtr->Take(x);
	lo = _mm512_add_epi16(lo, _mm512_unpacklo_epi8(x, zero));
	hi = _mm512_add_epi16(hi, _mm512_unpackhi_epi8(x, zero));
    }
    *loPtr = lo;
    *hiPtr = hi;
}

/* Sixteen columns over nRows >= 2 rows: the first and last rows in one
 * multiply-add by (wFirst, wLast), the rows between added in 16-bit lanes
 * and then times wWhole. */

inline void
EdgedColumns(
    const unsigned char *p,
    long pitch,
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    Alphas *alphasPtr,
    uint32_t *sums)
{
    const __m512i zero = _mm512_setzero_si512();
    const unsigned char *lastPtr = p + (nRows - 1) * pitch;
    const ptrdiff_t ahead = PrefetchAhead(nRows);
    _mm_prefetch((const char *) (p + ahead), _MM_HINT_T0);
    if (nRows <= 4) {
	Pixgrid_PrefetchNextRows(p, pitch, nRows);
    }
    _mm_prefetch((const char *) (lastPtr + ahead), _MM_HINT_T0);
    const __m512i first = _mm512_loadu_si512(p);
    const __m512i last = _mm512_loadu_si512(lastPtr);
    Alphas alphas = *alphasPtr;
    alphas.Take(first);
    alphas.Take(last);
    __m512i innerLo, innerHi;
    SumInnerRows(p, pitch, nRows, ahead, &alphas, &innerLo, &innerHi);
    *alphasPtr = alphas;
    const __m512i firstLo = _mm512_unpacklo_epi8(first, zero);
    const __m512i firstHi = _mm512_unpackhi_epi8(first, zero);
    const __m512i lastLo = _mm512_unpacklo_epi8(last, zero);
    const __m512i lastHi = _mm512_unpackhi_epi8(last, zero);
    const __m512i edge = _mm512_set1_epi32((int) (wFirst | (wLast << 16)));
    __m512i c[4] = {
	_mm512_madd_epi16(_mm512_unpacklo_epi16(firstLo, lastLo), edge),
	_mm512_madd_epi16(_mm512_unpackhi_epi16(firstLo, lastLo), edge),
	_mm512_madd_epi16(_mm512_unpacklo_epi16(firstHi, lastHi), edge),
	_mm512_madd_epi16(_mm512_unpackhi_epi16(firstHi, lastHi), edge)};
    if (nRows > 2) {
	const __m512i whole = _mm512_set1_epi32((int) wWhole);
	const __m512i inner[4] = {_mm512_unpacklo_epi16(innerLo, zero),
		_mm512_unpackhi_epi16(innerLo, zero), _mm512_unpacklo_epi16(innerHi, zero),
		_mm512_unpackhi_epi16(innerHi, zero)};
	for (int k = 0; k < 4; k++) {
	    c[k] = _mm512_add_epi32(c[k], _mm512_madd_epi16(inner[k], whole));
	}
    }
    Pixgrid_StoreColumns16(c, sums);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaPlainSumColumnsAvx512 --
 *
 *	Pixgrid_AreaPlainSumColumnsAvx2's sums and alpha bits, sixteen
 *	columns a step; the AVX2 kernel makes the columns past the last step,
 *	and all of them beyond its bounds.
 *
 * Results:
 *	As Pixgrid_AreaPlainSumColumnsPortable.
 *
 * Side effects:
 *	Writes m * PIXGRID_AREA_PLAIN_LANES sums.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_AreaPlainSumColumnsAvx512(
    const unsigned char *firstPtr,
    long pitch,
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    int m,
    uint32_t *sums)
{
    const bool even = nRows == 1 || (wFirst == wWhole && wLast == wWhole);
    int i = 0;
    Alphas alphas;
    if (Pixgrid_AreaPlainVectorsHold(nRows, wFirst, wWhole, wLast)) {
	for (; i + 16 <= m; i += 16) {
	    const unsigned char *p = firstPtr + 4 * (ptrdiff_t) i;
	    uint32_t *s = sums + PIXGRID_AREA_PLAIN_LANES * (ptrdiff_t) i;
	    if (even) {
		EvenColumns(p, pitch, nRows, wFirst, &alphas, s);
	    } else {
		EdgedColumns(p, pitch, nRows, wFirst, wWhole, wLast, &alphas, s);
	    }
	}
    }
    int bits = alphas.Bits();
    if (i < m) {
	bits &= Pixgrid_AreaPlainSumColumnsAvx2(firstPtr + 4 * (ptrdiff_t) i, pitch, nRows,
		wFirst, wWhole, wLast, m - i, sums + PIXGRID_AREA_PLAIN_LANES * (ptrdiff_t) i);
    }
    return bits;
}

namespace {

/*
 * Word indices that turn sixteen columns' words, as the byte unpacks of
 * Pixgrid_AreaPlainSumWordPlanesAvx512 leave them (lo: columns 4 L and
 * 4 L + 1 of 128-bit lane L, four words each; hi: columns 4 L + 2 and
 * 4 L + 3), into two planes: words 0-15 lane c's columns 0-15, words
 * 16-31 lane c + 1's, picked from lo (indices 0-31) and hi (32-63).
 */

struct PlaneIndices {
    int16_t at[2][32];

    constexpr PlaneIndices() : at()
    {
	for (int h = 0; h < 2; h++) {
	    for (int p = 0; p < 32; p++) {
		const int c = 2 * h + p / 16, column = p % 16;
		const int lane = column / 4, k = column % 4;
		at[h][p] = (int16_t) ((k < 2 ? 0 : 32) + 8 * lane + 4 * (k % 2) + c);
	    }
	}
    }
};

constexpr PlaneIndices PLANE_INDICES;

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaPlainSumWordPlanesAvx512 --
 *
 *	Pixgrid_AreaPlainSumWordsAvx2's words, sixteen columns a step, each
 *	lane in its own plane: lane c of column i at planes[c * stride + i].
 *	The same arithmetic and bounds; its kernel sums the last few
 *	columns, which are then put in the planes.
 *
 * Results:
 *	As Pixgrid_AreaPlainSumColumnsPortable.
 *
 * Side effects:
 *	Writes m words in each of four planes.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_AreaPlainSumWordPlanesAvx512(
    const unsigned char *firstPtr,
    long pitch,
    int nRows,				/* >= 2 */
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    int m,
    int stride,				/* Words from plane to plane, >= m. */
    uint16_t *planes)
{
    const __m512i edge = _mm512_set1_epi16((short) (wFirst | wLast << 8));
    const __m512i whole = _mm512_set1_epi16((short) wWhole);
    const __m512i toPlanes0 = _mm512_loadu_si512(PLANE_INDICES.at[0]);
    const __m512i toPlanes1 = _mm512_loadu_si512(PLANE_INDICES.at[1]);
    const long lastOffset = (nRows - 1) * pitch;
    const ptrdiff_t ahead = PrefetchAhead(nRows);
    Alphas alphas;
    int i = 0;
    for (; i + 16 <= m; i += 16) {
	const unsigned char *p = firstPtr + 4 * (ptrdiff_t) i;
	_mm_prefetch((const char *) (p + ahead), _MM_HINT_T0);
	if (nRows <= 4) {
	    Pixgrid_PrefetchNextRows(p, pitch, nRows);
	    /* And the row below the last, as the AVX2 kernel does. */
	    _mm_prefetch((const char *) (p + lastOffset + pitch), _MM_HINT_T0);
	}
	_mm_prefetch((const char *) (p + lastOffset + ahead), _MM_HINT_T0);
	const __m512i first = _mm512_loadu_si512(p);
	const __m512i last = _mm512_loadu_si512(p + lastOffset);
	alphas.Take(first);
	alphas.Take(last);
	__m512i lo = _mm512_maddubs_epi16(_mm512_unpacklo_epi8(first, last), edge);
	__m512i hi = _mm512_maddubs_epi16(_mm512_unpackhi_epi8(first, last), edge);
	if (nRows > 2) {
	    __m512i innerLo, innerHi;
	    SumInnerRows(p, pitch, nRows, ahead, &alphas, &innerLo, &innerHi);
	    lo = _mm512_add_epi16(lo, _mm512_mullo_epi16(innerLo, whole));
	    hi = _mm512_add_epi16(hi, _mm512_mullo_epi16(innerHi, whole));
	}
	const __m512i planes01 = _mm512_permutex2var_epi16(lo, toPlanes0, hi);
	const __m512i planes23 = _mm512_permutex2var_epi16(lo, toPlanes1, hi);
	uint16_t *w = planes + i;
	_mm256_storeu_si256((__m256i *) w, _mm512_castsi512_si256(planes01));
	_mm256_storeu_si256((__m256i *) (w + stride), _mm512_extracti64x4_epi64(planes01, 1));
	_mm256_storeu_si256((__m256i *) (w + 2 * stride), _mm512_castsi512_si256(planes23));
	_mm256_storeu_si256((__m256i *) (w + 3 * stride),
		_mm512_extracti64x4_epi64(planes23, 1));
    }
    int bits = alphas.Bits();
    if (i < m) {
	uint16_t rest[16 * PIXGRID_AREA_PLAIN_LANES];
	bits &= Pixgrid_AreaPlainSumWordsAvx2(firstPtr + 4 * (ptrdiff_t) i, pitch, nRows,
		wFirst, wWhole, wLast, m - i, rest);
	for (int k = 0; k < m - i; k++) {
	    for (int c = 0; c < PIXGRID_AREA_PLAIN_LANES; c++) {
		planes[(ptrdiff_t) c * stride + i + k] = rest[PIXGRID_AREA_PLAIN_LANES * k + c];
	    }
	}
    }
    return bits;
}

namespace {

/* The area up to which the quotients are taken in single precision, as
 * area_plain_avx2.cpp argues (MAX_FLOAT_AREA there). */
const double FLOAT_AREA = 2048.0;

/* floor((2 s + D) / (2 D)) of sixteen sums in single precision, as the
 * AVX2 kernel's FloatQuotients. */

struct FloatQuotients {
    __m512 half, reciprocal;

    __m512i
    operator()(__m512i s) const
    {
	return _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_add_ps(_mm512_cvtepi32_ps(s), half),
		reciprocal));
    }
};

/* The same by the 64-bit divisor, as the AVX2 kernel's DivisorQuotients. */

struct DivisorQuotients {
    __m512i halfArea, magic;
    __m128i shift, oddShift;

    __m512i
    operator()(__m512i s) const
    {
	const __m512i x = _mm512_add_epi32(s, halfArea);
	const __m512i even = _mm512_srl_epi64(_mm512_mul_epu32(x, magic), shift);
	const __m512i odd = _mm512_srl_epi64(_mm512_mul_epu32(_mm512_srli_epi64(x, 32), magic),
		oddShift);
	return _mm512_mask_blend_epi32(0xAAAA, even, odd);
    }
};

/*
 * Target pixels j to j + 15 (those in `valid`) from the word planes:
 * each plane's window of 64 words from span j's first column, which
 * holds the sixteen spans' columns (a triple's first column is at most
 * three past its neighbour's, kernels.h, so span j + 15's third lies
 * within 48), and
 * per span its first two columns' words picked side by side and weighed
 * by one vpmaddwd, its third's beside a 0 by another (words and weights
 * below 2^15, every sum below 2^31 as in the AVX2 kernel).
 */

template <class Quotients>
__attribute__((always_inline)) inline void
WordSixteen(
    const uint16_t *planes,
    int stride,
    int firstColumn,
    const PixgridAreaTriplePlanes *spans,
    int j,
    __mmask16 valid,
    const Quotients &quotients,
    unsigned char *outPtr)
{
    const int base = spans->lo[j];
    const uint16_t *window = planes + (base - firstColumn);
    const __m512i at = _mm512_sub_epi32(_mm512_loadu_si512(spans->lo + j),
	    _mm512_set1_epi32(base));
    const __m512i pair = _mm512_or_si512(at, _mm512_slli_epi32(_mm512_add_epi32(at,
	    _mm512_set1_epi32(1)), 16));
    const __m512i third = _mm512_add_epi32(at, _mm512_set1_epi32(2));
    const __m512i w01 = _mm512_or_si512(_mm512_loadu_si512(spans->w[0] + j),
	    _mm512_slli_epi32(_mm512_loadu_si512(spans->w[1] + j), 16));
    const __m512i w2 = _mm512_loadu_si512(spans->w[2] + j);
    __m512i q[4];
    for (int c = 0; c < 4; c++) {
	const uint16_t *plane = window + (ptrdiff_t) c * stride;
	const __m512i low = _mm512_loadu_si512(plane);
	const __m512i high = _mm512_loadu_si512(plane + 32);
	const __m512i s = _mm512_add_epi32(
		_mm512_madd_epi16(_mm512_permutex2var_epi16(low, pair, high), w01),
		_mm512_madd_epi16(_mm512_permutex2var_epi16(low, third, high), w2));
	q[c] = quotients(s);
    }
    Pixgrid_StorePlanes16(q, valid, outPtr);
}

/* The pixel of span j by the rule in 64-bit integers. */

inline void
WordPixel(
    const uint16_t *planes,
    int stride,
    int firstColumn,
    const PixgridAreaTriplePlanes *spans,
    int j,
    uint64_t area,
    unsigned char *outPtr)
{
    for (int c = 0; c < PIXGRID_AREA_PLAIN_LANES; c++) {
	const uint16_t *column = planes + (ptrdiff_t) c * stride + (spans->lo[j] - firstColumn);
	uint64_t s = 0;
	for (int i = 0; i < 3; i++) {
	    s += (uint64_t) spans->w[i][j] * column[i];
	}
	outPtr[c] = (unsigned char) ((2 * s + area) / (2 * area));
    }
}

template <class Quotients>
void
WordRow(
    const PixgridAreaPlainRow *r,
    int stride,
    const PixgridAreaTriplePlanes *spans,
    const Quotients &quotients,
    unsigned char *outPtr)
{
    for (int j = 0; j < r->n; j += 16) {
	const int m = r->n - j < 16 ? r->n - j : 16;
	WordSixteen(r->words, stride, r->firstColumn, spans, j, (__mmask16) ((1u << m) - 1),
		quotients, outPtr + 4 * (ptrdiff_t) j);
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaPlainWordFinishPlanesAvx512 --
 *
 *	Pixgrid_AreaPlainWordFinishAvx2's pixels from the word planes of
 *	Pixgrid_AreaPlainSumWordPlanesAvx512 (r->words, each readable for
 *	PIXGRID_AREA_WORD_PLANE_WINDOW words from every span's first
 *	column) and the spans' triples in planes: sixteen a step
 *	(WordSixteen), or pixel by pixel where neither single precision
 *	nor the divisor holds D.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes r->n pixels (R, G, B, A) at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaPlainWordFinishPlanesAvx512(
    const PixgridAreaPlainRow *r,
    int stride,
    const PixgridAreaTriplePlanes *spans,
    unsigned char *outPtr)
{
    const uint64_t area = (uint64_t) r->area;
    PixgridLongDivisor divisor;
    if (r->area <= FLOAT_AREA) {
	WordRow(r, stride, spans, FloatQuotients{_mm512_set1_ps((float) (0.5 * r->area)),
		_mm512_set1_ps((float) ((1.0 + 0x1p-21) / r->area))}, outPtr);
    } else if (255 * area + area / 2 <= 0xFFFFFFFFu
	    && Pixgrid_LongDivisorOf(area, 255 * area + area / 2, &divisor)) {
	WordRow(r, stride, spans, DivisorQuotients{_mm512_set1_epi32((int) (area / 2)),
		_mm512_set1_epi32((int) divisor.magic), _mm_cvtsi32_si128(divisor.shift),
		_mm_cvtsi32_si128(divisor.shift - 32)}, outPtr);
    } else {
	for (int k = 0; k < r->n; k++) {
	    WordPixel(r->words, stride, r->firstColumn, spans, k, area, outPtr + 4 * (ptrdiff_t) k);
	}
    }
    if (!r->alphaIdentity) {
	for (int k = 0; k < r->n; k++) {
	    outPtr[4 * k + 3] = r->alphaTable[outPtr[4 * k + 3]];
	}
    }
}
