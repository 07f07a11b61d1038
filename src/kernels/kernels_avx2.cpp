/*
 * kernels_avx2.cpp --
 *
 *	The AVX2 kernels: eight pixels per step for the small-box filter,
 *	gather and halving, and 32 bytes per step for the 16-bit column
 *	sums; the rest of the set is SSE2's. This file alone is built for
 *	AVX2, and its table is only chosen when the CPU and the system
 *	support it. Its helpers have internal linkage (static or in an
 *	anonymous namespace), so that no AVX2 copy of a function can stand in
 *	for a baseline one at link time.
 */

#include <immintrin.h>

#include "kernels_sse2.h"

namespace {

/* The divisor of filtered sums as vectors for four pixels (kernels.h). */

struct FiveVectors {
    __m256i multiplier;
    __m128i shift;
    int nExceptions;
    __m256i exceptionSum[PIXGRID_MAX_ALPHA_EXCEPTIONS];
    __m256i exceptionDelta[PIXGRID_MAX_ALPHA_EXCEPTIONS];
};

inline __m256i
AlphaLanes(
    int alphaValue,
    int otherValue)
{
    const short a = (short) alphaValue, o = (short) otherValue;
    return _mm256_set_epi16(a, o, o, o, a, o, o, o, a, o, o, o, a, o, o, o);
}

FiveVectors
VectorsOf(
    const PixgridFiveDivisor *divPtr)
{
    FiveVectors v;
    const uint16_t *m = divPtr->multiplier;
    v.multiplier = _mm256_set1_epi64x((long long) ((uint64_t) m[0] | (uint64_t) m[1] << 16
	    | (uint64_t) m[2] << 32 | (uint64_t) m[3] << 48));
    v.shift = _mm_cvtsi32_si128(divPtr->shift);
    v.nExceptions = divPtr->nExceptions;
    /* Unused entries match no sum. */
    for (int e = 0; e < PIXGRID_MAX_ALPHA_EXCEPTIONS; e++) {
	const bool used = e < divPtr->nExceptions;
	v.exceptionSum[e] = AlphaLanes(used ? divPtr->exceptionSum[e] : 0xFFFF, 0xFFFF);
	v.exceptionDelta[e] = AlphaLanes(used ? divPtr->exceptionDelta[e] : 0, 0);
    }
    return v;
}

template <int E, bool SHIFTED>
inline __m256i
Divide(
    __m256i sums,
    const FiveVectors &v)
{
    __m256i q = _mm256_mulhi_epu16(sums, v.multiplier);
    if (SHIFTED) {
	q = _mm256_srl_epi16(q, v.shift);
    }
    for (int e = 0; e < E; e++) {
	q = _mm256_add_epi16(q, _mm256_and_si256(
		_mm256_cmpeq_epi16(sums, v.exceptionSum[e]), v.exceptionDelta[e]));
    }
    return q;
}

/*
 * The filter of eight pixels (2 cur + left + up + upLeft) per channel in
 * 16-bit lanes (sums stay below 1276), divided as the divisor says. Lanes
 * keep their order within each 128-bit half.
 */

template <int E, bool SHIFTED>
inline __m256i
Filter8(
    __m256i cur, __m256i left, __m256i up, __m256i upLeft,
    const FiveVectors &v)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i curLo = _mm256_unpacklo_epi8(cur, zero);
    const __m256i curHi = _mm256_unpackhi_epi8(cur, zero);
    __m256i lo = _mm256_add_epi16(
	    _mm256_add_epi16(curLo, _mm256_unpacklo_epi8(up, zero)),
	    _mm256_add_epi16(_mm256_unpacklo_epi8(left, zero),
		    _mm256_unpacklo_epi8(upLeft, zero)));
    __m256i hi = _mm256_add_epi16(
	    _mm256_add_epi16(curHi, _mm256_unpackhi_epi8(up, zero)),
	    _mm256_add_epi16(_mm256_unpackhi_epi8(left, zero),
		    _mm256_unpackhi_epi8(upLeft, zero)));
    lo = Divide<E, SHIFTED>(_mm256_add_epi16(lo, curLo), v);
    hi = Divide<E, SHIFTED>(_mm256_add_epi16(hi, curHi), v);
    return _mm256_packus_epi16(lo, hi);
}

