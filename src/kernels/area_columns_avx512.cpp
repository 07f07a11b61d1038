/*
 * area_columns_avx512.cpp --
 *
 *	The columns path's weighted form with AVX-512 (F, BW, VL and DQ):
 *	the premultiplied sums sixteen columns a step and the one-step
 *	finishes from triples and quads four pixels a register, twice the
 *	AVX2 kernels' width, which are instruction-bound on the shrinks that
 *	need them. The arithmetic and its bounds are those of
 *	area_columns_avx2.cpp, whose kernel also sums the last few columns.
 *	Built for AVX-512 and called only where the CPU and the system run
 *	it.
 */

/* GCC 12's AVX-512 intrinsics pass undefined vectors (their
 * _mm512_undefined_*), which its -W(maybe-)uninitialized then reports in
 * the header wherever they are inlined. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <string.h>

#include "columns_avx512.h"
#include "kernels.h"

namespace {

#define Z 0x80
/* The alpha pair of a pixel of two rows, in its 16-bit lanes
 * [r r' g g' b b' a a']: [a a' a a' a a' 0 0], in each 128-bit lane. */
#define PAIR 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, Z, Z, Z, Z
const uint8_t ROW_ALPHAS[64] = {PAIR, PAIR, PAIR, PAIR};
#undef PAIR

/* Bytes ahead of a row's group that a group asks for. */
const int PREFETCH_AHEAD = 1024;

/* A lone row's pixels in 16-bit lanes [r g b a r' g' b' a']: [a a a 0 a'
 * a' a' 0]. */
#define ONE_ROW 6, 7, 6, 7, 6, 7, Z, Z, 14, 15, 14, 15, 14, 15, Z, Z
const uint8_t LONE_ALPHAS[64] = {ONE_ROW, ONE_ROW, ONE_ROW, ONE_ROW};
#undef ONE_ROW
#undef Z

/* Its multipliers' alpha lanes. */
#define ONES 0, 0, 0, 1, 0, 0, 0, 1
const int16_t LONE_ONES[32] = {ONES, ONES, ONES, ONES};
#undef ONES

/* The multipliers' alpha pair: a * 1 is the alpha itself. */
#define ONES 0, 0, 0, 0, 0, 0, 1, 1
const int16_t ALPHA_ONES[32] = {ONES, ONES, ONES, ONES};
#undef ONES

/*
 * A lone last row's products added to acc, weight w: each pixel's a * c
 * (and a) in 16-bit lanes, flipped to the signed a * c - 32768 as the
 * pairs are, beside zeros, so that one multiply-add by (w, 0) gives
 * w * (a * c - 32768); the bias holds the 32768 w. Half the work of a
 * pair of rows whose second has weight 0.
 */

inline void
LoneRow(
    __m512i x,
    __m512i w,				/* (w, 0) in each 32-bit lane. */
    __m512i acc[4])
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i alphas = _mm512_loadu_si512(LONE_ALPHAS);
    const __m512i ones = _mm512_loadu_si512(LONE_ONES);
    const __m512i flip = _mm512_set1_epi16(-32768);
    /* Columns c, c + 1 of each 128-bit lane, then c + 2, c + 3. */
    const __m512i v[2] = {_mm512_unpacklo_epi8(x, zero), _mm512_unpackhi_epi8(x, zero)};
    for (int h = 0; h < 2; h++) {
	const __m512i products = _mm512_xor_si512(_mm512_mullo_epi16(v[h],
		_mm512_or_si512(_mm512_shuffle_epi8(v[h], alphas), ones)), flip);
	acc[2 * h] = _mm512_add_epi32(acc[2 * h], _mm512_madd_epi16(
		_mm512_unpacklo_epi16(products, zero), w));
	acc[2 * h + 1] = _mm512_add_epi32(acc[2 * h + 1], _mm512_madd_epi16(
		_mm512_unpackhi_epi16(products, zero), w));
    }
}

