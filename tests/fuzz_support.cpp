/*
 * fuzz_support.cpp --
 *
 *	Source pixels for the fuzz targets, generated from a few input bytes
 *	so that a short input can describe a large image, and the plain
 *	references of both rules that the resampler is held to. Built
 *	without coverage and without sanitizers: neither is under test.
 */

#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "reference_area.h"
#include "reference_resample.h"

namespace {

/* splitmix64: fast, and a fixed function of the seed. */

inline uint64_t
NextRandom(
    uint64_t *statePtr)
{
    uint64_t z = (*statePtr += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void
FillRandom(
    unsigned char *p,
    size_t n,
    uint64_t *statePtr)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
	const uint64_t r = NextRandom(statePtr);
	memcpy(p + i, &r, 8);
    }
    if (i < n) {
	const uint64_t r = NextRandom(statePtr);
	memcpy(p + i, &r, n - i);
    }
}

/* Repeats the first n bytes of p over all of its size bytes. */

void
RepeatPrefix(
    unsigned char *p,
    size_t n,
    size_t size)
{
    while (n < size) {
	const size_t copy = n < size - n ? n : size - n;
	memcpy(p + n, p, copy);
	n += copy;
    }
}

/*
 * The first size bytes of a row in cells of cellBytes bytes, alternately
 * pixels of colours c0 and c1 (ps bytes each), starting with c1 when odd.
 */

void
CellRow(
    unsigned char *row,
    size_t size,
    size_t ps,
    size_t cellBytes,
    bool odd,
    const unsigned char *c0,
    const unsigned char *c1)
{
    size_t n = 0;
    for (int c = 0; c < 2 && n < size; c++) {
	const unsigned char *colour = (c == 0) != odd ? c0 : c1;
	const size_t start = n;
	const size_t end = size - n < cellBytes ? size : n + cellBytes;
	const size_t first = end - n < ps ? end - n : ps;
	memcpy(row + n, colour, first);
	RepeatPrefix(row + start, first, end - start);
	n = end;
    }
    RepeatPrefix(row, n, size);
}

/*
 * Ramps: channel k of pixel (x, y) is (x * ax[k] + y * ay[k]) / 256, on
 * byte positions of the pixel; smooth and clamped, or with a multiplier
 * above 1 a saw-tooth that wraps from 255 to 0.
 */

void
GradientRows(
    const Tk_PhotoImageBlock *blockPtr,
    size_t nBytes,
    int param)
{
    const int ps = blockPtr->pixelSize;
    const long long sx = (255LL * 256) / (blockPtr->width > 1 ? blockPtr->width - 1 : 1);
    const long long sy = (255LL * 256) / (blockPtr->height > 1 ? blockPtr->height - 1 : 1);
    const long long m = 1 + ((param >> 1) & 7);
    const bool wrap = m > 1;
    long long ax[4] = {sx * m, 0, sx * m / 2, (param & 1) ? -sx * m : 0};
    long long ay[4] = {0, sy * m, sy * m / 2, (param & 1) ? 0 : -sy * m};
    const long long a0[4] = {0, 0, 0, 255 * 256};

    for (int y = 0; y < blockPtr->height; y++) {
	unsigned char *row = blockPtr->pixelPtr + (size_t) y * (size_t) blockPtr->pitch;
	const size_t left = nBytes - (size_t) y * (size_t) blockPtr->pitch;
	const int rowBytes = left < (size_t) blockPtr->pitch ? (int) left : blockPtr->pitch;
	long long acc[4];
	for (int k = 0; k < 4; k++) {
	    acc[k] = a0[k] + (long long) y * ay[k];
	}
	int b = 0;
	for (; b + ps <= rowBytes; b += ps) {
	    for (int k = 0; k < ps; k++) {
		const long long v = acc[k] >> 8;
		row[b + k] = (unsigned char) (wrap ? v & 255 : v < 0 ? 0 : v > 255 ? 255 : v);
		acc[k] += ax[k];
	    }
	}
	for (int k = 0; b < rowBytes; k++, b++) {
	    row[b] = (unsigned char) (acc[k] >> 8);
	}
    }
}

/* Adds to each byte a random amount in [-noise, noise], clamped. */

void
AddNoise(
    unsigned char *p,
    size_t n,
    int noise,			/* 1 .. 255 */
    uint64_t *statePtr)
{
    const int span = 2 * noise + 1;
    for (size_t i = 0; i < n; i += 8) {
	const uint64_t r = NextRandom(statePtr);
	const size_t m = n - i < 8 ? n - i : 8;
	for (size_t k = 0; k < m; k++) {
	    const int delta = (int) ((((r >> (8 * k)) & 255) * (uint64_t) span) >> 8) - noise;
	    const int v = p[i + k] + delta;
	    p[i + k] = (unsigned char) (v < 0 ? 0 : v > 255 ? 255 : v);
	}
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * FuzzFillSource --
 *
 *	Fills the nBytes of a source block with the pattern, then lays the
 *	input's own pixel bytes over its start, so that an input long enough
 *	to hold every byte decides every byte.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes blockPtr->pixelPtr[0 .. nBytes-1], padding included; the same
 *	input always gives the same bytes.
 *
 *----------------------------------------------------------------------
 */

void
FuzzFillSource(
    Tk_PhotoImageBlock *blockPtr,	/* Layout; its storage is filled. */
    size_t nBytes,			/* Bytes the block spans. */
    const FuzzPattern *patternPtr)	/* What to fill it with. */
{
    unsigned char *p = blockPtr->pixelPtr;
    uint64_t state = ((uint64_t) patternPtr->seed << 8) ^ (uint64_t) patternPtr->kind;
    unsigned char c0[4], c1[4];
    for (int k = 0; k < 4; k++) {
	c0[k] = (unsigned char) (patternPtr->seed >> (8 * k));
	c1[k] = (unsigned char) ~c0[k];
    }
    const size_t pitch = (size_t) blockPtr->pitch;
    const size_t ps = (size_t) blockPtr->pixelSize;

    switch (patternPtr->kind) {
    case FUZZ_FLAT:
	/* The row padding takes the other colour. */
	CellRow(p, pitch < nBytes ? pitch : nBytes, ps, (size_t) blockPtr->width * ps,
		false, c0, c1);
	RepeatPrefix(p, pitch < nBytes ? pitch : nBytes, nBytes);
	break;
    case FUZZ_CHECKER: {
	const int shift = patternPtr->param % 13;
	const size_t rowBytes = pitch < nBytes ? pitch : nBytes;
	std::vector<unsigned char> even(rowBytes), odd(rowBytes);
	CellRow(even.data(), rowBytes, ps, ps << shift, false, c0, c1);
	CellRow(odd.data(), rowBytes, ps, ps << shift, true, c0, c1);
	for (size_t y = 0, at = 0; at < nBytes; y++, at += pitch) {
	    const bool isOdd = (y >> shift) & 1;
	    memcpy(p + at, (isOdd ? odd : even).data(), nBytes - at < pitch ? nBytes - at : pitch);
	}
	break;
    }
    case FUZZ_GRADIENT:
	GradientRows(blockPtr, nBytes, patternPtr->param);
	break;
    case FUZZ_NOISE:
	FillRandom(p, nBytes, &state);
	break;
    case FUZZ_EXTREMES:
	FillRandom(p, nBytes, &state);
	for (size_t i = 0; i < nBytes; i++) {
	    p[i] = (p[i] & 1) ? 255 : 0;
	}
	break;
    case FUZZ_WHITE:
	memset(p, 255, nBytes);
	break;
    case FUZZ_REPEAT:
	if (patternPtr->nBytes == 0) {
	    FillRandom(p, nBytes, &state);
	} else {
	    const size_t n = patternPtr->nBytes < nBytes ? patternPtr->nBytes : nBytes;
	    memcpy(p, patternPtr->bytes, n);
	    RepeatPrefix(p, n, nBytes);
	}
	break;
    case FUZZ_PATTERN_COUNT:
	break;
    }
    if (patternPtr->noise > 0 && patternPtr->kind != FUZZ_NOISE) {
	AddNoise(p, nBytes, patternPtr->noise, &state);
    }
    if (patternPtr->kind != FUZZ_REPEAT && patternPtr->nBytes > 0) {
	memcpy(p, patternPtr->bytes,
		patternPtr->nBytes < nBytes ? patternPtr->nBytes : nBytes);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * FuzzReferenceResample --
 *
 *	The plain reference, compiled here so that it runs at full speed.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills every target pixel, as ReferenceResample does.
 *
 *----------------------------------------------------------------------
 */

void
FuzzReferenceResample(
    const Tk_PhotoImageBlock *srcPtr,	/* Pixels to read. */
    int w, int h,			/* Target size. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *dstPtr)		/* Layout and storage to fill. */
{
    ReferenceResample(srcPtr, w, h, alphaFactor, dstPtr);
}

/*
 *----------------------------------------------------------------------
 *
 * FuzzReferenceArea --
 *
 *	The plain reference of the area rule, compiled here so that it runs
 *	at full speed.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills every target pixel, as ReferenceAreaResample does.
 *
 *----------------------------------------------------------------------
 */

void
FuzzReferenceArea(
    const Tk_PhotoImageBlock *srcPtr,	/* Pixels to read, stored. */
    int w, int h,			/* Upright target size. */
    double alphaFactor,			/* Scales the mean alpha. */
    PixgridBlend blend,			/* How colour is averaged. */
    int orientation,			/* EXIF orientation of the source. */
    Tk_PhotoImageBlock *dstPtr)		/* Layout and storage to fill. */
{
    ReferenceAreaResample(srcPtr, w, h, alphaFactor, blend, orientation, dstPtr);
}

/*
 *----------------------------------------------------------------------
 *
 * FuzzReferenceAreaSamples --
 *
 *	The plain reference of the area rule on samples of 8 or 16 bits, as
 *	the stream takes them.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes w * h pixels of colours + 1 samples (alpha last) at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
FuzzReferenceAreaSamples(
    const uint32_t *samplesPtr,		/* sw * sh pixels, row by row. */
    int sw, int sh,			/* Stored source size. */
    int colours,			/* 1 or 3. */
    int hasAlpha,			/* Each source pixel ends in alpha. */
    int bits,				/* 8 or 16. */
    int w, int h,			/* Upright target size. */
    double alphaFactor,
    PixgridBlend blend,
    int orientation,
    uint32_t *outPtr)			/* Receives the target. */
{
    AreaSamples src;
    src.width = sw;
    src.height = sh;
    src.colours = colours;
    src.alpha = hasAlpha != 0;
    src.maxSample = bits == 16 ? 65535u : 255u;
    src.samples.assign(samplesPtr, samplesPtr + (size_t) sw * (size_t) sh
	    * (size_t) src.Channels());
    const AreaSamples out = ReferenceArea(src, w, h, alphaFactor, blend, orientation);
    memcpy(outPtr, out.samples.data(), out.samples.size() * sizeof(uint32_t));
}