template <int E, bool SHIFTED>
void
FilterRowFor(
    const unsigned char *rowPtr,	/* First pixel to filter. */
    const unsigned char *abovePtr,	/* The same column one row up. */
    int n,				/* Pixels to filter. */
    const PixgridFiveDivisor *divPtr,
    unsigned char *outPtr)		/* Receives n pixels. */
{
    const FiveVectors v = VectorsOf(divPtr);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
	_mm256_storeu_si256((__m256i *) (outPtr + 4 * i), Filter8<E, SHIFTED>(
		_mm256_loadu_si256((const __m256i *) (rowPtr + 4 * i)),
		_mm256_loadu_si256((const __m256i *) (rowPtr + 4 * i - 4)),
		_mm256_loadu_si256((const __m256i *) (abovePtr + 4 * i)),
		_mm256_loadu_si256((const __m256i *) (abovePtr + 4 * i - 4)), v));
    }
    pixgridPortableKernels.filterRow(rowPtr + 4 * i, abovePtr + 4 * i, n - i, divPtr,
	    outPtr + 4 * i);
}

struct FilterRowKernel {
    template <int E, bool SHIFTED>
    static void
    Run(const unsigned char *rowPtr, const unsigned char *abovePtr, int n,
	    const PixgridFiveDivisor *divPtr, unsigned char *outPtr)
    {
	FilterRowFor<E, SHIFTED>(rowPtr, abovePtr, n, divPtr, outPtr);
    }
};

void
FilterRow(
    const unsigned char *rowPtr,
    const unsigned char *abovePtr,
    int n,
    const PixgridFiveDivisor *divPtr,
    unsigned char *outPtr)
{
    Pixgrid_RunFiveKernel<FilterRowKernel>(rowPtr, abovePtr, n, divPtr, outPtr);
}

/*
 * The gather with one permutation of the eight pixels from each group's
 * base.
 */

void
Gather(
    const unsigned char *filteredPtr,	/* The filtered row. */
    const PixgridGatherGroup *groups,	/* Where each group reads. */
    int nGroups,			/* Full groups to write. */
    int groupSize,			/* 4 or 8. */
    unsigned char *outPtr,		/* First target pixel. */
    long pitch,				/* Bytes from row to row. */
    int copies)				/* Rows to write. */
{
    if (groupSize == 8) {
	for (int g = 0; g < nGroups; g++) {
	    const __m256i from = _mm256_loadu_si256(
		    (const __m256i *) (filteredPtr + 4 * groups[g].base));
	    const __m256i index = _mm256_cvtepu8_epi32(
		    _mm_loadl_epi64((const __m128i *) groups[g].index));
	    const __m256i pixels = _mm256_permutevar8x32_epi32(from, index);
	    unsigned char *p = outPtr + 32 * g;
	    for (int c = 0; c < copies; c++, p += pitch) {
		_mm256_storeu_si256((__m256i *) p, pixels);
	    }
	}
	return;
    }
    for (int g = 0; g < nGroups; g++) {
	const __m256i from = _mm256_loadu_si256(
		(const __m256i *) (filteredPtr + 4 * groups[g].base));
	const __m256i index = _mm256_cvtepu8_epi32(
		_mm_loadl_epi64((const __m128i *) groups[g].index));
	const __m128i pixels = _mm256_castsi256_si128(
		_mm256_permutevar8x32_epi32(from, index));
	unsigned char *p = outPtr + 16 * g;
	for (int c = 0; c < copies; c++, p += pitch) {
	    _mm_storeu_si128((__m128i *) p, pixels);
	}
    }
}

/*
 * A halved width: sixteen source pixels of each row give eight targets.
 * Splitting them into the anchors (odd positions from column 2x - 1) and
 * their left neighbours permutes pixels within the 128-bit lanes the same
 * way for all four inputs, so one permutation at the end restores the
 * order.
 */