/*
 * The 4 x 4 transpose of the dwords of each 128-bit lane of x[0 .. 3]:
 * afterwards dword j of lane L of x[i] is what dword i of lane L of x[j]
 * was. Four pixels of four lanes (one per 128-bit lane, in four
 * registers) become four planes and back.
 */

inline void
TransposeLanes(
    __m512i x[4])
{
    const __m512i t0 = _mm512_unpacklo_epi32(x[0], x[1]);
    const __m512i t1 = _mm512_unpackhi_epi32(x[0], x[1]);
    const __m512i t2 = _mm512_unpacklo_epi32(x[2], x[3]);
    const __m512i t3 = _mm512_unpackhi_epi32(x[2], x[3]);
    x[0] = _mm512_unpacklo_epi64(t0, t2);
    x[1] = _mm512_unpackhi_epi64(t0, t2);
    x[2] = _mm512_unpacklo_epi64(t1, t3);
    x[3] = _mm512_unpackhi_epi64(t1, t3);
}

/*
 * Groups of sixteen columns while i + 16 <= m, as the AVX2 kernel's
 * groups of eight, each column's four sums in turn, or in PLANES, each
 * lane's stride sums apart; returns the next i.
 */

template <bool EVEN, bool PLANES>
int
Groups(
    const unsigned char *firstPtr,
    long pitch,
    int nRows,
    int m,
    __m512i bias,
    const __m512i *pairWeights,
    uint32_t weight,
    int stride,
    uint32_t *sums)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i alphas = _mm512_loadu_si512(ROW_ALPHAS);
    const __m512i alphaOnes = _mm512_loadu_si512(ALPHA_ONES);
    const __m512i flip = _mm512_set1_epi16(-32768);
    const __m512i weightVector = _mm512_set1_epi32((int) weight);
    const int nPairs = (nRows + 1) / 2;
    int i = 0;
    for (; i + 16 <= m; i += 16) {
	const unsigned char *p = firstPtr + 4 * (ptrdiff_t) i;
	if (nRows <= 4) {
	    Pixgrid_PrefetchNextRows(p, pitch, nRows);
	}
	__m512i acc[4] = {bias, bias, bias, bias};
	/* A lone last row of unequal weights on its own. */
	const int paired = EVEN ? nPairs : nRows / 2;
	if (!EVEN && paired < nPairs) {
	    const unsigned char *last = p + 2 * (ptrdiff_t) paired * pitch;
	    _mm_prefetch((const char *) (last + PREFETCH_AHEAD), _MM_HINT_T0);
	    LoneRow(_mm512_loadu_si512(last), pairWeights[paired], acc);
	}
	for (int k = 0; k < paired; k++, p += 2 * pitch) {
	    _mm_prefetch((const char *) (p + PREFETCH_AHEAD), _MM_HINT_T0);
	    const __m512i x = _mm512_loadu_si512(p);
	    __m512i y = EVEN ? zero : x;
	    if (2 * k + 1 < nRows) {
		_mm_prefetch((const char *) (p + pitch + PREFETCH_AHEAD), _MM_HINT_T0);
		y = _mm512_loadu_si512(p + pitch);
	    }
	    const __m512i lo = _mm512_unpacklo_epi8(x, y), hi = _mm512_unpackhi_epi8(x, y);
	    /* Columns c, c + 4, c + 8 and c + 12, one per 128-bit lane. */
	    const __m512i v[4] = {_mm512_unpacklo_epi8(lo, zero), _mm512_unpackhi_epi8(lo, zero),
		    _mm512_unpacklo_epi8(hi, zero), _mm512_unpackhi_epi8(hi, zero)};
	    for (int c = 0; c < 4; c++) {
		const __m512i multipliers = _mm512_or_si512(_mm512_shuffle_epi8(v[c], alphas),
			alphaOnes);
		if (EVEN) {
		    acc[c] = _mm512_add_epi32(acc[c], _mm512_madd_epi16(v[c], multipliers));
		    continue;
		}
		const __m512i products = _mm512_xor_si512(_mm512_mullo_epi16(v[c], multipliers),
			flip);
		acc[c] = _mm512_add_epi32(acc[c], _mm512_madd_epi16(products, pairWeights[k]));
	    }
	}
	if (EVEN && weight != 1) {
	    for (int c = 0; c < 4; c++) {
		acc[c] = _mm512_mullo_epi32(acc[c], weightVector);
	    }
	}
	if (PLANES) {
	    /* Lane j of acc[c] is column c + 4 j: dword 4 j + c of each
	     * lane's plane. */
	    TransposeLanes(acc);
	    for (int c = 0; c < 4; c++) {
		_mm512_storeu_si512(sums + (ptrdiff_t) c * stride + i, acc[c]);
	    }
	    continue;
	}
	/* Lane j of acc[c] is column c + 4 j. */
	Pixgrid_StoreColumns16(acc, sums + (ptrdiff_t) i * PIXGRID_AREA_PRE_LANES);
    }
    return i;
}

