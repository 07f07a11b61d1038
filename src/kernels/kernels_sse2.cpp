/*
 * kernels_sse2.cpp --
 *
 *	The kernels with SSE2, the x86-64 baseline: filtered sums in 16-bit
 *	lanes, column sums sixteen bytes at a time, and the exact divisions
 *	of exact_divide.h four lanes at a time. The AVX2 set shares the
 *	kernels here that it does not replace.
 */

#include "exact_divide.h"
#include "kernels_sse2.h"

namespace {

/*
 * The divisor of filtered sums as vectors for two pixels: multipliers,
 * shift, and for each exception the sum to match in the alpha lanes (the
 * other lanes hold 0xFFFF, which no sum reaches) and the delta to add.
 */

struct FiveVectors {
    __m128i multiplier;
    __m128i shift;
    int nExceptions;
    __m128i exceptionSum[PIXGRID_MAX_ALPHA_EXCEPTIONS];
    __m128i exceptionDelta[PIXGRID_MAX_ALPHA_EXCEPTIONS];
};

inline __m128i
AlphaLanes(
    int alphaValue,
    int otherValue)
{
    return _mm_set_epi16((short) alphaValue, (short) otherValue, (short) otherValue,
	    (short) otherValue, (short) alphaValue, (short) otherValue,
	    (short) otherValue, (short) otherValue);
}

FiveVectors
VectorsOf(
    const PixgridFiveDivisor *divPtr)
{
    FiveVectors v;
    const uint16_t *m = divPtr->multiplier;
    v.multiplier = _mm_set_epi16((short) m[3], (short) m[2], (short) m[1], (short) m[0],
	    (short) m[3], (short) m[2], (short) m[1], (short) m[0]);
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

/* Bytes of two pixels from their interior sums. */

template <int E, bool SHIFTED>
inline __m128i
Divide(
    __m128i sums,
    const FiveVectors &v)
{
    __m128i q = _mm_mulhi_epu16(sums, v.multiplier);
    if (SHIFTED) {
	q = _mm_srl_epi16(q, v.shift);
    }
    for (int e = 0; e < E; e++) {
	q = _mm_add_epi16(q, _mm_and_si128(_mm_cmpeq_epi16(sums, v.exceptionSum[e]),
		v.exceptionDelta[e]));
    }
    return q;
}

/* The filter of four pixels from their anchors and neighbours. */

template <int E, bool SHIFTED>
inline __m128i
Filter4(
    __m128i cur, __m128i left, __m128i up, __m128i upLeft,
    const FiveVectors &v)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i curLo = _mm_unpacklo_epi8(cur, zero);
    const __m128i curHi = _mm_unpackhi_epi8(cur, zero);
    __m128i lo = _mm_add_epi16(
	    _mm_add_epi16(curLo, _mm_unpacklo_epi8(up, zero)),
	    _mm_add_epi16(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(upLeft, zero)));
    __m128i hi = _mm_add_epi16(
	    _mm_add_epi16(curHi, _mm_unpackhi_epi8(up, zero)),
	    _mm_add_epi16(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(upLeft, zero)));
    lo = Divide<E, SHIFTED>(_mm_add_epi16(lo, curLo), v);
    hi = Divide<E, SHIFTED>(_mm_add_epi16(hi, curHi), v);
    return _mm_packus_epi16(lo, hi);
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
    for (; i + 4 <= n; i += 4) {
	_mm_storeu_si128((__m128i *) (outPtr + 4 * i), Filter4<E, SHIFTED>(
		_mm_loadu_si128((const __m128i *) (rowPtr + 4 * i)),
		_mm_loadu_si128((const __m128i *) (rowPtr + 4 * i - 4)),
		_mm_loadu_si128((const __m128i *) (abovePtr + 4 * i)),
		_mm_loadu_si128((const __m128i *) (abovePtr + 4 * i - 4)), v));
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
 * A halved width: eight source pixels from column 2x - 1 give four
 * targets, the anchors being the odd ones and their left neighbours the
 * even ones.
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
    for (; i + 4 <= n; i += 4) {
	const unsigned char *p = rowPtr + 8 * i;
	const unsigned char *q = abovePtr + 8 * i;
	const __m128 a = _mm_castsi128_ps(_mm_loadu_si128((const __m128i *) p));
	const __m128 b = _mm_castsi128_ps(_mm_loadu_si128((const __m128i *) (p + 16)));
	const __m128 c = _mm_castsi128_ps(_mm_loadu_si128((const __m128i *) q));
	const __m128 d = _mm_castsi128_ps(_mm_loadu_si128((const __m128i *) (q + 16)));
	_mm_storeu_si128((__m128i *) (outPtr + 4 * i), Filter4<E, SHIFTED>(
		_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
		_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
		_mm_castps_si128(_mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1))),
		_mm_castps_si128(_mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0))), v));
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