template <int E, bool SHIFTED>
void
HalveRowFor(
    const unsigned char *rowPtr,	/* Column 2x - 1 of the first target. */
    const unsigned char *abovePtr,	/* The same column one row up. */
    int n,				/* Target pixels. */
    const PixgridFiveDivisor *divPtr,
    unsigned char *outPtr)		/* Receives n pixels. */
{
    const FiveVectors v = VectorsOf(divPtr);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
	const unsigned char *p = rowPtr + 8 * i;
	const unsigned char *q = abovePtr + 8 * i;
	const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256((const __m256i *) p));
	const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256((const __m256i *) (p + 32)));
	const __m256 c = _mm256_castsi256_ps(_mm256_loadu_si256((const __m256i *) q));
	const __m256 d = _mm256_castsi256_ps(_mm256_loadu_si256((const __m256i *) (q + 32)));
	const __m256i left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
	const __m256i cur = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
	const __m256i upLeft = _mm256_castps_si256(_mm256_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0)));
	const __m256i up = _mm256_castps_si256(_mm256_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1)));
	const __m256i filtered = Filter8<E, SHIFTED>(cur, left, up, upLeft, v);
	_mm256_storeu_si256((__m256i *) (outPtr + 4 * i),
		_mm256_permute4x64_epi64(filtered, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    pixgridPortableKernels.halveRow(rowPtr + 8 * i, abovePtr + 8 * i, n - i, divPtr,
	    outPtr + 4 * i);
}

struct HalveRowKernel {
    template <int E, bool SHIFTED>
    static void
    Run(const unsigned char *rowPtr, const unsigned char *abovePtr, int n,
	    const PixgridFiveDivisor *divPtr, unsigned char *outPtr)
    {
	HalveRowFor<E, SHIFTED>(rowPtr, abovePtr, n, divPtr, outPtr);
    }
};

void
HalveRow(
    const unsigned char *rowPtr,
    const unsigned char *abovePtr,
    int n,
    const PixgridFiveDivisor *divPtr,
    unsigned char *outPtr)
{
    Pixgrid_RunFiveKernel<HalveRowKernel>(rowPtr, abovePtr, n, divPtr, outPtr);
}

/*
 * Four pixels' 16-bit sums turned into prefix sums, carried on from the
 * pixels before: within each 128-bit half the first pixel is added to
 * the second, the lower half's total to the upper half, then the carry.
 */

inline __m256i
Prefix4(
    __m256i x,
    __m256i &carry)			/* The last prefix, in every pixel. */
{
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
    x = _mm256_add_epi16(x, _mm256_blend_epi32(
	    _mm256_permute4x64_epi64(x, _MM_SHUFFLE(1, 1, 0, 0)), _mm256_setzero_si256(), 0x0F));
    /* Only one addition from carry to carry, so rows do not wait on shuffles. */
    const __m256i before = carry;
    carry = _mm256_add_epi16(carry, _mm256_permute4x64_epi64(x, _MM_SHUFFLE(3, 3, 3, 3)));
    return _mm256_add_epi16(x, before);
}

/*
 * 16-bit column sums, 32 bytes per row and step (257 rows of 255 fit),
 * turned into prefix sums before they are stored.
 */

void
SumRows16(
    const unsigned char *firstPtr,	/* First byte of the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,				/* Rows to add, 1 .. 257. */
    int nBytes,				/* Bytes per row, a multiple of 4. */
    uint16_t *sums)			/* Receives nBytes prefix sums. */
{
    __m256i carry = _mm256_setzero_si256();
    int b = 0;
    for (; b + 32 <= nBytes; b += 32) {
	const unsigned char *p = firstPtr + b;
	__m256i lo = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *) p));
	__m256i hi = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *) (p + 16)));
	for (int r = 1; r < nRows; r++) {
	    p += pitch;
	    lo = _mm256_add_epi16(lo, _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *) p)));
	    hi = _mm256_add_epi16(hi, _mm256_cvtepu8_epi16(
		    _mm_loadu_si128((const __m128i *) (p + 16))));
	}
	_mm256_storeu_si256((__m256i *) (sums + b), Prefix4(lo, carry));
	_mm256_storeu_si256((__m256i *) (sums + b + 16), Prefix4(hi, carry));
    }
    for (int c = b; c < nBytes; c++) {
	sums[c] = (uint16_t) Pixgrid_SumColumn(firstPtr + c, pitch, nRows);
    }
    Pixgrid_PrefixPixels16(sums, b, nBytes);
}

/*
 * The rule's alpha of runs a, b, c, d in double precision, four lanes in
 * one division, placed in 16-bit lanes 3 and 7 of each half as a, c |
 * b, d with the other lanes 0. NaN's indefinite packs to 0.
 */