/* Column i of four spans' (c[k] + i lanes), one per 128-bit lane. */

inline __m512i
FourColumns(
    const uint32_t *const c[4],
    int i)
{
    const int at = i * PIXGRID_AREA_PRE_LANES;
    __m512i columns = _mm512_castsi128_si512(_mm_loadu_si128((const __m128i *) (c[0] + at)));
    columns = _mm512_inserti32x4(columns, _mm_loadu_si128((const __m128i *) (c[1] + at)), 1);
    columns = _mm512_inserti32x4(columns, _mm_loadu_si128((const __m128i *) (c[2] + at)), 2);
    return _mm512_inserti32x4(columns, _mm_loadu_si128((const __m128i *) (c[3] + at)), 3);
}

/*
 * The sums of the spans t[0 .. 3], one per 128-bit lane, as
 * Pixgrid_TriplePairSums makes two.
 */

inline __m512i
FourTripleSums(
    const uint32_t *sums,
    int firstColumn,
    const PixgridAreaTriple *t)
{
    const int lanes = PIXGRID_AREA_PRE_LANES;
    const __m512i w = _mm512_loadu_si512(t);
    const uint32_t *c[4];
    for (int k = 0; k < 4; k++) {
	c[k] = sums + (ptrdiff_t) (t[k].lo - firstColumn) * lanes;
    }
    __m512i s = _mm512_setzero_si512();
    for (int i = 0; i < 3; i++) {
	const __m512i columns = FourColumns(c, i);
	const __m512i weights = i == 0 ? _mm512_shuffle_epi32(w, _MM_PERM_AAAA)
		: i == 1 ? _mm512_shuffle_epi32(w, _MM_PERM_BBBB)
		: _mm512_shuffle_epi32(w, _MM_PERM_CCCC);
	s = _mm512_add_epi32(s, _mm512_mullo_epi32(columns, weights));
    }
    return s;
}

/*
 * The sums of the spans q[0 .. 3] of at most four columns, one per
 * 128-bit lane: modulo 2^32 in integers, and in floats in *floatsPtr.
 */

inline __m512i
FourQuadSums(
    const uint32_t *sums,		/* Each below 2^31. */
    int firstColumn,
    const PixgridAreaQuad *q,
    __m512 *floatsPtr)
{
    const int lanes = PIXGRID_AREA_PRE_LANES;
    __m512i w = _mm512_castsi128_si512(_mm_loadu_si128((const __m128i *) q[0].w));
    const uint32_t *c[4];
    for (int k = 0; k < 4; k++) {
	c[k] = sums + (ptrdiff_t) (q[k].lo - firstColumn) * lanes;
    }
    w = _mm512_inserti32x4(w, _mm_loadu_si128((const __m128i *) q[1].w), 1);
    w = _mm512_inserti32x4(w, _mm_loadu_si128((const __m128i *) q[2].w), 2);
    w = _mm512_inserti32x4(w, _mm_loadu_si128((const __m128i *) q[3].w), 3);
    const __m512 wf = _mm512_cvtepi32_ps(w);
    __m512i s = _mm512_setzero_si512();
    __m512 f = _mm512_setzero_ps();
    for (int i = 0; i < 4; i++) {
	const __m512i columns = FourColumns(c, i);
	const __m512i wi = i == 0 ? _mm512_shuffle_epi32(w, _MM_PERM_AAAA)
		: i == 1 ? _mm512_shuffle_epi32(w, _MM_PERM_BBBB)
		: i == 2 ? _mm512_shuffle_epi32(w, _MM_PERM_CCCC)
		: _mm512_shuffle_epi32(w, _MM_PERM_DDDD);
	const __m512 wfi = i == 0 ? _mm512_permute_ps(wf, 0x00) : i == 1
		? _mm512_permute_ps(wf, 0x55) : i == 2 ? _mm512_permute_ps(wf, 0xAA)
		: _mm512_permute_ps(wf, 0xFF);
	s = _mm512_add_epi32(s, _mm512_mullo_epi32(columns, wi));
	f = _mm512_add_ps(f, _mm512_mul_ps(_mm512_cvtepi32_ps(columns), wfi));
    }
    *floatsPtr = f;
    return s;
}