/* Four filtered pixels, picked by index, in one vector. */

inline __m128i
PickFour(
    const unsigned char *fromPtr,
    const uint8_t *index)
{
    uint32_t p[4];
    for (int k = 0; k < 4; k++) {
	memcpy(&p[k], fromPtr + 4 * index[k], 4);
    }
    return _mm_unpacklo_epi64(
	    _mm_unpacklo_epi32(_mm_cvtsi32_si128((int) p[0]), _mm_cvtsi32_si128((int) p[1])),
	    _mm_unpacklo_epi32(_mm_cvtsi32_si128((int) p[2]), _mm_cvtsi32_si128((int) p[3])));
}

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
    for (int g = 0; g < nGroups; g++) {
	const unsigned char *fromPtr = filteredPtr + 4 * groups[g].base;
	unsigned char *p = outPtr + 4 * groupSize * g;
	const __m128i first = PickFour(fromPtr, groups[g].index);
	if (groupSize == 8) {
	    const __m128i second = PickFour(fromPtr, groups[g].index + 4);
	    for (int c = 0; c < copies; c++, p += pitch) {
		_mm_storeu_si128((__m128i *) p, first);
		_mm_storeu_si128((__m128i *) (p + 16), second);
	    }
	} else {
	    for (int c = 0; c < copies; c++, p += pitch) {
		_mm_storeu_si128((__m128i *) p, first);
	    }
	}
    }
}

void
SumRows16(
    const unsigned char *firstPtr,	/* First byte of the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,				/* Rows to add, 1 .. 257. */
    int nBytes,				/* Bytes per row. */
    uint16_t *sums)			/* Receives nBytes sums. */
{
    const __m128i zero = _mm_setzero_si128();
    int b = 0;
    for (; b + 16 <= nBytes; b += 16) {
	__m128i lo = zero, hi = zero;
	const unsigned char *p = firstPtr + b;
	for (int r = 0; r < nRows; r++, p += pitch) {
	    const __m128i v = _mm_loadu_si128((const __m128i *) p);
	    lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
	    hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
	}
	_mm_storeu_si128((__m128i *) (sums + b), lo);
	_mm_storeu_si128((__m128i *) (sums + b + 8), hi);
    }
    for (; b < nBytes; b++) {
	sums[b] = (uint16_t) Pixgrid_SumColumn(firstPtr + b, pitch, nRows);
    }
    Pixgrid_PrefixPixels16Sse2(sums, nBytes);
}

/*
 * The rule's alpha of two pixels in double precision, from their 16-bit
 * channel sums: (sum * factor) / count, truncated, 255 at most, placed in
 * 16-bit lanes 3 and 7 with the other lanes 0. NaN becomes the integer
 * indefinite, which the final packing saturates to 0, as the rule's byte
 * conversion gives.
 */

inline __m128i
ScaledAlpha2(
    __m128i sums,			/* R, G, B, A sums of both pixels. */
    int countA, int countB,
    double alphaFactor)
{
    const __m128i alphaSums = _mm_shuffle_epi32(_mm_srli_epi64(sums, 48),
	    _MM_SHUFFLE(3, 1, 2, 0));
    const __m128d value = _mm_div_pd(
	    _mm_mul_pd(_mm_cvtepi32_pd(alphaSums), _mm_set1_pd(alphaFactor)),
	    _mm_cvtepi32_pd(_mm_unpacklo_epi32(_mm_cvtsi32_si128(countA),
		    _mm_cvtsi32_si128(countB))));
    const __m128i alphas = _mm_cvttpd_epi32(_mm_min_pd(_mm_set1_pd(255.0), value));
    return _mm_slli_epi64(_mm_unpacklo_epi32(_mm_setzero_si128(), alphas), 16);
}

