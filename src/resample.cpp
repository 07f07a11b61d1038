/*
 * resample.cpp --
 *
 *	The box-average rule: each target pixel is the mean of its anchor
 *	source pixel, counted twice, and of the source pixels in a box of half
 *	a scale factor around it.
 */

#include "resample.h"

namespace {

/*
 *----------------------------------------------------------------------
 *
 * ToByte --
 *
 *	Truncates a channel value toward zero and stores it as a byte.
 *
 * Results:
 *	The byte. Values below 0 and NaN give 0; values above 255 give 255.
 *	For the colour channels, and for alpha factors in [0, 1], the value
 *	already lies in 0..255; the clamp makes any other alpha factor safe.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

inline unsigned char
ToByte(
    double value)		/* Channel value before truncation. */
{
    if (!(value > 0.0)) {
	return 0;
    }
    if (value >= 255.0) {
	return 255;
    }
    return (unsigned char) value;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_Resample --
 *
 *	Fills every pixel of the target block from the source block with the
 *	box-average rule, scaling the averaged alpha by alphaFactor.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes the four channels of each of the targetWidth x targetHeight
 *	pixels of the target block; nothing when either size is 0 or less.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_Resample(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read. */
    int targetWidth,			/* Width of the result, in pixels. */
    int targetHeight,			/* Height of the result, in pixels. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *targetPtr)	/* Layout and storage to fill. */
{
    if (targetWidth <= 0 || targetHeight <= 0) {
	return;
    }
    const int srcWidth = sourcePtr->width;
    const int srcHeight = sourcePtr->height;
    const long srcPitch = sourcePtr->pitch;
    const long srcPixelSize = sourcePtr->pixelSize;
    const int *srcOffset = sourcePtr->offset;
    const bool hasAlpha = sourcePtr->pixelSize == 4;
    const double xScale = (double) srcWidth / (double) targetWidth;
    const double yScale = (double) srcHeight / (double) targetHeight;
    const double xHalf = xScale * 0.5;
    const double yHalf = yScale * 0.5;

    for (int y = 0; y < targetHeight; y++) {
	const int sy = (int) ((double) y * yScale);
	const int rowLo = (int) ((double) sy - yHalf);
	const double rowLimit = (double) sy + yHalf;
	unsigned char *outRowPtr = targetPtr->pixelPtr + (long) y * targetPtr->pitch;

	for (int x = 0; x < targetWidth; x++) {
	    const int sx = (int) ((double) x * xScale);
	    const int colLo = (int) ((double) sx - xHalf);
	    const double colLimit = (double) sx + xHalf;
	    const unsigned char *anchorPtr = sourcePtr->pixelPtr
		    + sy * srcPitch + sx * srcPixelSize;
	    double sum[4];
	    int count = 1;

	    for (int k = 0; k < 3; k++) {
		sum[k] = anchorPtr[srcOffset[k]];
	    }
	    sum[3] = hasAlpha ? anchorPtr[srcOffset[3]] : 255.0;

	    for (int i = rowLo; (double) i < rowLimit; i++) {
		if (i < 0 || i >= srcHeight) {
		    continue;
		}
		for (int j = colLo; (double) j < colLimit; j++) {
		    if (j < 0 || j >= srcWidth) {
			continue;
		    }
		    const unsigned char *pixPtr = sourcePtr->pixelPtr
			    + i * srcPitch + j * srcPixelSize;
		    for (int k = 0; k < 3; k++) {
			sum[k] += pixPtr[srcOffset[k]];
		    }
		    sum[3] += hasAlpha ? pixPtr[srcOffset[3]] : 255.0;
		    count++;
		}
	    }

	    unsigned char *outPtr = outRowPtr + (long) x * targetPtr->pixelSize;
	    for (int k = 0; k < 3; k++) {
		outPtr[targetPtr->offset[k]] = ToByte(sum[k] / count);
	    }
	    outPtr[targetPtr->offset[3]] = ToByte((sum[3] * alphaFactor) / count);
	}
    }
}