/* Four pixels' sums from their spans: triples in 32 bits, whose sums the
 * caller bounds below 2^31 and which then convert with one rounding, or
 * quads modulo 2^32 and in floats. */

inline __m512i
FourSums(
    const uint32_t *sums,
    int firstColumn,
    const PixgridAreaTriple *t,
    __m512 *floatsPtr)
{
    const __m512i s = FourTripleSums(sums, firstColumn, t);
    *floatsPtr = _mm512_cvtepi32_ps(s);
    return s;
}

inline __m512i
FourSums(
    const uint32_t *sums,
    int firstColumn,
    const PixgridAreaQuad *q,
    __m512 *floatsPtr)
{
    return FourQuadSums(sums, firstColumn, q, floatsPtr);
}

/*
 * The exact quotients of four pixels' premultiplied sums [S_r S_g S_b A],
 * one per 128-bit lane: colour floor((2 S + A) / (2 A)) and alpha
 * floor((2 A + D) / (2 D)), both floor(s / b + 1/2) with b = A, or D in
 * the alpha lane, from the sums s modulo 2^32 and sf, the same in floats
 * within 2^-21 relative. The caller bounds 255 D below 2^30.
 *
 * q = trunc(sf / b + 1/4), the reciprocal within 2^-14, is within 1/32
 * of s / b + 1/4 (s / b <= 255), so the floor or one less, as in the
 * AVX2 kernel's TwoQuotients. The floor is q + 1 where e = 2 s -
 * (2 q + 1) b >= 0: e lies in [-2 b, 2 b), within 2^31 of 0, so modulo
 * 2^32 it is exact. A lane of A = 0 has sf = 0 and b = 0: NaN, converted
 * to -2^31, and a quotient that keeps the sign bit, which the caller tests.
 */

inline __m512i
FourQuotients(
    __m512i s,
    __m512 sf,
    __m512i d,				/* D in lanes 3, 7, 11 and 15. */
    __m512 df)				/* The same as floats. */
{
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i b = _mm512_mask_blend_epi32(0x8888, _mm512_shuffle_epi32(s, _MM_PERM_DDDD), d);
    const __m512 bf = _mm512_mask_blend_ps(0x8888, _mm512_permute_ps(sf, 0xFF), df);
    const __m512i q = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(sf, _mm512_rcp14_ps(bf)),
	    _mm512_set1_ps(0.25f)));
    const __m512i t = _mm512_mullo_epi32(_mm512_add_epi32(_mm512_add_epi32(q, q), one), b);
    const __mmask16 up = _mm512_cmpge_epi32_mask(_mm512_sub_epi32(_mm512_add_epi32(s, s), t),
	    _mm512_setzero_si512());
    return _mm512_mask_add_epi32(q, up, q, one);
}

/*
 * Sixteen finished pixels from four registers of quotients, four pixels
 * each, at outPtr; 0 where one's alpha sum was 0, whose pixel is then
 * left to the caller.
 */