/*
 * How the runs of a scaled alpha get it: divided per pixel, or from the
 * call's fade table, exact for every sum or checked near integers
 * (kernels.h).
 */

enum { FADE_NONE, FADE_EXACT, FADE_CHECKED };

/*
 * The runs of one strip row from 16-bit column sums, two runs at a time:
 * their sums share one register, their divisions two. With a fade table
 * each run's four multipliers, alpha's among them, come from its count.
 */

template <PixgridAlphaMode ALPHA, int FADE>
void
FillRuns16For(
    const PixgridRowJob *jobPtr,
    unsigned char *outPtr)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i colourMask16 = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const PixgridRun *runs = jobPtr->runs;
    int t = 0;
    for (int r = 0; r < jobPtr->nRuns; r += 2) {
	const bool pair = r + 1 < jobPtr->nRuns;
	const PixgridRun &runA = runs[r];
	const PixgridRun &runB = runs[pair ? r + 1 : r];
	const __m128i sum = _mm_unpacklo_epi64(Pixgrid_BoxSum16Sse2(jobPtr, runA), Pixgrid_BoxSum16Sse2(jobPtr, runB));
	const __m128i sumsA = _mm_unpacklo_epi16(sum, zero);
	const __m128i sumsB = _mm_unpackhi_epi16(sum, zero);
	__m128i packed;
	if (FADE != FADE_NONE) {
	    const int countA = 1 + jobPtr->nRows * runA.boxColumns;
	    const int countB = 1 + jobPtr->nRows * runB.boxColumns;
	    const __m128 productA = _mm_mul_ps(_mm_cvtepi32_ps(sumsA),
		    _mm_loadu_ps(jobPtr->fadePtr->lanes[countA]));
	    const __m128 productB = _mm_mul_ps(_mm_cvtepi32_ps(sumsB),
		    _mm_loadu_ps(jobPtr->fadePtr->lanes[countB]));
	    packed = _mm_packs_epi32(_mm_cvttps_epi32(productA), _mm_cvttps_epi32(productB));
	    if (FADE == FADE_CHECKED) {
		/* Both alpha products, lanes 3, in lanes 2 and 3 of one register. */
		const __m128 margin = _mm_set1_ps(PIXGRID_FADE_MARGIN);
		const __m128 products = _mm_unpackhi_ps(productA, productB);
		const __m128i clean = _mm_cmpeq_epi32(
			_mm_cvttps_epi32(_mm_add_ps(products, margin)),
			_mm_cvttps_epi32(_mm_sub_ps(products, margin)));
		if ((_mm_movemask_ps(_mm_castsi128_ps(clean)) & 0xC) != 0xC) {
		    const __m128i alphas = ScaledAlpha2(sum, countA, countB, jobPtr->alphaFactor);
		    packed = _mm_or_si128(_mm_and_si128(packed, colourMask16), alphas);
		}
	    }
	} else {
	    const __m128i qA = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sumsA),
		    _mm_set1_ps(jobPtr->reciprocals[runA.boxColumns])));
	    const __m128i qB = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sumsB),
		    _mm_set1_ps(jobPtr->reciprocals[runB.boxColumns])));
	    packed = _mm_packs_epi32(qA, qB);
	    if (ALPHA == ALPHA_SCALED) {
		/* Lanes 3 and 7 are the alphas' alone: packs saturates NaN's to 0. */
		const __m128i alphas = ScaledAlpha2(sum, 1 + jobPtr->nRows * runA.boxColumns,
			1 + jobPtr->nRows * runB.boxColumns, jobPtr->alphaFactor);
		packed = _mm_or_si128(_mm_and_si128(packed, colourMask16), alphas);
	    }
	}
	__m128i bytes = _mm_packus_epi16(packed, packed);
	if (ALPHA == ALPHA_ZERO) {
	    bytes = _mm_and_si128(bytes, colourMask);
	}
	uint32_t value[2];
	_mm_storel_epi64((__m128i *) value, bytes);
	t = Pixgrid_StoreRunSse2(outPtr, t, runA.length, jobPtr->nTargets, value[0]);
	if (pair) {
	    t = Pixgrid_StoreRunSse2(outPtr, t, runB.length, jobPtr->nTargets, value[1]);
	}
    }
}

