/*
 * avx2_kernels.cpp --
 *
 *	AVX2 kernels of the resampler: eight pixels per step. This file
 *	alone is built for AVX2, and its kernels are only called when the CPU
 *	and the system support it. It includes no header with inline code, so
 *	that no AVX2 copy of a shared function can stand in for the baseline
 *	one at link time.
 */

#include <immintrin.h>

#include "avx2_kernels.h"

/*
 * The filter of eight pixels (2 cur + left + up + upLeft) / 5 per channel,
 * in 16-bit lanes: sums stay below 1276, and the division by 5 is the
 * exact multiply-high of small_box.h. Lanes keep their order within each
 * 128-bit half.
 */

static inline __m256i
Filter8(
    __m256i cur, __m256i left, __m256i up, __m256i upLeft)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i five = _mm256_set1_epi16((short) PIXGRID_DIVIDE_BY_FIVE);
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
    lo = _mm256_mulhi_epu16(_mm256_add_epi16(lo, curLo), five);
    hi = _mm256_mulhi_epu16(_mm256_add_epi16(hi, curHi), five);
    return _mm256_packus_epi16(lo, hi);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_FilterRowAvx2 --
 *
 *	The interior filter of small_box.h, eight pixels at a time in 16-bit
 *	lanes (sums stay below 1276), divided exactly by multiply-high.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes n pixels at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_FilterRowAvx2(
    const unsigned char *rowPtr,	/* First pixel to filter. */
    const unsigned char *abovePtr,	/* The same column one row up. */
    int n,				/* Pixels to filter. */
    unsigned char *outPtr)		/* Receives n pixels. */
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
	_mm256_storeu_si256((__m256i *) (outPtr + 4 * i), Filter8(
		_mm256_loadu_si256((const __m256i *) (rowPtr + 4 * i)),
		_mm256_loadu_si256((const __m256i *) (rowPtr + 4 * i - 4)),
		_mm256_loadu_si256((const __m256i *) (abovePtr + 4 * i)),
		_mm256_loadu_si256((const __m256i *) (abovePtr + 4 * i - 4))));
    }
    for (int b = 4 * i; b < 4 * n; b++) {
	const unsigned s = 2u * rowPtr[b] + rowPtr[b - 4] + abovePtr[b] + abovePtr[b - 4];
	outPtr[b] = (unsigned char) ((s * PIXGRID_DIVIDE_BY_FIVE) >> 16);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_GatherAvx2 --
 *
 *	Places filtered pixels into target pixels a group at a time with one
 *	permutation of the eight pixels from the group's base.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes nGroups * groupSize pixels at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_GatherAvx2(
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
 *----------------------------------------------------------------------
 *
 * Pixgrid_HalveRowAvx2 --
 *
 *	The filter at every second source column, for a width halved:
 *	sixteen source pixels of each row give eight targets. Splitting them
 *	into the anchors (odd positions from column 2x - 1) and their left
 *	neighbours permutes pixels within the 128-bit lanes the same way for
 *	all four inputs, so one permutation at the end restores the order.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes n pixels at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_HalveRowAvx2(
    const unsigned char *rowPtr,	/* Column 2x - 1 of the first target. */
    const unsigned char *abovePtr,	/* The same column one row up. */
    int n,				/* Target pixels. */
    unsigned char *outPtr)		/* Receives n pixels. */
{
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
	_mm256_storeu_si256((__m256i *) (outPtr + 4 * i), _mm256_permute4x64_epi64(
		Filter8(cur, left, up, upLeft), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    for (; i < n; i++) {
	for (int k = 0; k < 4; k++) {
	    const int b = 8 * i + k;
	    const unsigned s = 2u * rowPtr[b + 4] + rowPtr[b] + abovePtr[b + 4] + abovePtr[b];
	    outPtr[4 * i + k] = (unsigned char) ((s * PIXGRID_DIVIDE_BY_FIVE) >> 16);
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_SumRows16Avx2 --
 *
 *	Adds source rows byte by byte into 16-bit sums, sixteen bytes per
 *	row and step; 257 rows of 255 still fit.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Overwrites sums[0 .. nBytes - 1].
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_SumRows16Avx2(
    const unsigned char *firstPtr,	/* First byte of the first row. */
    long pitch,				/* Bytes from row to row. */
    int nRows,				/* Rows to add, 1 .. 257. */
    int nBytes,				/* Bytes per row. */
    uint16_t *sums)			/* Receives nBytes sums. */
{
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
	_mm256_storeu_si256((__m256i *) (sums + b), lo);
	_mm256_storeu_si256((__m256i *) (sums + b + 16), hi);
    }
    for (; b < nBytes; b++) {
	unsigned s = 0;
	const unsigned char *p = firstPtr + b;
	for (int r = 0; r < nRows; r++, p += pitch) {
	    s += *p;
	}
	sums[b] = (uint16_t) s;
    }
}
