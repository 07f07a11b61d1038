/*
 * exact_divide.h --
 *
 *	Exact truncated division of a channel sum by a sample count without a
 *	divide instruction per pixel.
 *
 *	A channel sum n never exceeds 255 * count. For count <= 1024 the sum
 *	is below 2^18, and multiplying it in single precision by the reciprocal
 *	r = fl((1 + 2^-20) / count) gives n/count * (1 + e) with
 *	2^-21 < e < 2^-19: never below the true quotient, so an exact
 *	quotient is never truncated down, and above it by less than
 *	255 * 2^-19 < 1/1024 <= 1/count, the least distance from an inexact
 *	quotient up to the next integer. The truncated product is therefore
 *	floor(n / count), the value of the double division of the rule. The
 *	tests check this for every count and every possible sum.
 */

#ifndef PIXGRID_EXACT_DIVIDE_H
#define PIXGRID_EXACT_DIVIDE_H

#include <stdint.h>

enum {
    PIXGRID_MAX_RECIPROCAL_COUNT = 1024	/* Largest count the reciprocal serves. */
};

static inline float
Pixgrid_Reciprocal(
    int count)			/* 1 .. PIXGRID_MAX_RECIPROCAL_COUNT */
{
    return (float) ((1.0 + 1.0 / 1048576.0) / (double) count);
}

static inline uint32_t
Pixgrid_DivideByReciprocal(
    uint32_t sum,		/* At most 255 * count. */
    float reciprocal)		/* Pixgrid_Reciprocal(count) */
{
    return (uint32_t) ((float) sum * reciprocal);
}

#endif /* PIXGRID_EXACT_DIVIDE_H */