inline int
StoreSixteen(
    const __m512i q[4],
    unsigned char *outPtr)
{
    /* Dword 4 j + i of the packed bytes is pixel 4 i + j. */
    const __m512i byPixel = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7,
	    11, 15);
    const __m512i signs = _mm512_or_si512(_mm512_or_si512(q[0], q[1]),
	    _mm512_or_si512(q[2], q[3]));
    const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(q[0], q[1]),
	    _mm512_packus_epi32(q[2], q[3]));
    _mm512_storeu_si512(outPtr, _mm512_permutexvar_epi32(byPixel, bytes));
    return _mm512_movepi32_mask(signs) == 0;
}

/*
 * n pixels sixteen a step, the last few from copies of the last span in
 * their step's places, that step written aside; as the AVX2 kernels'
 * FinishPremultiplied eight.
 */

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
    const __m512i d = _mm512_maskz_set1_epi32(0x8888, (int) area);
    const __m512 df = _mm512_cvtepi32_ps(d);
    int allAbove = 1;
    for (int j = 0; j < n; j += 16) {
	Span last[16];
	const Span *step = spans + j;
	if (j + 16 > n) {
	    for (int k = 0; k < 16; k++) {
		last[k] = spans[j + k < n ? j + k : n - 1];
	    }
	    step = last;
	}
	__m512i q[4];
	for (int k = 0; k < 4; k++) {
	    __m512 sf;
	    const __m512i s = FourSums(sums, firstColumn, step + 4 * k, &sf);
	    q[k] = FourQuotients(s, sf, d, df);
	}
	unsigned char pixels[64];
	unsigned char *o = j + 16 <= n ? outPtr + 4 * j : pixels;
	allAbove &= StoreSixteen(q, o);
	if (o == pixels) {
	    memcpy(outPtr + 4 * j, pixels, 4 * (size_t) (n - j));
	}
    }
    if (!alphaIdentity) {
	for (int k = 0; k < n; k++) {
	    outPtr[4 * k + 3] = alphaTable[outPtr[4 * k + 3]];
	}
    }
    return allAbove;
}

/*
 * The weighted pixels of the spans j to j + 15 (those in `valid`), whose
 * columns lie in the PIXGRID_AREA_PLANE_WINDOW columns of the planes from
 * span j's first, at outPtr; 0 where one's alpha sum is 0. FourTripleSums
 * and FourQuotients lane for lane, so under their bounds, but a pixel to
 * a lane: each tap's column picked from the window's two registers of
 * each plane by vpermt2d, and the alpha sums' reciprocal shared by the
 * three colours. Lanes past `valid` hold whatever the spans' planes
 * hold there, and are neither stored nor told.
 */

/* Inlined: called as a function, its registers of constants were made
 * anew for every step. */
__attribute__((always_inline)) inline int
WindowSixteen(
    const uint32_t *planes,
    int stride,
    int firstColumn,
    const PixgridAreaTriplePlanes *spans,
    int j,
    __mmask16 valid,
    uint32_t area,			/* D */
    unsigned char *outPtr)
{
    const __m512i d = _mm512_set1_epi32((int) area);
    const __m512 rd = _mm512_rcp14_ps(_mm512_cvtepi32_ps(d));
    const int base = spans->lo[j];
    const uint32_t *window = planes + (base - firstColumn);
    __m512i low[4], high[4];
    for (int c = 0; c < 4; c++) {
	low[c] = _mm512_loadu_si512(window + (ptrdiff_t) c * stride);
	high[c] = _mm512_loadu_si512(window + (ptrdiff_t) c * stride + 16);
    }
    const __m512i one = _mm512_set1_epi32(1);
    __m512i at = _mm512_sub_epi32(_mm512_loadu_si512(spans->lo + j), _mm512_set1_epi32(base));
    __m512i s[4];
    for (int i = 0; i < 3; i++) {
	const __m512i w = _mm512_loadu_si512(spans->w[i] + j);
	for (int c = 0; c < 4; c++) {
	    const __m512i p = _mm512_mullo_epi32(_mm512_permutex2var_epi32(low[c], at,
		    high[c]), w);
	    s[c] = i == 0 ? p : _mm512_add_epi32(s[c], p);
	}
	at = _mm512_add_epi32(at, one);
    }
    const __m512 quarter = _mm512_set1_ps(0.25f);
    const __m512 af = _mm512_cvtepi32_ps(s[3]);
    const __m512 ra = _mm512_rcp14_ps(af);
    __m512i q[4];
    for (int c = 0; c < 4; c++) {
	const __m512i b = c < 3 ? s[3] : d;
	const __m512 sf = c < 3 ? _mm512_cvtepi32_ps(s[c]) : af;
	const __m512i e = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(sf, c < 3 ? ra : rd),
		quarter));
	const __m512i u = _mm512_mullo_epi32(_mm512_add_epi32(_mm512_add_epi32(e, e), one), b);
	const __mmask16 up = _mm512_cmpge_epi32_mask(_mm512_sub_epi32(_mm512_add_epi32(s[c],
		s[c]), u), _mm512_setzero_si512());
	q[c] = _mm512_mask_add_epi32(e, up, e, one);
    }
    return Pixgrid_StorePlanes16(q, valid, outPtr);
}

