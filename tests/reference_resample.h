/*
 * reference_resample.h --
 *
 *	The box-average rule written as plainly as it reads, one target pixel
 *	at a time, with no attempt at speed. Tests hold every faster
 *	resampler to exactly the bytes this gives.
 */

#ifndef PIXGRID_REFERENCE_RESAMPLE_H
#define PIXGRID_REFERENCE_RESAMPLE_H

#include <tk.h>

/* A channel value truncated toward zero; out-of-range alpha is clamped. */
inline unsigned char
ReferenceByte(double value)
{
    if (!(value > 0.0)) {
	return 0;
    }
    if (value >= 255.0) {
	return 255;
    }
    return (unsigned char) (int) value;
}

inline void
ReferenceResample(const Tk_PhotoImageBlock *src, int w, int h,
	double alphaFactor, Tk_PhotoImageBlock *dst)
{
    if (w <= 0 || h <= 0) {
	return;
    }
    const double xScale = (double) src->width / (double) w;
    const double yScale = (double) src->height / (double) h;
    const double xHalf = xScale * 0.5;
    const double yHalf = yScale * 0.5;

    auto channel = [src](int row, int col, int k) -> double {
	if (k == 3 && src->pixelSize != 4) {
	    return 255.0;
	}
	return src->pixelPtr[(long) row * src->pitch
		+ (long) col * src->pixelSize + src->offset[k]];
    };

    for (int y = 0; y < h; y++) {
	for (int x = 0; x < w; x++) {
	    int sy = (int) ((double) y * yScale);
	    int sx = (int) ((double) x * xScale);
	    double sum[4];
	    int count = 1;
	    for (int k = 0; k < 4; k++) {
		sum[k] = channel(sy, sx, k);
	    }
	    for (int i = (int) (sy - yHalf); (double) i < sy + yHalf; i++) {
		for (int j = (int) (sx - xHalf); (double) j < sx + xHalf; j++) {
		    if (i < 0 || i >= src->height || j < 0 || j >= src->width) {
			continue;
		    }
		    for (int k = 0; k < 4; k++) {
			sum[k] += channel(i, j, k);
		    }
		    count++;
		}
	    }
	    unsigned char *out = dst->pixelPtr + (long) y * dst->pitch
		    + (long) x * dst->pixelSize;
	    for (int k = 0; k < 3; k++) {
		out[dst->offset[k]] = ReferenceByte(sum[k] / count);
	    }
	    out[dst->offset[3]] = ReferenceByte((sum[3] * alphaFactor) / count);
	}
    }
}

#endif /* PIXGRID_REFERENCE_RESAMPLE_H */
