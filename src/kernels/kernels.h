/*
 * kernels.h --
 *
 *	The inner loops of the fast paths, as one table of plain functions.
 *	Three sets fill it: portable C++ (kernels_portable.cpp), SSE2
 *	(kernels_sse2.cpp) and AVX2 (kernels_avx2.cpp, built for AVX2 and
 *	used only where the CPU and system run it). Pixgrid_Kernels chooses
 *	the set once per process. Every kernel works on four-byte pixels
 *	with red, green, blue and alpha at offsets 0, 1, 2 and 3. Internal to
 *	the resampler.
 */

#ifndef PIXGRID_KERNELS_H
#define PIXGRID_KERNELS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "box_rule.h"

/*
 * Filtered values of the small-box path. An interior sum
 * s = 2 * anchor + left + upper + upper-left is at most 5 * 255 = 1275;
 * its colour byte is floor(s / 5), and floor(s * 13108 / 2^16) equals it
 * for every such s: s * 13108 / 2^16 = s/5 + 4s / (5 * 2^16), the fraction
 * of s/5 is at most 4/5, and 4s / (5 * 2^16) < 0.016 < 1/5 cannot carry it
 * past the next integer. The tests check every s.
 */

enum {
    PIXGRID_DIVIDE_BY_FIVE = 13108,	/* Multiplier, then >> 16. */
    PIXGRID_MAX_FIVE_SUM = 5 * 255,
    PIXGRID_MAX_ALPHA_EXCEPTIONS = 4
};

/*
 * How a filtered sum becomes a byte, per channel: floor(s * multiplier[k]
 * / 2^(16 + shift)), then, for alpha, the listed sums get their delta
 * added. The colour multipliers are 13108 << shift. The alpha multiplier
 * is chosen so that this gives trunc(s * alphaFactor / 5) in double
 * precision for as many s as it can; the sums it misses are the
 * exceptions. When more than PIXGRID_MAX_ALPHA_EXCEPTIONS are missed,
 * `exact` is 0 and the caller mends alpha from alphaOfSum afterwards.
 */

typedef struct PixgridFiveDivisor {
    uint16_t multiplier[4];
    int shift;				/* 0 .. 2 */
    int nExceptions;
    uint16_t exceptionSum[PIXGRID_MAX_ALPHA_EXCEPTIONS];
    int16_t exceptionDelta[PIXGRID_MAX_ALPHA_EXCEPTIONS];
    int exact;
    unsigned char alphaOfSum[PIXGRID_MAX_FIVE_SUM + 1];	/* The rule's alpha
					 * of every interior sum. */
} PixgridFiveDivisor;

/*
 * Target pixels of the small-box path that take their values from the
 * filtered row, in groups of four or eight: pixel k of the group is
 * filtered pixel base + index[k].
 */

typedef struct PixgridGatherGroup {
    int32_t base;
    uint8_t index[8];
} PixgridGatherGroup;

/*
 * A run of target columns that share one box, and so one value: the
 * box's first in-image column relative to the strip's first source
 * column, its width, its anchor relative to the strip, and the target
 * columns it covers.
 */

typedef struct PixgridRun {
    int lo;
    int boxColumns;
    int anchor;
    int length;
} PixgridRun;

/*
 * One strip of one target row for the medium-box and prefix-sum paths:
 * the column sums of the row's box rows, the strip's runs, and how the
 * sums are divided.
 */

typedef struct PixgridRowJob {
    const void *sums;			/* 16-bit or 32-bit prefix sums, with
					 * four zero lanes before them. */
    const PixgridRun *runs;
    int nRuns;
    int nTargets;			/* Target columns of all runs. */
    int nRows;				/* Box rows, >= 1. */
    const unsigned char *anchorRowPtr;	/* The strip's first column in the
					 * source row of the anchors. */
    const float *reciprocals;		/* By box columns, counts <= 1024. */
    int divideMode;			/* PIXGRID_DIVIDE_*: prefix sums only. */
    PixgridAlphaMode alphaMode;
    double alphaFactor;
} PixgridRowJob;

enum {
    PIXGRID_DIVIDE_RECIPROCAL,		/* Counts up to 1024. */
    PIXGRID_DIVIDE_FLOAT,		/* Counts up to 65536. */
    PIXGRID_DIVIDE_DOUBLE		/* Any count. */
};

typedef struct PixgridKernels {
    const char *name;

    /*
     * Small boxes. filterRow filters n interior pixels (row > 0, column
     * > 0); halveRow the n pixels at every second column from column
     * 2x - 1 of the first, for a halved width; gather writes nGroups full
     * groups into each of `copies` rows, pitch bytes apart, and may read
     * up to 8 pixels past a group's base.
     */

    void (*filterRow)(const unsigned char *rowPtr, const unsigned char *abovePtr,
	    int n, const PixgridFiveDivisor *divPtr, unsigned char *outPtr);
    void (*halveRow)(const unsigned char *rowPtr, const unsigned char *abovePtr,
	    int n, const PixgridFiveDivisor *divPtr, unsigned char *outPtr);
    void (*gather)(const unsigned char *filteredPtr, const PixgridGatherGroup *groups,
	    int nGroups, int groupSize, unsigned char *outPtr, long pitch, int copies);

    /*
     * Medium boxes: nRows rows (<= 257) of nBytes, pitch apart, added into
     * 16-bit column sums and turned into inclusive prefix sums per channel,
     * which wrap modulo 2^16; then a strip row's runs from them, each box
     * the difference of two entries (exact, as no box sum passes 65535),
     * with four zero lanes before the first.
     */

    void (*sumRows16)(const unsigned char *firstPtr, long pitch, int nRows,
	    int nBytes, uint16_t *sums);
    void (*fillRuns16)(const PixgridRowJob *jobPtr, unsigned char *outPtr);

    /*
     * Large boxes: rows added into 32-bit sums turned into inclusive
     * prefix sums over the columns; then a strip row's runs from them.
     */

    void (*sumRowsPrefix)(const unsigned char *firstPtr, long pitch, int nRows,
	    int nBytes, uint32_t *sums);
    void (*fillRunsPrefix)(const PixgridRowJob *jobPtr, unsigned char *outPtr);

    /* A finished row copied past the caches; fence once after the last. */

    void (*streamRow)(unsigned char *outPtr, const unsigned char *rowPtr, size_t nBytes);
    void (*streamFence)(void);
} PixgridKernels;