inline __m256i
ScaledAlpha4(
    __m256i wideAB, __m256i wideCD,	/* The runs' 32-bit channel sums. */
    int countA, int countB, int countC, int countD,
    double alphaFactor)
{
    const __m256i alphaSums = _mm256_permutevar8x32_epi32(
	    _mm256_unpackhi_epi64(wideAB, wideCD), _mm256_set_epi32(7, 3, 5, 1, 7, 3, 5, 1));
    const __m128i counts = _mm_set_epi32(countD, countC, countB, countA);
    const __m256d value = _mm256_div_pd(
	    _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(alphaSums)),
		    _mm256_set1_pd(alphaFactor)),
	    _mm256_cvtepi32_pd(counts));
    const __m128i alphas = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_set1_pd(255.0), value));
    return _mm256_slli_epi64(_mm256_cvtepu32_epi64(
	    _mm_shuffle_epi32(alphas, _MM_SHUFFLE(3, 1, 2, 0))), 48);
}

/*
 * How the runs of a scaled alpha get it: divided per pixel, or from the
 * call's fade table, exact for every sum or checked near integers
 * (kernels.h).
 */

enum { FADE_NONE, FADE_EXACT, FADE_CHECKED };

/*
 * Whether the alpha products of both registers lie clear of integers:
 * the four, in lanes 3 and 7 of each, gathered into lanes 2, 3, 6 and 7
 * of one register and checked there.
 */

inline bool
FadeClean(
    __m256 productAB,
    __m256 productCD)
{
    const __m256 margin = _mm256_set1_ps(PIXGRID_FADE_MARGIN);
    const __m256 alphas = _mm256_unpackhi_ps(productAB, productCD);
    const __m256i clean = _mm256_cmpeq_epi32(
	    _mm256_cvttps_epi32(_mm256_add_ps(alphas, margin)),
	    _mm256_cvttps_epi32(_mm256_sub_ps(alphas, margin)));
    return (_mm256_movemask_ps(_mm256_castsi256_ps(clean)) & 0xCC) == 0xCC;
}

/*
 * The runs of one strip row from 16-bit column sums, four runs at a time:
 * runs a, b in one register of sums and c, d in another, divided eight
 * lanes at a time. A scaled alpha takes one four-lane division in double
 * precision, the rule's own arithmetic, or with a fade table rides in
 * the same products as the colours, each run's four multipliers those of
 * its count. After packing, the 128-bit halves hold a, c and b, d.
 */

