/*
 * area_axis.h --
 *
 *	The area weights along one axis. Source position i covers
 *	[i * t, (i + 1) * t) and target position j covers [j * s, (j + 1) * s)
 *	of a line s * t long (s source, t target positions); the weight of i
 *	in j is the length of their overlap. Dividing both lengths by
 *	gcd(s, t) divides every weight by it and changes no result of the
 *	rule (each is a ratio of sums of weights), so the axis works with the
 *	reduced lengths, which keeps the sums small.
 *
 *	A target position's sources are a run [lo, lo + n): the first and the
 *	last only partly covered, those between wholly, with the weight of a
 *	whole source position. Internal to the area rule.
 */

#ifndef PIXGRID_AREA_AXIS_H
#define PIXGRID_AREA_AXIS_H

#include <stdint.h>

/* The sources of one target position. */

typedef struct PixgridAreaSpan {
    int lo;			/* First source position. */
    int n;			/* Source positions, >= 1. */
    uint32_t first;		/* Weight of lo. */
    uint32_t last;		/* Weight of lo + n - 1 when n >= 2. */
} PixgridAreaSpan;

/* An axis: the reduced lengths. */

typedef struct PixgridAreaAxis {
    int sourceSize;
    int targetSize;
    uint64_t sourceLength;	/* Of a source position: t / gcd. */
    uint64_t targetLength;	/* Of a target position: s / gcd. */
} PixgridAreaAxis;

static inline uint64_t
Pixgrid_Gcd(
    uint64_t a,
    uint64_t b)
{
    while (b != 0) {
	const uint64_t r = a % b;
	a = b;
	b = r;
    }
    return a;
}

static inline PixgridAreaAxis
Pixgrid_AreaAxisOf(
    int sourceSize,		/* > 0 */
    int targetSize)		/* > 0 */
{
    PixgridAreaAxis axis;
    const uint64_t g = Pixgrid_Gcd((uint64_t) sourceSize, (uint64_t) targetSize);
    axis.sourceSize = sourceSize;
    axis.targetSize = targetSize;
    axis.sourceLength = (uint64_t) targetSize / g;
    axis.targetLength = (uint64_t) sourceSize / g;
    return axis;
}

/*
 * The span of target position j: lo = floor(j * S / s'), the end
 * ceil((j + 1) * S / s') with S the target length and s' the source
 * length; products stay below 2^62 for sizes below 2^31.
 */

static inline PixgridAreaSpan
Pixgrid_AreaSpanOf(
    const PixgridAreaAxis *axisPtr,
    int j)			/* 0 .. targetSize - 1 */
{
    const uint64_t s = axisPtr->sourceLength, t = axisPtr->targetLength;
    const uint64_t start = (uint64_t) j * t, end = start + t;
    PixgridAreaSpan span;
    const uint64_t lo = start / s;
    const uint64_t hi = (end + s - 1) / s;
    span.lo = (int) lo;
    span.n = (int) (hi - lo);
    if (span.n == 1) {
	span.first = (uint32_t) t;
	span.last = (uint32_t) t;
    } else {
	span.first = (uint32_t) ((lo + 1) * s - start);
	span.last = (uint32_t) (end - (hi - 1) * s);
    }
    return span;
}

/* The weight of the k-th source (0 .. n - 1) of a span. */

static inline uint64_t
Pixgrid_AreaWeight(
    const PixgridAreaAxis *axisPtr,
    const PixgridAreaSpan *spanPtr,
    int k)
{
    if (k == 0) {
	return spanPtr->first;
    }
    return k == spanPtr->n - 1 ? spanPtr->last : axisPtr->sourceLength;
}

#endif /* PIXGRID_AREA_AXIS_H */
