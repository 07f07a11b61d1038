/*
 * small_box.h --
 *
 *	The path for scale factors of at most 2 on both axes, where every
 *	box is the anchor and its left, upper and upper-left neighbours, and
 *	the kernels it runs with SSE2, AVX2 (avx2_kernels.h) or plain C++.
 *	Internal to the resampler.
 */

#ifndef PIXGRID_SMALL_BOX_H
#define PIXGRID_SMALL_BOX_H

#include <stdint.h>

#include <tk.h>

/*
 * An interior sum 2 * anchor + left + upper + upper-left is at most
 * 5 * 255 = 1275. For s <= 1275, floor(s * 13108 / 2^16) = floor(s / 5):
 * s * 13108 / 2^16 = s/5 + 4s / (5 * 2^16), the fraction of s/5 is at
 * most 4/5, and 4s / (5 * 2^16) < 0.016 < 1/5 cannot carry it past the
 * next integer. The tests check every s.
 */

enum {
    PIXGRID_DIVIDE_BY_FIVE = 13108,	/* Multiplier, then >> 16. */
    PIXGRID_MAX_FIVE_SUM = 5 * 255
};

/*
 * Target pixels that take their values from the filtered row, in groups of
 * four or eight: pixel k of the group is filtered pixel base + index[k].
 */

struct PixgridGatherGroup {
    int32_t base;
    uint8_t index[8];
};

/*
 * Filters n interior pixels (row > 0, column > 0) of a four-byte RGBA row:
 * out[i] = (2 row[i] + row[i-1] + above[i] + above[i-1]) / 5 per channel.
 */

typedef void PixgridFilterRowProc(const unsigned char *rowPtr,
	const unsigned char *abovePtr, int n, unsigned char *outPtr);

/*
 * Writes nGroups full groups of groupSize pixels from the filtered row
 * into each of `copies` rows, pitch bytes apart; may read up to 8 pixels
 * past a group's base.
 */

typedef void PixgridGatherProc(const unsigned char *filteredPtr,
	const PixgridGatherGroup *groups, int nGroups, int groupSize,
	unsigned char *outPtr, long pitch, int copies);

/*
 * Halving a row's width: n target pixels, each the filter at source column
 * 2x; rowPtr and abovePtr point at column 2x - 1 of the first (x > 0).
 */

typedef void PixgridHalveRowProc(const unsigned char *rowPtr,
	const unsigned char *abovePtr, int n, unsigned char *outPtr);

bool	Pixgrid_SmallBoxResample(const Tk_PhotoImageBlock *srcPtr,
	    int width, int height, double alphaFactor,
	    Tk_PhotoImageBlock *dstPtr);

#endif /* PIXGRID_SMALL_BOX_H */
