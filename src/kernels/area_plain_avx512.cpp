/*
 * area_plain_avx512.cpp --
 *
 *	The plain column sums with AVX-512 (F and BW): sixteen columns a
 *	step where the AVX2 kernel takes eight, by the same arithmetic and
 *	bounds (area_plain_avx2.cpp), whose kernel then sums the last few
 *	columns and any row beyond those bounds. The AVX2 set's finish
 *	serves: sixteen pixels a step gained nothing there, its loads of
 *	four columns a pixel being the cost. Built for AVX-512 and called
 *	only where the CPU and the system run it.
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
    __m512i innerLo = zero, innerHi = zero;
    const unsigned char *q = p + pitch;
    for (int r = 1; r < nRows - 1; r++, q += pitch) {
	_mm_prefetch((const char *) (q + ahead), _MM_HINT_T0);
	const __m512i x = _mm512_loadu_si512(q);
	alphas.Take(x);
	innerLo = _mm512_add_epi16(innerLo, _mm512_unpacklo_epi8(x, zero));
	innerHi = _mm512_add_epi16(innerHi, _mm512_unpackhi_epi8(x, zero));
    }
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
