/*
 * reference_area.h --
 *
 *	The area rule written as plainly as it reads, one target pixel at a
 *	time, with no attempt at speed: the source made upright by the
 *	orientation map, the overlaps of source and target cells as interval
 *	intersections, exact 64-bit sums, the alpha table, and the weighted
 *	and straight colour formulas. Tests hold the fast code, on photo
 *	blocks and in the stream, to exactly the samples this gives.
 */

#ifndef PIXGRID_REFERENCE_AREA_H
#define PIXGRID_REFERENCE_AREA_H

#include <math.h>
#include <stdint.h>

#include <vector>

#include <tk.h>

#include "area_stream.h"

/*
 * An image of 8- or 16-bit samples, stored as it was decoded: width x
 * height pixels of colours (1 or 3) samples and, with alpha, one more.
 */

struct AreaSamples {
    int width = 0, height = 0;
    int colours = 3;
    bool alpha = true;
    uint32_t maxSample = 255;		/* 255 or 65535. */
    std::vector<uint32_t> samples;	/* Row by row, alpha last. */

    int Channels() const
    {
	return colours + (alpha ? 1 : 0);
    }
    uint32_t At(int x, int y, int k) const
    {
	return samples[((size_t) y * (size_t) width + (size_t) x) * (size_t) Channels()
		+ (size_t) k];
    }
};

/* Where upright pixel (x, y) is in a stored source of ws x hs pixels. */

inline void
ReferenceStoredPixel(
    int orientation,
    int ws, int hs,
    int x, int y,
    int *sxPtr, int *syPtr)
{
    switch (orientation) {
    case 1: *sxPtr = x;		    *syPtr = y;		    break;
    case 2: *sxPtr = ws - 1 - x;    *syPtr = y;		    break;
    case 3: *sxPtr = ws - 1 - x;    *syPtr = hs - 1 - y;    break;
    case 4: *sxPtr = x;		    *syPtr = hs - 1 - y;    break;
    case 5: *sxPtr = y;		    *syPtr = x;		    break;
    case 6: *sxPtr = y;		    *syPtr = hs - 1 - x;    break;
    case 7: *sxPtr = ws - 1 - y;    *syPtr = hs - 1 - x;    break;
    case 8: *sxPtr = ws - 1 - y;    *syPtr = x;		    break;
    default: *sxPtr = -1;	    *syPtr = -1;	    break;
    }
}

/*
 * The length of the overlap of source cell i, [i * targetSize, (i + 1) *
 * targetSize), and target cell t, [t * sourceSize, (t + 1) * sourceSize).
 */

inline int64_t
ReferenceOverlap(
    int64_t i, int64_t t,
    int64_t sourceSize, int64_t targetSize)
{
    const int64_t lo1 = i * targetSize, hi1 = (i + 1) * targetSize;
    const int64_t lo2 = t * sourceSize, hi2 = (t + 1) * sourceSize;
    const int64_t lo = lo1 > lo2 ? lo1 : lo2;
    const int64_t hi = hi1 < hi2 ? hi1 : hi2;
    return hi > lo ? hi - lo : 0;
}

/* T[v] = floor(fl(fl(v * f) + 0.5)) for v = 0 .. maxSample, f clamped. */

inline std::vector<uint32_t>
ReferenceAlphaTable(
    double factor,
    uint32_t maxSample)
{
    double f = factor;
    if (f > 1.0) {
	f = 1.0;
    }
    if (!(f >= 0.0)) {
	f = 0.0;		/* Negative, or not a number. */
    }
    std::vector<uint32_t> table(maxSample + 1);
    for (uint32_t v = 0; v <= maxSample; v++) {
	/* Two operations, each rounded to double on its own. */
	volatile double product = (double) v * f;
	volatile double sum = product + 0.5;
	table[v] = (uint32_t) floor(sum);
    }
    return table;
}

/*
 * The upright target of w x h pixels, each of src.colours colour samples
 * and an alpha sample (always, alpha last): the area rule on src turned
 * upright by orientation. Empty for w or h below 1.
 */

