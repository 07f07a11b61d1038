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

/*
 * Larger counts divide in single precision while the count is at most
 * 65536. The sum n <= 255 * 65536 < 2^24 and the count are exact floats,
 * and the division is correctly rounded. If n / count is an integer it is
 * exact. Otherwise n / count = k + r / count with 1 <= r < count, which
 * lies at least 1/count >= 2^-16 below k + 1; the quotient is below 256,
 * where floats are 2^-16 apart or closer, so rounding to nearest moves it
 * by at most 2^-17 and cannot reach k + 1, nor fall below the float k.
 * The truncated float quotient is therefore floor(n / count). The tests
 * check the sums k * count - 1 and k * count for every count up to the
 * bound.
 */

enum {
    PIXGRID_MAX_RECIPROCAL_COUNT = 1024,	/* Largest count the reciprocal serves. */
    PIXGRID_MAX_FLOAT_COUNT = 65536	/* Largest count divided in floats. */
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

static inline uint32_t
Pixgrid_DivideFloat(
    uint32_t sum,		/* At most 255 * count. */
    float count)		/* At most PIXGRID_MAX_FLOAT_COUNT. */
{
    return (uint32_t) ((float) sum / count);
}

#endif /* PIXGRID_EXACT_DIVIDE_H */