/*
 * The value of one run from 32-bit prefix sums: the sums of its box
 * columns as the difference of two entries, plus its anchor, divided
 * exactly as the count allows.
 */

template <int DIVIDE>
inline uint32_t
PrefixRunValue(
    const PixgridRowJob *jobPtr,
    const PixgridRun &run)
{
    const uint32_t *prefix = static_cast<const uint32_t *>(jobPtr->sums);
    uint32_t anchor;
    memcpy(&anchor, jobPtr->anchorRowPtr + 4 * run.anchor, 4);
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = _mm_sub_epi32(
	    _mm_loadu_si128((const __m128i *) (prefix + 4 * (run.lo + run.boxColumns - 1))),
	    _mm_loadu_si128((const __m128i *) (prefix + 4 * (run.lo - 1))));
    sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(
	    _mm_unpacklo_epi8(_mm_cvtsi32_si128((int) anchor), zero), zero));
    const double count = Pixgrid_RunCount(jobPtr, &run);
    __m128i q;
    if (DIVIDE == PIXGRID_DIVIDE_RECIPROCAL) {
	q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum),
		_mm_set1_ps(jobPtr->reciprocals[run.boxColumns])));
    } else if (DIVIDE == PIXGRID_DIVIDE_FLOAT) {
	q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps((float) count)));
    } else {
	/* Sums may pass 2^31: convert through the unsigned values. */
	uint32_t s[4], lane[4];
	_mm_storeu_si128((__m128i *) s, sum);
	for (int k = 0; k < 4; k++) {
	    lane[k] = (uint32_t) ((double) s[k] / count);
	}
	q = _mm_loadu_si128((const __m128i *) lane);
    }
    const __m128i packed = _mm_packs_epi32(q, q);
    uint32_t bytes = (uint32_t) _mm_cvtsi128_si32(_mm_packus_epi16(packed, packed));
    if (jobPtr->alphaMode != ALPHA_AS_COLOUR) {
	const uint32_t alphaSum = (uint32_t) _mm_cvtsi128_si32(_mm_srli_si128(sum, 12));
	bytes = (bytes & 0x00FFFFFFu)
		| (uint32_t) Pixgrid_RunAlpha(jobPtr, alphaSum, count) << 24;
    }
    return bytes;
}

template <int DIVIDE>
void
FillRunsPrefixFor(
    const PixgridRowJob *jobPtr,
    unsigned char *outPtr)
{
    int t = 0;
    for (int r = 0; r < jobPtr->nRuns; r++) {
	const PixgridRun &run = jobPtr->runs[r];
	t = Pixgrid_StoreRunSse2(outPtr, t, run.length, jobPtr->nTargets,
		PrefixRunValue<DIVIDE>(jobPtr, run));
    }
}

} // namespace