/* One column of nRows source bytes added up. */

static inline uint32_t
Pixgrid_SumColumn(
    const unsigned char *p,		/* The byte in the first row. */
    long pitch,
    int nRows)
{
    uint32_t s = 0;
    for (int r = 0; r < nRows; r++, p += pitch) {
	s += *p;
    }
    return s;
}

/*
 * 16-bit column sums of four-byte pixels turned into inclusive prefix
 * sums per channel, modulo 2^16.
 */

static inline void
Pixgrid_PrefixPixels16(
    uint16_t *sums,
    int from,				/* First byte to turn, a multiple of 4. */
    int nBytes)				/* A multiple of 4. */
{
    for (int b = from > 4 ? from : 4; b < nBytes; b++) {
	sums[b] = (uint16_t) (sums[b] + sums[b - 4]);
    }
}

/* A run's value stored into its n target columns, one at a time. */

static inline void
Pixgrid_StoreRun(
    unsigned char *outPtr,
    int n,
    uint32_t value)
{
    for (int t = 0; t < n; t++) {
	memcpy(outPtr + 4 * t, &value, 4);
    }
}

/* The samples of a run's box, anchor included. */

static inline double
Pixgrid_RunCount(
    const PixgridRowJob *jobPtr,
    const PixgridRun *runPtr)
{
    return 1.0 + (double) jobPtr->nRows * (double) runPtr->boxColumns;
}

/*
 * The alpha byte of a pixel of the medium-box and prefix-sum paths in the
 * modes where it is not divided like a colour.
 */

static inline unsigned char
Pixgrid_RunAlpha(
    const PixgridRowJob *jobPtr,
    uint32_t alphaSum,
    double count)
{
    if (jobPtr->alphaMode == ALPHA_ZERO) {
	return 0;
    }
    return Pixgrid_ScaledAlpha((double) alphaSum, count, jobPtr->alphaFactor);
}

/*
 * The sets. SSE2 is the x86-64 baseline; PIXGRID_PORTABLE builds use the
 * portable set, PIXGRID_NO_AVX2 builds never choose AVX2.
 */

#ifdef __cplusplus
/*
 * Runs kernel K's instance for a divisor: the exceptions unrolled, so
 * that their vectors stay in registers, and the shift only where there is
 * one. K is a type of the kernel's own file (internal to it, so each
 * instruction set keeps its own instances), with a static template
 * member Run<E, SHIFTED> of the filterRow/halveRow signature.
 */

template <typename K>
static inline void
Pixgrid_RunFiveKernel(
    const unsigned char *rowPtr,
    const unsigned char *abovePtr,
    int n,
    const PixgridFiveDivisor *divPtr,
    unsigned char *outPtr)
{
    switch (divPtr->nExceptions) {
    case 0:
	if (divPtr->shift == 0) {
	    K::template Run<0, false>(rowPtr, abovePtr, n, divPtr, outPtr);
	} else {
	    K::template Run<0, true>(rowPtr, abovePtr, n, divPtr, outPtr);
	}
	break;
    case 1:
	K::template Run<1, true>(rowPtr, abovePtr, n, divPtr, outPtr);
	break;
    case 2:
	K::template Run<2, true>(rowPtr, abovePtr, n, divPtr, outPtr);
	break;
    case 3:
	K::template Run<3, true>(rowPtr, abovePtr, n, divPtr, outPtr);
	break;
    default:
	K::template Run<PIXGRID_MAX_ALPHA_EXCEPTIONS, true>(rowPtr, abovePtr, n, divPtr, outPtr);
	break;
    }
}
#endif

extern const PixgridKernels pixgridPortableKernels;
extern const PixgridKernels pixgridSse2Kernels;
extern const PixgridKernels pixgridAvx2Kernels;
#if defined(__SSE2__) && !defined(PIXGRID_PORTABLE)
#define PIXGRID_HAVE_SSE2 1
#if !defined(PIXGRID_NO_AVX2)
#define PIXGRID_HAVE_AVX2 1
#endif
#endif

/* The SSE2 kernels that the AVX2 set shares. */

void	Pixgrid_FillRuns16Sse2(const PixgridRowJob *jobPtr, unsigned char *outPtr);
void	Pixgrid_SumRowsPrefixSse2(const unsigned char *firstPtr, long pitch,
	    int nRows, int nBytes, uint32_t *sums);
void	Pixgrid_FillRunsPrefixSse2(const PixgridRowJob *jobPtr, unsigned char *outPtr);
void	Pixgrid_StreamRowSse2(unsigned char *outPtr, const unsigned char *rowPtr,
	    size_t nBytes);
void	Pixgrid_StreamFenceSse2(void);

/* The set for this CPU, chosen on the first call; safe from any thread. */

const PixgridKernels *	Pixgrid_Kernels(void);

#endif /* PIXGRID_KERNELS_H */