template <PixgridAlphaMode ALPHA, int FADE>
void
FillRuns16For(
    const PixgridRowJob *jobPtr,
    unsigned char *outPtr)
{
    const __m256i colourMask16 = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFLL);
    const __m256i colourMask8 = _mm256_set1_epi32(0x00FFFFFF);
    const PixgridRun *runs = jobPtr->runs;
    const int nRuns = jobPtr->nRuns;
    const int n = jobPtr->nRows;
    int t = 0;
    const int last = nRuns - 1;
    for (int r = 0; r < nRuns; r += 4) {
	const PixgridRun &a = runs[r];
	const PixgridRun &b = runs[r + 1 <= last ? r + 1 : last];
	const PixgridRun &c = runs[r + 2 <= last ? r + 2 : last];
	const PixgridRun &d = runs[r + 3 <= last ? r + 3 : last];
	const __m128i sumsAB = _mm_unpacklo_epi64(Pixgrid_BoxSum16Sse2(jobPtr, a), Pixgrid_BoxSum16Sse2(jobPtr, b));
	const __m128i sumsCD = _mm_unpacklo_epi64(Pixgrid_BoxSum16Sse2(jobPtr, c), Pixgrid_BoxSum16Sse2(jobPtr, d));
	const __m256i wideAB = _mm256_cvtepu16_epi32(sumsAB);
	const __m256i wideCD = _mm256_cvtepu16_epi32(sumsCD);
	__m256i packed;
	if (FADE != FADE_NONE) {
	    const int countA = 1 + n * a.boxColumns, countB = 1 + n * b.boxColumns;
	    const int countC = 1 + n * c.boxColumns, countD = 1 + n * d.boxColumns;
	    const PixgridFadeTable *fadePtr = jobPtr->fadePtr;
	    const __m256 productAB = _mm256_mul_ps(_mm256_cvtepi32_ps(wideAB),
		    _mm256_loadu2_m128(fadePtr->lanes[countB], fadePtr->lanes[countA]));
	    const __m256 productCD = _mm256_mul_ps(_mm256_cvtepi32_ps(wideCD),
		    _mm256_loadu2_m128(fadePtr->lanes[countD], fadePtr->lanes[countC]));
	    packed = _mm256_packs_epi32(_mm256_cvttps_epi32(productAB),
		    _mm256_cvttps_epi32(productCD));
	    if (FADE == FADE_CHECKED && !FadeClean(productAB, productCD)) {
		packed = _mm256_or_si256(_mm256_and_si256(packed, colourMask16),
			ScaledAlpha4(wideAB, wideCD, countA, countB, countC, countD,
				jobPtr->alphaFactor));
	    }
	} else {
	    const float *rcp = jobPtr->reciprocals;
	    const __m256i qAB = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(wideAB),
		    _mm256_set_m128(_mm_set1_ps(rcp[b.boxColumns]), _mm_set1_ps(rcp[a.boxColumns]))));
	    const __m256i qCD = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(wideCD),
		    _mm256_set_m128(_mm_set1_ps(rcp[d.boxColumns]), _mm_set1_ps(rcp[c.boxColumns]))));
	    packed = _mm256_packs_epi32(qAB, qCD);
	    if (ALPHA == ALPHA_SCALED) {
		packed = _mm256_or_si256(_mm256_and_si256(packed, colourMask16),
			ScaledAlpha4(wideAB, wideCD, 1 + n * a.boxColumns, 1 + n * b.boxColumns,
				1 + n * c.boxColumns, 1 + n * d.boxColumns, jobPtr->alphaFactor));
	    }
	}
	__m256i bytes = _mm256_packus_epi16(packed, packed);
	if (ALPHA == ALPHA_ZERO) {
	    bytes = _mm256_and_si256(bytes, colourMask8);
	}
	const __m128i bytesAC = _mm256_castsi256_si128(bytes);
	const __m128i bytesBD = _mm256_extracti128_si256(bytes, 1);
	if (r + 3 <= last && (a.length | b.length | c.length | d.length) == 1) {
	    /* Four runs of one column each, as shrinking gives: one store. */
	    _mm_storeu_si128((__m128i *) (outPtr + 4 * t), _mm_unpacklo_epi32(bytesAC, bytesBD));
	    t += 4;
	    continue;
	}
	const uint64_t lo = (uint64_t) _mm_cvtsi128_si64(bytesAC);
	const uint64_t hi = (uint64_t) _mm_cvtsi128_si64(bytesBD);
	t = Pixgrid_StoreRunSse2(outPtr, t, a.length, jobPtr->nTargets, (uint32_t) lo);
	if (r + 1 <= last) {
	    t = Pixgrid_StoreRunSse2(outPtr, t, b.length, jobPtr->nTargets, (uint32_t) hi);
	}
	if (r + 2 <= last) {
	    t = Pixgrid_StoreRunSse2(outPtr, t, c.length, jobPtr->nTargets, (uint32_t) (lo >> 32));
	}
	if (r + 3 <= last) {
	    t = Pixgrid_StoreRunSse2(outPtr, t, d.length, jobPtr->nTargets, (uint32_t) (hi >> 32));
	}
    }
}

void
FillRuns16(
    const PixgridRowJob *jobPtr,
    unsigned char *outPtr)
{
    switch (jobPtr->alphaMode) {
    case ALPHA_AS_COLOUR:
	FillRuns16For<ALPHA_AS_COLOUR, FADE_NONE>(jobPtr, outPtr);
	break;
    case ALPHA_ZERO:
	FillRuns16For<ALPHA_ZERO, FADE_NONE>(jobPtr, outPtr);
	break;
    case ALPHA_SCALED:
	if (jobPtr->fadePtr == NULL) {
	    FillRuns16For<ALPHA_SCALED, FADE_NONE>(jobPtr, outPtr);
	} else if (jobPtr->fadePtr->checked) {
	    FillRuns16For<ALPHA_SCALED, FADE_CHECKED>(jobPtr, outPtr);
	} else {
	    FillRuns16For<ALPHA_SCALED, FADE_EXACT>(jobPtr, outPtr);
	}
	break;
    }
}