void
Pixgrid_FillRuns16Sse2(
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
 * Adds the rows four at a time in 16-bit lanes, which cannot overflow
 * (4 * 255), into 32-bit sums, then turns them into inclusive prefix sums
 * per channel. Prefix sums wrap modulo 2^32; their differences are exact
 * because no box sum reaches 2^32.
 */

void
Pixgrid_SumRowsPrefixSse2(
    const unsigned char *firstPtr,	/* First byte of the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,				/* Rows to add, >= 1. */
    int nBytes,				/* Bytes per row, a multiple of 4. */
    uint32_t *sums)			/* Receives the prefix sums. */
{
    const __m128i zero = _mm_setzero_si128();
    for (int r0 = 0; r0 < nRows; r0 += 4) {
	const int group = nRows - r0 < 4 ? nRows - r0 : 4;
	const unsigned char *rowPtr[4];
	for (int g = 0; g < 4; g++) {
	    rowPtr[g] = firstPtr + (r0 + (g < group ? g : 0)) * pitch;
	}
	const bool first = r0 == 0;
	int b = 0;
	for (; b + 16 <= nBytes; b += 16) {
	    __m128i lo = zero, hi = zero;
	    for (int g = 0; g < group; g++) {
		const __m128i v = _mm_loadu_si128((const __m128i *) (rowPtr[g] + b));
		lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
		hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
	    }
	    __m128i *out = (__m128i *) (sums + b);
	    __m128i w0 = _mm_unpacklo_epi16(lo, zero);
	    __m128i w1 = _mm_unpackhi_epi16(lo, zero);
	    __m128i w2 = _mm_unpacklo_epi16(hi, zero);
	    __m128i w3 = _mm_unpackhi_epi16(hi, zero);
	    if (!first) {
		w0 = _mm_add_epi32(w0, _mm_loadu_si128(out));
		w1 = _mm_add_epi32(w1, _mm_loadu_si128(out + 1));
		w2 = _mm_add_epi32(w2, _mm_loadu_si128(out + 2));
		w3 = _mm_add_epi32(w3, _mm_loadu_si128(out + 3));
	    }
	    _mm_storeu_si128(out, w0);
	    _mm_storeu_si128(out + 1, w1);
	    _mm_storeu_si128(out + 2, w2);
	    _mm_storeu_si128(out + 3, w3);
	}
	for (; b < nBytes; b++) {
	    uint32_t s = first ? 0 : sums[b];
	    for (int g = 0; g < group; g++) {
		s += rowPtr[g][b];
	    }
	    sums[b] = s;
	}
    }
    __m128i acc = zero;
    for (int b = 0; b < nBytes; b += 4) {
	acc = _mm_add_epi32(acc, _mm_loadu_si128((const __m128i *) (sums + b)));
	_mm_storeu_si128((__m128i *) (sums + b), acc);
    }
}

void
Pixgrid_FillRunsPrefixSse2(
    const PixgridRowJob *jobPtr,
    unsigned char *outPtr)
{
    if (jobPtr->divideMode == PIXGRID_DIVIDE_RECIPROCAL) {
	FillRunsPrefixFor<PIXGRID_DIVIDE_RECIPROCAL>(jobPtr, outPtr);
    } else if (jobPtr->divideMode == PIXGRID_DIVIDE_FLOAT) {
	FillRunsPrefixFor<PIXGRID_DIVIDE_FLOAT>(jobPtr, outPtr);
    } else {
	FillRunsPrefixFor<PIXGRID_DIVIDE_DOUBLE>(jobPtr, outPtr);
    }
}

/*
 * A finished row copied with stores that bypass the caches, so that a
 * target too large for them is written once instead of read and written.
 */

void
Pixgrid_StreamRowSse2(
    unsigned char *outPtr,		/* Target row. */
    const unsigned char *rowPtr,	/* Finished row. */
    size_t nBytes)			/* Bytes to copy. */
{
    size_t head = (16 - ((uintptr_t) outPtr & 15)) & 15;
    if (head > nBytes) {
	head = nBytes;
    }
    memcpy(outPtr, rowPtr, head);
    size_t i = head;
    for (; i + 16 <= nBytes; i += 16) {
	_mm_stream_si128((__m128i *) (outPtr + i),
		_mm_loadu_si128((const __m128i *) (rowPtr + i)));
    }
    memcpy(outPtr + i, rowPtr + i, nBytes - i);
}

void
Pixgrid_StreamFenceSse2(void)
{
    _mm_sfence();
}

const PixgridKernels pixgridSse2Kernels = {
    "sse2", FilterRow, HalveRow, Gather, SumRows16, Pixgrid_FillRuns16Sse2,
    Pixgrid_SumRowsPrefixSse2, Pixgrid_FillRunsPrefixSse2,
    Pixgrid_StreamRowSse2, Pixgrid_StreamFenceSse2, Pixgrid_AreaReduceRowPortable,
    Pixgrid_AreaFinishRowPortable, Pixgrid_AreaSumColumnsPortable,
    Pixgrid_AreaSpanColumnsPortable, Pixgrid_AreaHalveRowPortable,
    Pixgrid_AreaTapRowPortable, Pixgrid_AreaTapFinishPortable,
    Pixgrid_AreaTapWideRowPortable, Pixgrid_AreaTapWideFinishPortable, Pixgrid_AreaFadeRowPortable,
    Pixgrid_AreaRepeatRowPortable,
    /* No weighted form of the columns path: its eight lanes serve. */
    NULL, NULL, NULL, NULL, NULL,
    Pixgrid_AreaPlainSumColumnsPortable, Pixgrid_AreaPlainSpanFinishPortable,
    /* The 32-bit plain sums serve alone. */
    NULL, NULL,
    /* No planes of the weighted sums, no direct two-tap rows, no planes
     * of the plain words. */
    NULL, NULL,
    NULL,
    NULL, NULL
};
