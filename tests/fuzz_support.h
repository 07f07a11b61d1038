/*
 * fuzz_support.h --
 *
 *	The parts of the fuzz targets that are not under test: the plain
 *	references of both rules and the generator of source pixels. They are built without
 *	the fuzzer's coverage and without sanitizers, so that an execution
 *	spends its time in the resampler, which has both.
 */

#ifndef PIXGRID_FUZZ_SUPPORT_H
#define PIXGRID_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <tk.h>

#include "area_stream.h"

/* What fills a source whose input is too short to hold its pixels. */

enum FuzzPatternKind {
    FUZZ_FLAT,			/* One colour from the seed. */
    FUZZ_GRADIENT,		/* Ramps along x and y, per channel. */
    FUZZ_NOISE,			/* Every byte random. */
    FUZZ_CHECKER,		/* Two colours in square cells. */
    FUZZ_EXTREMES,		/* Every byte 0 or 255 at random. */
    FUZZ_WHITE,			/* Every byte 255: the largest sums. */
    FUZZ_REPEAT,		/* The input's pixel bytes, repeated. */
    FUZZ_PATTERN_COUNT
};

typedef struct FuzzPattern {
    FuzzPatternKind kind;
    int param;			/* Cell size, ramp slopes: 0..255. */
    int noise;			/* Added to each byte, +-noise, clamped. */
    uint32_t seed;
    const uint8_t *bytes;	/* The input's pixel bytes: they overwrite */
    size_t nBytes;		/* the start of the source, or repeat. */
} FuzzPattern;

void	FuzzFillSource(Tk_PhotoImageBlock *blockPtr, size_t nBytes,
	    const FuzzPattern *patternPtr);
void	FuzzReferenceResample(const Tk_PhotoImageBlock *srcPtr, int w, int h,
	    double alphaFactor, Tk_PhotoImageBlock *dstPtr);
void	FuzzReferenceArea(const Tk_PhotoImageBlock *srcPtr, int w, int h,
	    double alphaFactor, PixgridBlend blend, int orientation,
	    Tk_PhotoImageBlock *dstPtr);
void	FuzzReferenceAreaSamples(const uint32_t *samplesPtr, int sw, int sh,
	    int colours, int hasAlpha, int bits, int w, int h, double alphaFactor,
	    PixgridBlend blend, int orientation, uint32_t *outPtr);

#endif /* PIXGRID_FUZZ_SUPPORT_H */
