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
    __m128i sum = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int) anchor), _mm_setzero_si128());
    const uint16_t *p = static_cast<const uint16_t *>(jobPtr->sums) + 4 * run.lo;
    for (int k = 0; k < run.boxColumns; k++) {
	sum = _mm_add_epi16(sum, _mm_loadl_epi64((const __m128i *) (p + 4 * k)));
    }
    return sum;
}

#endif /* PIXGRID_KERNELS_SSE2_H */