inline AreaSamples
ReferenceArea(
    const AreaSamples &src,
    int w, int h,
    double alphaFactor,
    PixgridBlend blend,
    int orientation)
{
    AreaSamples out;
    out.colours = src.colours;
    out.alpha = true;
    out.maxSample = src.maxSample;
    if (w <= 0 || h <= 0) {
	return out;
    }
    out.width = w;
    out.height = h;
    const int ws = src.width, hs = src.height;
    const bool turned = orientation >= 5;
    const int W = turned ? hs : ws;
    const int H = turned ? ws : hs;
    const uint64_t D = (uint64_t) W * (uint64_t) H;
    const std::vector<uint32_t> T = ReferenceAlphaTable(alphaFactor, src.maxSample);

    /* For each target column and row, the source positions it overlaps. */
    struct Weight {
	int i;
	uint64_t length;
    };
    auto weights = [](int sourceSize, int targetSize) {
	std::vector<std::vector<Weight>> lists((size_t) targetSize);
	for (int t = 0; t < targetSize; t++) {
	    for (int i = 0; i < sourceSize; i++) {
		const int64_t length = ReferenceOverlap(i, t, sourceSize, targetSize);
		if (length > 0) {
		    lists[(size_t) t].push_back({i, (uint64_t) length});
		}
	    }
	}
	return lists;
    };
    const std::vector<std::vector<Weight>> wx = weights(W, w);
    const std::vector<std::vector<Weight>> wy = weights(H, h);

    const int channels = src.colours + 1;
    out.samples.assign((size_t) w * (size_t) h * (size_t) channels, 0);
    for (int ty = 0; ty < h; ty++) {
	for (int tx = 0; tx < w; tx++) {
	    uint64_t A = 0;
	    uint64_t straight[3] = {0, 0, 0};
	    uint64_t weighted[3] = {0, 0, 0};
	    for (const Weight &row : wy[(size_t) ty]) {
		for (const Weight &col : wx[(size_t) tx]) {
		    const uint64_t k = col.length * row.length;
		    int sx, sy;
		    ReferenceStoredPixel(orientation, ws, hs, col.i, row.i, &sx, &sy);
		    const uint64_t a = src.alpha ? src.At(sx, sy, src.colours) : src.maxSample;
		    A += k * a;
		    for (int c = 0; c < src.colours; c++) {
			const uint64_t value = src.At(sx, sy, c);
			straight[c] += k * value;
			weighted[c] += k * a * value;
		    }
		}
	    }
	    uint32_t *px = &out.samples[((size_t) ty * (size_t) w + (size_t) tx)
		    * (size_t) channels];
	    for (int c = 0; c < src.colours; c++) {
		if (blend == PIXGRID_BLEND_WEIGHTED && A > 0) {
		    px[c] = (uint32_t) ((2 * weighted[c] + A) / (2 * A));
		} else {
		    px[c] = (uint32_t) ((2 * straight[c] + D) / (2 * D));
		}
	    }
	    const uint64_t alpha0 = (2 * A + D) / (2 * D);
	    px[src.colours] = T[(size_t) alpha0];
	}
    }
    return out;
}

/*
 * The samples of a photo block: R, G, B and A through its offsets, alpha
 * 255 for three-byte pixels (whose alpha offset is never read).
 */

inline AreaSamples
ReferenceBlockSamples(
    const Tk_PhotoImageBlock *blockPtr)
{
    AreaSamples image;
    image.width = blockPtr->width;
    image.height = blockPtr->height;
    image.colours = 3;
    image.alpha = true;
    image.maxSample = 255;
    image.samples.reserve((size_t) image.width * (size_t) image.height * 4);
    for (int y = 0; y < blockPtr->height; y++) {
	for (int x = 0; x < blockPtr->width; x++) {
	    const unsigned char *p = blockPtr->pixelPtr + (size_t) y * (size_t) blockPtr->pitch
		    + (size_t) x * (size_t) blockPtr->pixelSize;
	    for (int k = 0; k < 4; k++) {
		image.samples.push_back(k == 3 && blockPtr->pixelSize != 4
			? 255u : p[blockPtr->offset[k]]);
	    }
	}
    }
    return image;
}

/*
 * The area rule on photo blocks: fills the w x h pixels of the target
 * block (four-byte pixels, any offsets and pitch; padding left as it is)
 * from the source block. Nothing is written for w or h below 1.
 */

inline void
ReferenceAreaResample(
    const Tk_PhotoImageBlock *srcPtr,
    int w, int h,
    double alphaFactor,
    PixgridBlend blend,
    int orientation,
    Tk_PhotoImageBlock *dstPtr)
{
    if (w <= 0 || h <= 0) {
	return;
    }
    const AreaSamples result = ReferenceArea(ReferenceBlockSamples(srcPtr), w, h,
	    alphaFactor, blend, orientation);
    for (int y = 0; y < h; y++) {
	for (int x = 0; x < w; x++) {
	    unsigned char *p = dstPtr->pixelPtr + (size_t) y * (size_t) dstPtr->pitch
		    + (size_t) x * (size_t) dstPtr->pixelSize;
	    for (int k = 0; k < 4; k++) {
		p[dstPtr->offset[k]] = (unsigned char) result.At(x, y, k);
	    }
	}
    }
}

#endif /* PIXGRID_REFERENCE_AREA_H */
