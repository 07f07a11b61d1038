/*
 * kernels_sse2.h --
 *
 *	Helpers of the SSE2 kernels that the AVX2 kernels use as well. They
 *	are static, so each of the two files gets its own copy, built for its
 *	own instruction set. Internal to the resampler.
 */

#ifndef PIXGRID_KERNELS_SSE2_H
#define PIXGRID_KERNELS_SSE2_H

#include <emmintrin.h>
#include <string.h>

#include "kernels.h"

/*
 * Stores a run's value into its target columns. Where four pixels fit
 * before the strip's end, it stores four at once and lets the next run
 * overwrite what went past its own end, so that each pixel is written
 * without a branch on the run's length.
 */

static inline int
Pixgrid_StoreRunSse2(
    unsigned char *outPtr,		/* First target pixel of the strip. */
    int t,				/* First column of the run. */
    int length,
    int nTargets,			/* Columns of the strip. */
    uint32_t value)
{
    const int end = t + length;
    if (length == 1) {
	memcpy(outPtr + 4 * t, &value, 4);
	return end;
    }
    if (end + 3 <= nTargets) {
	const __m128i four = _mm_set1_epi32((int) value);
	do {
	    _mm_storeu_si128((__m128i *) (outPtr + 4 * t), four);
	    t += 4;
	} while (t < end);
	return end;
    }
    Pixgrid_StoreRun(outPtr + 4 * t, end - t, value);
    return end;
}

/* The four 16-bit sums of a run: its box columns' sums and its anchor. */

static inline __m128i
Pixgrid_BoxSum16Sse2(
    const PixgridRowJob *jobPtr,
    const PixgridRun &run)
{
    uint32_t anchor;
    memcpy(&anchor, jobPtr->anchorRowPtr + 4 * run.anchor, 4);
    const uint16_t *prefix = static_cast<const uint16_t *>(jobPtr->sums);
    const __m128i box = _mm_sub_epi16(
	    _mm_loadl_epi64((const __m128i *) (prefix + 4 * (run.lo + run.boxColumns - 1))),
	    _mm_loadl_epi64((const __m128i *) (prefix + 4 * (run.lo - 1))));
    return _mm_add_epi16(box,
	    _mm_unpacklo_epi8(_mm_cvtsi32_si128((int) anchor), _mm_setzero_si128()));
}

/*
 * 16-bit column sums turned into inclusive prefix sums per channel, two
 * pixels per step: the first pixel is added to the second, then the
 * running sum of the pixels before to both.
 */

static inline void
Pixgrid_PrefixPixels16Sse2(
    uint16_t *sums,
    int nBytes)				/* A multiple of 4. */
{
    __m128i carry = _mm_setzero_si128();
    int b = 0;
    for (; b + 8 <= nBytes; b += 8) {
	__m128i x = _mm_loadu_si128((const __m128i *) (sums + b));
	x = _mm_add_epi16(_mm_add_epi16(x, _mm_slli_si128(x, 8)), carry);
	_mm_storeu_si128((__m128i *) (sums + b), x);
	carry = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 2, 3, 2));
    }
    Pixgrid_PrefixPixels16(sums, b, nBytes);
}

#endif /* PIXGRID_KERNELS_SSE2_H */