/*
 * The pixel of span j where its step does not fit in a window, by the
 * rule in 64-bit integers; 0 where its alpha sum is 0, whose pixel is
 * then left to the caller.
 */

inline int
PlanePixel(
    const uint32_t *planes,
    int stride,
    int firstColumn,
    const PixgridAreaTriplePlanes *spans,
    int j,
    uint32_t area,
    unsigned char *outPtr)
{
    uint64_t s[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; c++) {
	const uint32_t *column = planes + (ptrdiff_t) c * stride + (spans->lo[j] - firstColumn);
	for (int i = 0; i < 3; i++) {
	    s[c] += (uint64_t) spans->w[i][j] * column[i];
	}
    }
    if (s[3] != 0) {
	for (int c = 0; c < 3; c++) {
	    outPtr[c] = (unsigned char) ((2 * s[c] + s[3]) / (2 * s[3]));
	}
    }
    outPtr[3] = (unsigned char) ((2 * s[3] + area) / (2 * (uint64_t) area));
    return s[3] != 0;
}

/* The groups of sixteen columns of a target row's rows, by their plan;
 * returns the first column past them. */

template <bool PLANES>
int
SumGroups(
    const unsigned char *firstPtr,
    long pitch,
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    int m,
    int stride,
    uint32_t *sums)
{
    PixgridPremultipliedRows plan;
    Pixgrid_PremultipliedRowsOf(nRows, wFirst, wWhole, wLast, &plan);
    const __m512i bias = _mm512_set1_epi32((int) plan.bias);
    __m512i pairWeights[PIXGRID_AREA_PRE_MAX_ROWS / 2];
    for (int k = 0; k < plan.nPairs; k++) {
	pairWeights[k] = _mm512_set1_epi32((int) plan.pairs[k]);
    }
    return plan.even ? Groups<true, PLANES>(firstPtr, pitch, nRows, m, _mm512_setzero_si512(),
		pairWeights, wFirst, stride, sums)
	    : Groups<false, PLANES>(firstPtr, pitch, nRows, m, bias, pairWeights, 0, stride,
		    sums);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaSumPremultipliedPlanesAvx512 --
 *
 *	Pixgrid_AreaSumPremultipliedAvx512's sums, each lane in its own
 *	plane: a * r, a * g, a * b and a of column i at planes[c * stride +
 *	i]. Turning the lanes into planes costs what turning them into
 *	columns does, and spares the finish its transposes.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes m sums in each of four planes.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaSumPremultipliedPlanesAvx512(
    const unsigned char *firstPtr,	/* The first column in the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    int m,				/* Columns. */
    int stride,				/* Sums from plane to plane, >= m. */
    uint32_t *planes)
{
    const int i = SumGroups<true>(firstPtr, pitch, nRows, wFirst, wWhole, wLast, m, stride,
	    planes);
    if (i < m) {
	/* The last few columns by the AVX2 kernel, then into the planes. */
	uint32_t rest[16 * PIXGRID_AREA_PRE_LANES];
	Pixgrid_AreaSumPremultipliedAvx2(firstPtr + 4 * (ptrdiff_t) i, pitch, nRows, wFirst,
		wWhole, wLast, m - i, rest);
	for (int k = 0; k < m - i; k++) {
	    for (int c = 0; c < PIXGRID_AREA_PRE_LANES; c++) {
		planes[(ptrdiff_t) c * stride + i + k] = rest[PIXGRID_AREA_PRE_LANES * k + c];
	    }
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaTripleFinishPlanesAvx512 --
 *
 *	Pixgrid_AreaTripleFinishPremultipliedAvx512's pixels from the sums
 *	and the spans' triples in planes, sixteen a step (WindowSixteen)
 *	where the step's spans fit in a window, and pixel by pixel where
 *	they do not.
 *
 * Results:
 *	1, or 0 where some pixel's A is 0 (as the AVX2 kernel).
 *
 * Side effects:
 *	Writes n pixels (R, G, B, A) at outPtr.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_AreaTripleFinishPlanesAvx512(
    const uint32_t *planes,		/* Each readable for
					 * PIXGRID_AREA_PLANE_WINDOW columns
					 * from every span's first. */
    int stride,
    int firstColumn,
    const PixgridAreaTriplePlanes *spans,
    int n,
    uint32_t area,			/* D */
    const unsigned char *alphaTable,
    int alphaIdentity,
    unsigned char *outPtr)
{
    int allAbove = 1;
    for (int j = 0; j < n; j += 16) {
	const int m = n - j < 16 ? n - j : 16;
	unsigned char *o = outPtr + 4 * (ptrdiff_t) j;
	if (spans->lo[j + m - 1] - spans->lo[j] > PIXGRID_AREA_PLANE_REACH) {
	    for (int k = j; k < j + m; k++) {
		allAbove &= PlanePixel(planes, stride, firstColumn, spans, k, area,
			outPtr + 4 * (ptrdiff_t) k);
	    }
	    continue;
	}
	allAbove &= WindowSixteen(planes, stride, firstColumn, spans, j,
		(__mmask16) ((1u << m) - 1), area, o);
    }
    if (!alphaIdentity) {
	for (int k = 0; k < n; k++) {
	    outPtr[4 * k + 3] = alphaTable[outPtr[4 * k + 3]];
	}
    }
    return allAbove;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaSumPremultipliedAvx512 --
 *
 *	Pixgrid_AreaSumPremultipliedAvx2's sums, sixteen columns a step; the
 *	AVX2 kernel makes the columns past the last step.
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
Pixgrid_AreaSumPremultipliedAvx512(
    const unsigned char *firstPtr,	/* The first column in the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    int m,				/* Columns. */
    uint32_t *sums)
{
    const int i = SumGroups<false>(firstPtr, pitch, nRows, wFirst, wWhole, wLast, m, 0, sums);
    if (i < m) {
	Pixgrid_AreaSumPremultipliedAvx2(firstPtr + 4 * (ptrdiff_t) i, pitch, nRows, wFirst,
		wWhole, wLast, m - i, sums + (ptrdiff_t) i * PIXGRID_AREA_PRE_LANES);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaTripleFinishPremultipliedAvx512 --
 *
 *	Pixgrid_AreaTripleFinishPremultipliedAvx2's pixels, sixteen a step.
 *
 * Results:
 *	1, or 0 where some pixel's A is 0 (as the AVX2 kernel).
 *
 * Side effects:
 *	Writes n pixels (R, G, B, A) at outPtr.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_AreaTripleFinishPremultipliedAvx512(
    const uint32_t *sums,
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
 * Pixgrid_AreaQuadFinishPremultipliedAvx512 --
 *
 *	Pixgrid_AreaQuadFinishPremultipliedAvx2's pixels, under its bounds:
 *	each pixel's sums modulo 2^32 and in floats (FourQuadSums), then its
 *	quotients (FourQuotients), sixteen pixels a step.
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
Pixgrid_AreaQuadFinishPremultipliedAvx512(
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