/*
 * The AVX2 set, with the entries that the AVX-512 set has of its own in
 * their places: both sets are made at compile time from one list.
 */

constexpr PixgridKernels
Avx2Set(
    const char *name,
    decltype(&Pixgrid_AreaTapRowAvx2) tapRow,
    decltype(&Pixgrid_AreaTapFinishAvx2) tapFinish,
    decltype(&Pixgrid_AreaTapWideRowAvx2) tapWideRow,
    decltype(&Pixgrid_AreaTapWideFinishAvx2) tapWideFinish,
    decltype(&Pixgrid_AreaSumPremultipliedAvx2) sumPremultiplied,
    decltype(&Pixgrid_AreaTripleFinishPremultipliedAvx2) tripleFinish,
    decltype(&Pixgrid_AreaQuadFinishPremultipliedAvx512) quadFinish,
    decltype(&Pixgrid_AreaSumPremultipliedPlanesAvx512) sumPlanes,
    decltype(&Pixgrid_AreaTripleFinishPlanesAvx512) tripleFinishPlanes,
    decltype(&Pixgrid_AreaTapDirectRowAvx2) tapDirectRow,
    decltype(&Pixgrid_AreaPlainSumColumnsAvx2) plainSum,
    decltype(&Pixgrid_AreaPlainSumWordPlanesAvx512) wordPlanes,
    decltype(&Pixgrid_AreaPlainWordFinishPlanesAvx512) wordFinishPlanes)
{
    return {
	name, FilterRow, HalveRow, Gather, SumRows16, FillRuns16,
	Pixgrid_SumRowsPrefixSse2, Pixgrid_FillRunsPrefixSse2,
	Pixgrid_StreamRowSse2, Pixgrid_StreamFenceSse2, Pixgrid_AreaReduceRowAvx2,
	Pixgrid_AreaFinishRowAvx2, Pixgrid_AreaSumColumnsAvx2, Pixgrid_AreaSpanColumnsAvx2,
	Pixgrid_AreaHalveRowAvx2, tapRow, tapFinish, tapWideRow, tapWideFinish,
	Pixgrid_AreaFadeRowAvx2, Pixgrid_AreaRepeatRowAvx2,
	sumPremultiplied, Pixgrid_AreaSpanPremultipliedAvx2,
	Pixgrid_AreaFinishPremultipliedAvx2, tripleFinish, quadFinish,
	plainSum, Pixgrid_AreaPlainSpanFinishAvx2,
	Pixgrid_AreaPlainSumWordsAvx2, Pixgrid_AreaPlainWordFinishAvx2,
	sumPlanes, tripleFinishPlanes, tapDirectRow, wordPlanes, wordFinishPlanes
    };
}

} // namespace

const PixgridKernels pixgridAvx2Kernels = Avx2Set("avx2", Pixgrid_AreaTapRowAvx2,
	Pixgrid_AreaTapFinishAvx2, Pixgrid_AreaTapWideRowAvx2, Pixgrid_AreaTapWideFinishAvx2,
	Pixgrid_AreaSumPremultipliedAvx2,
	Pixgrid_AreaTripleFinishPremultipliedAvx2, Pixgrid_AreaQuadFinishPremultipliedAvx2,
	NULL, NULL, Pixgrid_AreaTapDirectRowAvx2, Pixgrid_AreaPlainSumColumnsAvx2, NULL, NULL);

#ifdef PIXGRID_HAVE_AVX512
const PixgridKernels pixgridAvx512Kernels = Avx2Set("avx512", Pixgrid_AreaTapRowAvx512,
	Pixgrid_AreaTapFinishAvx512, Pixgrid_AreaTapWideRowAvx512,
	Pixgrid_AreaTapWideFinishAvx512, Pixgrid_AreaSumPremultipliedAvx512,
	Pixgrid_AreaTripleFinishPremultipliedAvx512, Pixgrid_AreaQuadFinishPremultipliedAvx512,
	Pixgrid_AreaSumPremultipliedPlanesAvx512, Pixgrid_AreaTripleFinishPlanesAvx512,
	Pixgrid_AreaTapDirectRowAvx512, Pixgrid_AreaPlainSumColumnsAvx512,
	Pixgrid_AreaPlainSumWordPlanesAvx512, Pixgrid_AreaPlainWordFinishPlanesAvx512);
#endif
