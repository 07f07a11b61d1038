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

#include <tk.h>

#include "area_axis.h"
#include "box_rule.h"

/*
 * Whether a block is in Tk's own layout, the one the fast paths of both
 * rules serve: four-byte pixels, red, green, blue and alpha at offsets 0,
 * 1, 2 and 3, any pitch.
 */

static inline bool
Pixgrid_IsTkLayout(
    const Tk_PhotoImageBlock *blockPtr)
{
    return blockPtr->pixelSize == 4 && blockPtr->offset[0] == 0
	    && blockPtr->offset[1] == 1 && blockPtr->offset[2] == 2
	    && blockPtr->offset[3] == 3;
}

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
 * A fade of the medium-box path (fade_table.cpp): for every count, lanes
 * 0 to 2 hold the colour reciprocal of exact_divide.h and lane 3 the
 * alpha multiplier R, so that one product in single precision gives all
 * four channels; alpha is trunc(fl(a * R)), a the alpha sum, saturated to
 * 255. Where `checked` is 0 every count of the call has an R that gives
 * the rule's byte for every sum it can have. Otherwise some R is only
 * fl(factor / count), and a product within PIXGRID_FADE_MARGIN of an
 * integer is divided as the rule reads: the rule's quotient lies within
 * 2^-44 of the real a * factor / count (below 256, two roundings), and
 * the product within 2^-15 of it (R and the product each rounded to 24
 * bits). So when fl(v + m) and fl(v - m), m = 2^-13, truncate alike, v
 * lies at least m - 2^-17 (their own rounding) from the integers on
 * either side, more than 2^-15 + 2^-44, and the rule's quotient
 * truncates to the same integer.
 */

enum {
    PIXGRID_FADE_COUNTS = 258		/* Counts 0 .. 257. */
};

#define PIXGRID_FADE_MARGIN (1.0f / 8192.0f)

typedef struct PixgridFadeTable {
    float lanes[PIXGRID_FADE_COUNTS][4];
    int checked;			/* Some R is not exact for every sum. */
} PixgridFadeTable;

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
    const PixgridFadeTable *fadePtr;	/* Medium boxes, a scaled alpha: the
					 * call's multipliers, or NULL to
					 * divide alpha per pixel. */
} PixgridRowJob;

enum {
    PIXGRID_DIVIDE_RECIPROCAL,		/* Counts up to 1024. */
    PIXGRID_DIVIDE_FLOAT,		/* Counts up to 65536. */
    PIXGRID_DIVIDE_DOUBLE		/* Any count. */
};

/*
 * The two-tap path of the area rule, where no target pixel is more than
 * one unit longer than a source pixel on either axis, so that each lies
 * in at most two source pixels per axis. Each target column of a strip
 * has taps: source pixel lo with weight w0 and lo + 1 with weight w1 (0
 * when the column lies in one source pixel; lo + 1 then need not exist),
 * w0 + w1 being the area of the axis. Entries from n up to n rounded up
 * to 8 repeat the last column, so that kernels may work eight columns at
 * a time; index is lo less the lo of the first column of its eight, at
 * most 14 (a target column is at most twice as long as a source one).
 */

enum {
    PIXGRID_AREA_TAP_COLUMNS = 384,	/* Target columns of a strip, at most;
					 * wide, for a strip reads and writes
					 * a part of each row, which the
					 * caches' prefetch follows worse than
					 * whole rows. */
    PIXGRID_AREA_TAP_AREA = 128,	/* The largest area the path serves. */
    PIXGRID_AREA_TAP_BYTE_AREA = 128,	/* Axis areas below this have weights
					 * that fit a signed byte. */
    PIXGRID_AREA_TAP_SMALL_ALPHA = 8191	/* The largest alpha sum whose colours
					 * a two-tap finish divides by one
					 * reciprocal alone
					 * (area_taps_avx2.cpp). */
};

typedef struct PixgridAreaTaps {
    int n;				/* Target columns. */
    int area;				/* w0 + w1: the axis's target length. */
    int32_t lo[PIXGRID_AREA_TAP_COLUMNS];
    int32_t index[PIXGRID_AREA_TAP_COLUMNS];
    uint32_t pairs[PIXGRID_AREA_TAP_COLUMNS];	/* w0 | w1 << 16 */
    uint8_t bytePairs[PIXGRID_AREA_TAP_COLUMNS][8];	/* (w0, w1) four times,
					 * one pair per channel, where the area
					 * is below PIXGRID_AREA_TAP_BYTE_AREA
					 * (else unset), in the words' order:
					 * entry Pixgrid_AreaTapWord(j, 0) / 4
					 * is column j's. */
} PixgridAreaTaps;

/*
 * A source row reduced along x for the columns of a strip, one plane of
 * sums per quantity: alpha, alpha times each colour, each colour. Every
 * sum is an integer of at most 128 * 255 * 255 < 2^24, exact in a float.
 * A group of eight columns of the kind PIXGRID_TAP_OPAQUE has every
 * alpha sum 255 times its column's weights (opaque pixels only), and its
 * plain planes filled beside the premultiplied ones, so that a finish may
 * take its weighted colour as the straight one; a kind of 0 tells
 * nothing.
 */

enum {
    PIXGRID_TAP_ALPHA,			/* sum w a */
    PIXGRID_TAP_PRE,			/* sum w a c, three planes */
    PIXGRID_TAP_PLAIN = PIXGRID_TAP_PRE + 3,	/* sum w c, three planes */
    PIXGRID_TAP_PLANES = PIXGRID_TAP_PLAIN + 3
};

enum {
    PIXGRID_TAP_OPAQUE = 1
};

/*
 * A reduced row may also hold its plain and alpha sums as 16-bit words,
 * each below 255 * 128: per group of eight columns 32 words, the columns
 * in the order 0, 1, 4, 5, 2, 3, 6, 7 (the order of two registers of
 * 16-bit lanes whose bytes pack to eight pixels in place), each column's
 * R, G, B, A. A group of the kind PIXGRID_TAP_OPAQUE in a row with words
 * may hold them alone.
 */

inline int
Pixgrid_AreaTapWord(
    int j,				/* Target column of the strip. */
    int c)				/* Channel: 0 .. 3, A being 3. */
{
    static const unsigned char SLOT[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    return 32 * (j / 8) + 4 * SLOT[j % 8] + c;
}

/*
 * floor(x / d) for 1 <= d <= 128 and 0 <= x < 2^15 as (x * magic) >> 16
 * >> shift, or x >> shift alone where d is a power of two. With l the
 * bit length of d (d not a power of two, so 2^(l-1) < d < 2^l), magic =
 * ceil(2^(15+l) / d) < 2^16 exceeds 2^(15+l) / d by e / d with e < d,
 * and x * magic / 2^(15+l) = x / d + x e / (d 2^(15+l)), where the added
 * term is below (d - 1) / (d 2^l) < 1/d: too little to pass the next
 * integer from x / d, which lies at least 1/d below it.
 */

typedef struct PixgridWordDivisor {
    uint16_t magic;
    int shift;
    int shiftOnly;
} PixgridWordDivisor;

inline PixgridWordDivisor
Pixgrid_WordDivisor(
    uint32_t d)				/* 1 .. 128 */
{
    PixgridWordDivisor divisor;
    const int l = 32 - __builtin_clz(d);
    divisor.shiftOnly = (d & (d - 1)) == 0;
    divisor.shift = l - 1;
    divisor.magic = (uint16_t) (divisor.shiftOnly ? 0u : ((1u << (15 + l)) + d - 1) / d);
    return divisor;
}

/*
 * floor(x / d) for 0 <= x <= xMax < 2^32 as (x * magic) >> shift, magic
 * = ceil(2^shift / d) < 2^32 for the largest such shift (>= 32 for d >=
 * 2). As above, x * magic / 2^shift = x / d + x e / (d 2^shift) with e =
 * magic d - 2^shift; where xMax e < 2^shift the added term is below 1/d,
 * short of the next integer. Every quantity fits 64 bits: 2^shift <=
 * (2^32 - 1) d, magic d < 2^shift + d, and xMax e < 2^32 d.
 */

typedef struct PixgridLongDivisor {
    uint32_t magic;
    int shift;
} PixgridLongDivisor;

inline bool
Pixgrid_LongDivisorOf(
    uint64_t d,				/* 2 .. 2^32 - 1 */
    uint64_t xMax,			/* Below 2^32. */
    PixgridLongDivisor *divisorPtr)
{
    const int shift = 63 - __builtin_clzll(0xFFFFFFFFull * d);
    const uint64_t power = 1ull << shift;
    const uint64_t magic = (power + d - 1) / d;
    divisorPtr->magic = (uint32_t) magic;
    divisorPtr->shift = shift;
    return xMax * (magic * d - power) < power;
}

typedef struct PixgridAreaTapRow {
    int hasPlain;			/* The plain planes are filled; else
					 * only in each group of eight columns
					 * with an alpha sum of 0 or of the
					 * kind PIXGRID_TAP_OPAQUE. */
    unsigned char kinds[PIXGRID_AREA_TAP_COLUMNS / 8];	/* Per eight columns;
					 * a group of the kind
					 * PIXGRID_TAP_OPAQUE may hold its
					 * plain planes alone (the
					 * premultiplied ones are 255 times
					 * those). */
    float planes[PIXGRID_TAP_PLANES][PIXGRID_AREA_TAP_COLUMNS];
    int hasWords;			/* words are filled (see above). */
    int opaque;				/* Weighted, with words, and every group
					 * of the kind PIXGRID_TAP_OPAQUE: the
					 * words alone serve the row. */
    uint16_t words[4 * PIXGRID_AREA_TAP_COLUMNS];
} PixgridAreaTapRow;

/*
 * A target row of the two-tap path from one or two reduced rows: each sum
 * w0 * row0 + w1 * row1 (w0 * row0 alone when row1 is NULL), then finished
 * as by Pixgrid_AreaFinishPixel with this area (the weights of a pixel
 * summed). When weighted and an alpha sum is 0, its rows have plain sums
 * in its group of eight columns.
 */

typedef struct PixgridAreaTapFinish {
    const PixgridAreaTapRow *row0, *row1;
    float w0, w1;
    int n;				/* Target columns. */
    int area;				/* 1 .. PIXGRID_AREA_TAP_AREA */
    int weighted;
    const unsigned char *alphaTable;
    int alphaIdentity;			/* alphaTable[v] == v for every v. */
} PixgridAreaTapFinish;

/*
 * The two-tap path past PIXGRID_AREA_TAP_AREA (its wide rows): a source
 * row reduced for the taps into 32-bit planes, each sum w0 v0 + w1 v1 at
 * most x.targetLength * 255 * 255, below 2^31 for x target lengths up to
 * PIXGRID_AREA_TAP_WIDE_LENGTH; a target row from one or two such rows
 * summed in double precision, which holds them exactly (every sum is at
 * most 65025 D < 2^46 for the D < 2^30 of a photo). The planes are those
 * of PixgridAreaTapRow; groups are of sixteen columns.
 */

enum {
    PIXGRID_AREA_TAP_WIDE_LENGTH = 33025,	/* 33025 * 65025 < 2^31 */
    PIXGRID_AREA_TAP_WIDE_GROUP = 16
};

/*
 * What a weighted wide row holds in a group: PIXGRID_TAP_WIDE_PLAIN, its
 * plain planes (where some alpha sum is 0, at least); PIXGRID_TAP_OPAQUE,
 * every alpha sum 255 times its column's weights, and only the alpha and
 * plain planes (the premultiplied sums are 255 times the plain ones). A
 * straight row holds the alpha and plain planes throughout.
 */

enum {
    PIXGRID_TAP_WIDE_PLAIN = 2
};

typedef struct PixgridAreaTapWideRow {
    unsigned char kinds[PIXGRID_AREA_TAP_COLUMNS / PIXGRID_AREA_TAP_WIDE_GROUP];
    int32_t planes[PIXGRID_TAP_PLANES][PIXGRID_AREA_TAP_COLUMNS];
} PixgridAreaTapWideRow;

/* A target row from wide rows: each sum w0 * row0 + w1 * row1 (w0 * row0
 * alone when row1 is NULL), finished as by Pixgrid_AreaFinishPixel with
 * this area. */

typedef struct PixgridAreaTapWideFinish {
    const PixgridAreaTapWideRow *row0, *row1;
    uint32_t w0, w1;
    int n;				/* Target columns. */
    uint32_t area;			/* D, below 2^30. */
    int weighted;
    const unsigned char *alphaTable;
    int alphaIdentity;			/* alphaTable[v] == v for every v. */
} PixgridAreaTapWideFinish;

/*
 * A span of at most three source columns as the weights of lo, lo + 1
 * and lo + 2, 0 past its last column: 16 bytes, so that a kernel takes
 * two in one load.
 */

typedef struct PixgridAreaTriple {
    uint32_t w[3];
    int32_t lo;
} PixgridAreaTriple;

/* Whether every span of an axis has at most three columns: a span starts
 * at most sourceLength - 1 units into its first column, so with
 * targetLength <= 2 sourceLength + 1 it ends within the third. */

inline bool
Pixgrid_AreaSpansAreTriples(
    const PixgridAreaAxis *axisPtr)
{
    return axisPtr->targetLength <= 2 * axisPtr->sourceLength + 1;
}

inline PixgridAreaTriple
Pixgrid_AreaTripleOf(
    const PixgridAreaSpan *spanPtr,	/* n <= 3 */
    uint32_t whole)			/* Weight of a wholly covered column. */
{
    PixgridAreaTriple t;
    t.lo = spanPtr->lo;
    t.w[0] = spanPtr->first;
    t.w[1] = spanPtr->n == 3 ? whole : spanPtr->n == 2 ? spanPtr->last : 0;
    t.w[2] = spanPtr->n == 3 ? spanPtr->last : 0;
    return t;
}

/*
 * A span of at most four source columns as the weights of lo .. lo + 3,
 * 0 past its last column: the triples' form for shrinks by up to 3,
 * whose spans have three or four columns.
 */

typedef struct PixgridAreaQuad {
    uint32_t w[4];
    int32_t lo;
} PixgridAreaQuad;

/* Whether every span of an axis has at most four columns (as above). */

inline bool
Pixgrid_AreaSpansAreQuads(
    const PixgridAreaAxis *axisPtr)
{
    return axisPtr->targetLength <= 3 * axisPtr->sourceLength + 1;
}

inline PixgridAreaQuad
Pixgrid_AreaQuadOf(
    const PixgridAreaSpan *spanPtr,	/* n <= 4 */
    uint32_t whole)			/* Weight of a wholly covered column. */
{
    PixgridAreaQuad q;
    q.lo = spanPtr->lo;
    for (int i = 0; i < 4; i++) {
	q.w[i] = i >= spanPtr->n ? 0 : i == 0 ? spanPtr->first
		: i == spanPtr->n - 1 ? spanPtr->last : whole;
    }
    return q;
}

/*
 * The words form of the plain column sums, where the y target length is
 * at most PIXGRID_AREA_WORD_LENGTH: each column's four sums in 16 bits
 * (at most 255 * 128 = 32640), half the width of the 32-bit form, taken
 * with the spans' triples, whose weights are then below 2^15, in
 * multiply-adds of signed words.
 */

enum {
    PIXGRID_AREA_WORD_LENGTH = 128,
    PIXGRID_AREA_WORD_WEIGHT = 32767
};

/*
 * The words' planes' window (areaPlainWordFinishPlanes): the words of a
 * plane that a step of sixteen target pixels reads from its first span's
 * first column, which holds the columns of sixteen triples.
 */

enum {
    PIXGRID_AREA_WORD_PLANE_WINDOW = 64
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

    /*
     * The area rule: a source row of four-byte pixels reduced along x,
     * for n target columns of the given spans (interior weight `whole`),
     * into eight 32-bit sums per column (PIXGRID_AREA_LANES); weighted
     * fills all eight, straight only the last four. weights is NULL or,
     * when whole <= PIXGRID_AREA_LARGE_WEIGHT, the weights of the first
     * four pixels of each span (0 past its end), which a kernel may use.
     */

    void (*areaReduceRow)(const unsigned char *rowPtr, int rowPixels,
	    const PixgridAreaSpan *spans, const uint16_t *weights, int n,
	    uint32_t whole, int weighted, uint32_t *sums);

    /* A finished target row of the area rule from its sums (PixgridAreaFinish). */

    void (*areaFinishRow)(const struct PixgridAreaFinish *finishPtr, unsigned char *outPtr);

    /*
     * The area rule's other order, for rows of a target row first: the
     * eight sums of m source columns over nRows rows, pitch apart, the
     * first row times wFirst, the last times wLast (when nRows >= 2) and
     * those between times wWhole; then each of n target columns from
     * those sums, in double precision (the spans' first columns counted
     * from the sums' first).
     */

    void (*areaSumColumns)(const unsigned char *firstPtr, long pitch, int nRows,
	    uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m, uint32_t *sums);
    void (*areaSpanColumns)(const uint32_t *sums, const PixgridAreaSpan *spans, int n,
	    int firstColumn, uint32_t whole, double *outPtr);

    /* n target pixels of an exact halving from two source rows; the
     * table is skipped where alphaIdentity says it is the identity. A
     * kernel may prefetch the same columns of the two rows from aheadPtr
     * (a later target row's, or NULL). */

    void (*areaHalveRow)(const unsigned char *rowPtr, long pitch, int n, int weighted,
	    const unsigned char *alphaTable, int alphaIdentity,
	    const unsigned char *aheadPtr, unsigned char *outPtr);

    /*
     * The two-tap path: a source row of rowPixels pixels reduced for the
     * taps (the alpha plane, the premultiplied ones when weighted, and the
     * plain ones when straight or, at least, in each group of eight
     * columns where an alpha sum is 0; the kinds of the groups, which may
     * be 0); and a target row finished from such rows. The wide forms
     * likewise, for areas past PIXGRID_AREA_TAP_AREA.
     */

    void (*areaTapRow)(const unsigned char *rowPtr, int rowPixels,
	    const PixgridAreaTaps *tapsPtr, int weighted, PixgridAreaTapRow *rowOutPtr);
    void (*areaTapFinish)(const PixgridAreaTapFinish *finishPtr, unsigned char *outPtr);
    void (*areaTapWideRow)(const unsigned char *rowPtr, int rowPixels,
	    const PixgridAreaTaps *tapsPtr, int weighted, PixgridAreaTapWideRow *rowOutPtr);
    void (*areaTapWideFinish)(const PixgridAreaTapWideFinish *finishPtr,
	    unsigned char *outPtr);

    /*
     * n pixels of four bytes copied, their alpha through the table, which
     * is T[v] = floor(fl(fl(v * factor) + 0.5)) of factor in [0, 1]: a
     * kernel may compute T in double precision instead of looking it up.
     */

    void (*areaFadeRow)(const unsigned char *rowPtr, int n, double factor,
	    const unsigned char *alphaTable, unsigned char *outPtr);

    /*
     * n target pixels of a row enlarged kx times, four bytes each: target
     * pixel j is source pixel (phase + j) / kx, where phase (< kx) counts
     * the repeats of source pixel 0 made before. Reads no source pixel
     * past the last it repeats.
     */

    void (*areaRepeatRow)(const unsigned char *rowPtr, int phase, int n, int kx,
	    unsigned char *outPtr);

    /*
     * The columns path's weighted form, NULL where a set has none: the
     * premultiplied sums (PIXGRID_AREA_PRE_LANES) of m source columns over
     * nRows rows as areaSumColumns adds them (row weights of at most
     * 32767); n target columns from those, as areaSpanColumns (where
     * innerSum, the sums of the columns between a span's first and last
     * add up below 2^31, which a kernel may use; triples, where given,
     * are the spans' (PixgridAreaTriple), the sums then going on for two
     * columns past theirs, and every pixel's below 2^32); and n
     * finished pixels, where every alpha sum is above 0: else the result
     * is 0 and the pixels are the eight-lane form's to make.
     */

    void (*areaSumPremultiplied)(const unsigned char *firstPtr, long pitch, int nRows,
	    uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m, uint32_t *sums);
    void (*areaSpanPremultiplied)(const uint32_t *sums, const PixgridAreaSpan *spans, int n,
	    int firstColumn, uint32_t whole, int innerSum, const PixgridAreaTriple *triples,
	    double *outPtr);
    int (*areaFinishPremultiplied)(const double *sums, int n, double area,
	    const unsigned char *alphaTable, int alphaIdentity, unsigned char *outPtr);

    /*
     * The weighted form's span and finish in one, from the spans' triples
     * (the sums going on for two columns past theirs) where 511 * 255 D is
     * below 2^31, NULL where a set has none: n finished pixels, and 1, or
     * 0 where some alpha sum is 0, whose pixels the caller then makes
     * from the plain sums.
     */

    int (*areaTripleFinishPremultiplied)(const uint32_t *sums, int firstColumn,
	    const PixgridAreaTriple *triples, int n, uint32_t area,
	    const unsigned char *alphaTable, int alphaIdentity, unsigned char *outPtr);

    /*
     * The same from the spans' quads (the sums going on for three columns
     * past theirs, each below 2^31) where 255 D is below 2^30, NULL where
     * a set has none.
     */

    int (*areaQuadFinishPremultiplied)(const uint32_t *sums, int firstColumn,
	    const PixgridAreaQuad *quads, int n, uint32_t area,
	    const unsigned char *alphaTable, int alphaIdentity, unsigned char *outPtr);

    /*
     * The plain form of the columns order, for straight colour and for
     * opaque blocks under either blend: four sums a column (r, g, b, a)
     * instead of eight. areaPlainSumColumns is areaSumColumns with those
     * four lanes alone (each below 2^24), and tells whether every alpha
     * byte it read was 255 (PIXGRID_ALPHAS_OPAQUE) or 0
     * (PIXGRID_ALPHAS_CLEAR); areaPlainSpanFinish makes a finished target
     * row from such sums (PixgridAreaPlainRow).
     */

    int (*areaPlainSumColumns)(const unsigned char *firstPtr, long pitch, int nRows,
	    uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m, uint32_t *sums);
    void (*areaPlainSpanFinish)(const struct PixgridAreaPlainRow *rowPtr,
	    unsigned char *outPtr);

    /*
     * The plain form's words (PIXGRID_AREA_WORD_LENGTH), NULL where a set
     * has none: areaPlainSumWords is areaPlainSumColumns in 16-bit lanes,
     * over nRows >= 2 rows whose weights add up to at most
     * PIXGRID_AREA_WORD_LENGTH; areaPlainWordFinish is
     * areaPlainSpanFinish from those words and the row's triples.
     */

    int (*areaPlainSumWords)(const unsigned char *firstPtr, long pitch, int nRows,
	    uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m, uint16_t *words);
    void (*areaPlainWordFinish)(const struct PixgridAreaPlainRow *rowPtr,
	    unsigned char *outPtr);

    /*
     * The weighted form's sums in planes, NULL where a set has none:
     * areaSumPremultipliedPlanes is areaSumPremultiplied with each lane
     * in its own plane (a*r, a*g, a*b, a: column i of lane c at
     * planes[c * stride + i]); areaTripleFinishPlanes is
     * areaTripleFinishPremultiplied from such planes, each readable for
     * PIXGRID_AREA_PLANE_WINDOW columns from every span's first, and
     * fast where the spans serve (Pixgrid_AreaPlanesServe).
     */

    void (*areaSumPremultipliedPlanes)(const unsigned char *firstPtr, long pitch, int nRows,
	    uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m, int stride,
	    uint32_t *planes);
    int (*areaTripleFinishPlanes)(const uint32_t *planes, int stride, int firstColumn,
	    const struct PixgridAreaTriplePlanes *spans, int n, uint32_t area,
	    const unsigned char *alphaTable, int alphaIdentity, unsigned char *outPtr);

    /*
     * The two-tap path's target row from the two source rows it lies in,
     * without reduced rows, NULL where a set has none: areaTapFinish's row
     * from the taps and the rows' weights w0 and w1 (its row0 and row1
     * unused), where the area is at most PIXGRID_AREA_TAP_AREA and the
     * axis's area (tapsPtr->area) below PIXGRID_AREA_TAP_BYTE_AREA.
     */

    void (*areaTapDirectRow)(const unsigned char *row0Ptr, const unsigned char *row1Ptr,
	    int rowPixels, const PixgridAreaTaps *tapsPtr, const PixgridAreaTapFinish *finishPtr,
	    unsigned char *outPtr);

    /*
     * The plain form's words in planes, NULL where a set has none:
     * areaPlainSumWordPlanes is areaPlainSumWords with each lane in its
     * own plane (lane c of column i at planes[c * stride + i]);
     * areaPlainWordFinishPlanes is areaPlainWordFinish from such planes
     * (rowPtr->words), each readable for PIXGRID_AREA_WORD_PLANE_WINDOW
     * words from every span's first column, and the row's triples in
     * planes (PixgridAreaTriplePlanes).
     */

    int (*areaPlainSumWordPlanes)(const unsigned char *firstPtr, long pitch, int nRows,
	    uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m, int stride,
	    uint16_t *planes);
    void (*areaPlainWordFinishPlanes)(const struct PixgridAreaPlainRow *rowPtr, int stride,
	    const struct PixgridAreaTriplePlanes *spans, unsigned char *outPtr);

} PixgridKernels;

/*
 * Spans' triples as planes, for areaTripleFinishPlanes: span j's weights
 * w[0][j] .. w[2][j] and first column lo[j], each plane readable for
 * sixteen spans from any of its n (of any value past them).
 */

typedef struct PixgridAreaTriplePlanes {
    const uint32_t *w[3];
    const int32_t *lo;
} PixgridAreaTriplePlanes;

/*
 * The planes' window: the columns that one step of sixteen target pixels
 * reads, and how far past the first span's first column the sixteenth
 * span may start (its three columns within the window).
 */

enum {
    PIXGRID_AREA_PLANE_WINDOW = 32,
    PIXGRID_AREA_PLANE_REACH = PIXGRID_AREA_PLANE_WINDOW - 3
};

/*
 * Whether every sixteen successive spans of an axis of triples start
 * within PIXGRID_AREA_PLANE_REACH columns: span j starts in column
 * floor(j T / S) (T, S the target and source lengths), so span j + 15
 * at most floor(15 T / S) + 1 columns past span j's, which is at most
 * the reach where 15 T < 29 S.
 */

inline bool
Pixgrid_AreaPlanesServe(
    const PixgridAreaAxis *axisPtr)
{
    static_assert(PIXGRID_AREA_PLANE_REACH == 29, "the bound below is the reach's");
    return 15 * axisPtr->targetLength < 29 * axisPtr->sourceLength;
}

/*
 * A target row of the plain form from column sums of four lanes
 * (PIXGRID_AREA_PLAIN_LANES a column, each below 2^24): each target
 * column's sums over its span, first and last column times their weights
 * and those between times `whole`, then every lane, alpha's included,
 * floor((2 s + D) / (2 D)), alpha through the table: the straight values
 * of Pixgrid_AreaFinishPixel, which are the weighted ones too where every
 * alpha is 255 (A = 255 D, and (2 * 255 S + 255 D) / (2 * 255 D) is
 * (2 S + D) / (2 D)).
 */

enum {
    PIXGRID_AREA_PLAIN_LANES = 4
};

/* What the plain sums tell of the alpha bytes they read: all 255, where
 * weighted colour is the straight one, or all 0, where it is too. */

enum {
    PIXGRID_ALPHAS_OPAQUE = 1,
    PIXGRID_ALPHAS_CLEAR = 2
};

/*
 * Whether the vector kernels' plain column sums hold a target row's rows:
 * their multiply-adds take signed 16-bit lanes, so row weights up to
 * 32767 and 16-bit sums of at most 128 rows between (255 * 128 = 32640);
 * rows of one weight add up in 16 bits unsigned, 257 of them at most
 * (255 * 257 = 65535). Beyond these the portable kernel serves.
 */

inline bool
Pixgrid_AreaPlainVectorsHold(
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast)
{
    const bool even = nRows == 1 || (wFirst == wWhole && wLast == wWhole);
    return even ? nRows <= 257
	    : wFirst <= 32767 && wWhole <= 32767 && wLast <= 32767 && nRows - 2 <= 128;
}

typedef struct PixgridAreaPlainRow {
    const uint32_t *sums;		/* Column sums from firstColumn on. */
    const PixgridAreaSpan *spans;	/* The target columns' spans. */
    const PixgridAreaTriple *triples;	/* The same spans as triples, where
					 * each has at most three columns, or
					 * NULL. The sums then go on for two
					 * columns past the spans' (of any
					 * value: their weights are 0). */
    const PixgridAreaQuad *quads;	/* Likewise of at most four columns,
					 * where triples is NULL, or NULL;
					 * the sums go on for three columns
					 * past. */
    const uint16_t *words;		/* The sums as words, from firstColumn
					 * to three columns past the spans',
					 * for areaPlainWordFinish alone,
					 * with triples. */
    int n;				/* Target columns, <= 768 source columns
					 * a span. */
    int firstColumn;			/* Source column of sums[0]. */
    uint32_t whole;			/* Weight of a wholly covered column. */
    double area;			/* D, below 2^30. */
    const unsigned char *alphaTable;
    int alphaIdentity;			/* alphaTable[v] == v for every v. */
} PixgridAreaPlainRow;

/*
 * The sums of one target column of the area rule, each over the span's
 * pixels times their weights: sum a*r, sum a*g, sum a*b, 0, then sum r,
 * sum g, sum b, sum a. The fast path holds them in 32 bits, which needs
 * the reduced source length times 2 * 255 * 255 below 2^32.
 */

enum {
    PIXGRID_AREA_LANES = 8,
    PIXGRID_AREA_RAW = 4,		/* First of the plain sums. */
    PIXGRID_AREA_SMALL_WEIGHT = 128,	/* 255 * 128 fits a signed 16 bits. */
    PIXGRID_AREA_LARGE_WEIGHT = 32767,	/* The largest signed 16 bits. */
    PIXGRID_AREA_PRE_LANES = 4,		/* a*r, a*g, a*b, a: areaSumPremultiplied. */
    PIXGRID_AREA_PRE_MAX_ROWS = 102,	/* Rows it adds at most: a shrink by
					 * 100 along y, as the plain sums. */
    PIXGRID_AREA_PRE_MAX_WEIGHT = 32767	/* Its largest row weight. */
};

/*
 * How a target row of the area rule is finished: the sums of a pixel are
 * wFirst * first + wLast * current + inner (inner only when withInner;
 * wFirst * current alone when single; inner alone when current is NULL),
 * each lane below 2^53; then
 * rounded half up, colour divided by the alpha sum (weighted, where it is
 * not 0) or by area, alpha by area and put through the alpha table.
 */

typedef struct PixgridAreaFinish {
    const uint32_t *first, *current;	/* PIXGRID_AREA_LANES per pixel. */
    const double *inner;
    int n;				/* Pixels. */
    int single, withInner;
    double wFirst, wLast;
    double area;			/* D, below 2^30. */
    int weighted;
    const unsigned char *alphaTable;
    int alphaIdentity;			/* alphaTable[v] == v for every v. */
} PixgridAreaFinish;

/* One pixel of a finished row, the portable form of areaFinishRow. */

static inline void
Pixgrid_AreaFinishPixel(
    const PixgridAreaFinish *f,
    int j,
    unsigned char *o)
{
    /*
     * Each row's pixel is found only where the row exists: the column path
     * has no first or current row (NULL), and an offset from a null
     * pointer is undefined even when nothing is read through it.
     */
    const size_t at = (size_t) j * PIXGRID_AREA_LANES;
    double sum[PIXGRID_AREA_LANES];
    for (size_t q = 0; q < PIXGRID_AREA_LANES; q++) {
	if (f->current == NULL) {
	    sum[q] = f->inner[at + q];
	} else if (f->single) {
	    sum[q] = f->wFirst * (double) f->current[at + q];
	} else {
	    sum[q] = f->wFirst * (double) f->first[at + q]
		    + f->wLast * (double) f->current[at + q];
	    if (f->withInner) {
		sum[q] += f->inner[at + q];
	    }
	}
    }
    const double d = f->area, twiceD = 2.0 * d;
    const double a = sum[PIXGRID_AREA_RAW + 3];
    if (f->weighted && a > 0.0) {
	const double twiceA = 2.0 * a;
	for (int k = 0; k < 3; k++) {
	    o[k] = (unsigned char) (int) ((2.0 * sum[k] + a) / twiceA);
	}
    } else {
	for (int k = 0; k < 3; k++) {
	    o[k] = (unsigned char) (int) ((2.0 * sum[PIXGRID_AREA_RAW + k] + d) / twiceD);
	}
    }
    o[3] = f->alphaTable[(int) ((2.0 * a + d) / twiceD)];
}

/* A pixel's eight values, for the portable kernels. */

static inline void
Pixgrid_AreaPixelValues(
    const unsigned char *p,
    uint32_t v[PIXGRID_AREA_LANES])
{
    const uint32_t a = p[3];
    for (int c = 0; c < 3; c++) {
	v[c] = a * p[c];
	v[PIXGRID_AREA_RAW + c] = p[c];
    }
    v[3] = 0;
    v[PIXGRID_AREA_RAW + 3] = a;
}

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

/*
 * Whether a target of four-byte pixels is large enough to be written past
 * the caches (streamRow): more than one core's share of the last-level
 * cache on common CPUs, so it would only flush it.
 */

static inline bool
Pixgrid_StreamsTarget(
    int width,
    int height)
{
    return (double) width * (double) height * 4.0 > 16.0 * 1024 * 1024;
}

/*
 * Asks for the rows of the next target row that a target row of nRows
 * rows from p does not read, as the columns path's sums take them: two
 * rows below its last on and, where it has three or four, the next one
 * or two, for the next row has about as many. The strips come to them
 * before the hardware's prefetch does: beside the first of them alone,
 * 4000 x 3000 -> 2300 x 1700 took 0.88 of the time, and 4000 x 4000 ->
 * 1333 x 1333 and 8000 x 8000 -> 2666 x 2666 0.75 to 0.82; rows further
 * on, or more of them, did no better. Rows of more than four have time
 * to come: callers ask only for rows of up to four (asking at ten rows a
 * target row took 400 x 300 to 1.03 of the time). They test that bound
 * themselves: with the test in here, GCC 12 dropped the prefetches of
 * the loop below from the premultiplied sums (-O3), which then took 1.3
 * times as long for 1333 x 1333.
 */

static inline void
Pixgrid_PrefetchNextRows(
    const unsigned char *p,		/* The row group's first row. */
    long pitch,
    int nRows)				/* 1 .. 4 */
{
    __builtin_prefetch(p + (nRows + 1) * pitch);
    for (int k = 2; k < nRows; k++) {
	__builtin_prefetch(p + (nRows + k) * pitch);
    }
}

/* The weight of row r of nRows, rows past them (padding) 0. */

static inline uint32_t
Pixgrid_RowWeight(
    int r,
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast)
{
    return r == 0 ? wFirst : r == nRows - 1 ? wLast : r < nRows ? wWhole : 0;
}

/*
 * The rows of the premultiplied sums as their vector kernels take them,
 * two at a time: per pair the weights (w, w') as w | w' << 16, the bias
 * 32768 times the sum of the weights modulo 2^32 (each row's products go
 * in flipped by 32768), and whether every row has one weight (even).
 */

typedef struct PixgridPremultipliedRows {
    uint32_t pairs[PIXGRID_AREA_PRE_MAX_ROWS / 2];
    int nPairs;
    uint32_t bias;
    int even;
} PixgridPremultipliedRows;

static inline void
Pixgrid_PremultipliedRowsOf(
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    PixgridPremultipliedRows *rowsPtr)
{
    const uint32_t total = nRows == 1 ? wFirst
	    : wFirst + wLast + (uint32_t) (nRows - 2) * wWhole;
    rowsPtr->bias = total << 15;
    rowsPtr->nPairs = (nRows + 1) / 2;
    for (int k = 0; k < rowsPtr->nPairs; k++) {
	rowsPtr->pairs[k] = Pixgrid_RowWeight(2 * k, nRows, wFirst, wWhole, wLast)
		| Pixgrid_RowWeight(2 * k + 1, nRows, wFirst, wWhole, wLast) << 16;
    }
    rowsPtr->even = nRows == 1 || (wFirst == wWhole && wLast == wWhole);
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
 * Whether a fade's product v must be divided instead, by the margin of
 * PixgridFadeTable; truncation toward zero keeps v below the margin at 0.
 */

static inline bool
Pixgrid_FadeNearInteger(
    float v)
{
    return (int) (v + PIXGRID_FADE_MARGIN) != (int) (v - PIXGRID_FADE_MARGIN);
}

/* The alpha byte of a medium-box run from the call's fade table. */

static inline unsigned char
Pixgrid_FadeAlpha(
    const PixgridRowJob *jobPtr,
    uint32_t alphaSum,
    int count)
{
    const PixgridFadeTable *fadePtr = jobPtr->fadePtr;
    const float v = (float) alphaSum * fadePtr->lanes[count][3];
    if (fadePtr->checked && Pixgrid_FadeNearInteger(v)) {
	return Pixgrid_ScaledAlpha((double) alphaSum, (double) count, jobPtr->alphaFactor);
    }
    const int q = (int) v;
    return (unsigned char) (q < 255 ? q : 255);
}

/*
 * The sets. SSE2 is the x86-64 baseline; PIXGRID_PORTABLE builds use the
 * portable set, PIXGRID_NO_AVX2 builds never choose AVX2, nor
 * PIXGRID_NO_AVX512 builds AVX-512. The AVX-512 set is the AVX2 set with
 * a few kernels of its own.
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
extern const PixgridKernels pixgridAvx512Kernels;
#if defined(__SSE2__) && !defined(PIXGRID_PORTABLE)
#define PIXGRID_HAVE_SSE2 1
#if !defined(PIXGRID_NO_AVX2)
#define PIXGRID_HAVE_AVX2 1
#if !defined(PIXGRID_NO_AVX512)
#define PIXGRID_HAVE_AVX512 1
#endif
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

/* The area kernels of the portable set, which the SSE2 set shares (the
 * reduction needs byte shuffles that SSE2 lacks). */

void	Pixgrid_AreaFinishRowPortable(const PixgridAreaFinish *finishPtr,
	    unsigned char *outPtr);
void	Pixgrid_AreaHalveRowPortable(const unsigned char *rowPtr, long pitch, int n,
	    int weighted, const unsigned char *alphaTable, int alphaIdentity,
	    const unsigned char *aheadPtr, unsigned char *outPtr);
void	Pixgrid_AreaSumColumnsPortable(const unsigned char *firstPtr, long pitch,
	    int nRows, uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m,
	    uint32_t *sums);
void	Pixgrid_AreaSpanColumnsPortable(const uint32_t *sums,
	    const PixgridAreaSpan *spans, int n, int firstColumn, uint32_t whole,
	    double *outPtr);
void	Pixgrid_AreaReduceRowPortable(const unsigned char *rowPtr,
	    int rowPixels, const PixgridAreaSpan *spans, const uint16_t *weights, int n,
	    uint32_t whole, int weighted,
	    uint32_t *sums);

void	Pixgrid_AreaFadeRowPortable(const unsigned char *rowPtr, int n, double factor,
	    const unsigned char *alphaTable, unsigned char *outPtr);
void	Pixgrid_AreaRepeatRowPortable(const unsigned char *rowPtr, int phase, int n,
	    int kx, unsigned char *outPtr);
void	Pixgrid_AreaTapRowPortable(const unsigned char *rowPtr, int rowPixels,
	    const PixgridAreaTaps *tapsPtr, int weighted, PixgridAreaTapRow *rowOutPtr);
void	Pixgrid_AreaTapFinishPortable(const PixgridAreaTapFinish *finishPtr,
	    unsigned char *outPtr);
void	Pixgrid_AreaTapWideRowPortable(const unsigned char *rowPtr, int rowPixels,
	    const PixgridAreaTaps *tapsPtr, int weighted, PixgridAreaTapWideRow *rowOutPtr);
void	Pixgrid_AreaTapWideFinishPortable(const PixgridAreaTapWideFinish *finishPtr,
	    unsigned char *outPtr);

/* The plain form's kernels (area_plain_portable.cpp, area_plain_avx2.cpp). */

int	Pixgrid_AreaPlainSumColumnsPortable(const unsigned char *firstPtr, long pitch,
	    int nRows, uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m,
	    uint32_t *sums);
void	Pixgrid_AreaPlainSpanFinishPortable(const PixgridAreaPlainRow *rowPtr,
	    unsigned char *outPtr);
int	Pixgrid_AreaPlainSumColumnsAvx2(const unsigned char *firstPtr, long pitch,
	    int nRows, uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m,
	    uint32_t *sums);
void	Pixgrid_AreaPlainSpanFinishAvx2(const PixgridAreaPlainRow *rowPtr,
	    unsigned char *outPtr);
int	Pixgrid_AreaPlainSumWordsAvx2(const unsigned char *firstPtr, long pitch,
	    int nRows, uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m,
	    uint16_t *words);
void	Pixgrid_AreaPlainWordFinishAvx2(const PixgridAreaPlainRow *rowPtr,
	    unsigned char *outPtr);

/* The AVX2 area kernels, in files of their own (area_avx2.cpp,
 * area_taps_avx2.cpp). */

void	Pixgrid_AreaFadeRowAvx2(const unsigned char *rowPtr, int n, double factor,
	    const unsigned char *alphaTable, unsigned char *outPtr);
void	Pixgrid_AreaRepeatRowAvx2(const unsigned char *rowPtr, int phase, int n, int kx,
	    unsigned char *outPtr);
void	Pixgrid_AreaTapRowAvx2(const unsigned char *rowPtr, int rowPixels,
	    const PixgridAreaTaps *tapsPtr, int weighted, PixgridAreaTapRow *rowOutPtr);
void	Pixgrid_AreaTapFinishAvx2(const PixgridAreaTapFinish *finishPtr,
	    unsigned char *outPtr);
void	Pixgrid_AreaTapWideRowAvx2(const unsigned char *rowPtr, int rowPixels,
	    const PixgridAreaTaps *tapsPtr, int weighted, PixgridAreaTapWideRow *rowOutPtr);
void	Pixgrid_AreaTapWideFinishAvx2(const PixgridAreaTapWideFinish *finishPtr,
	    unsigned char *outPtr);

void	Pixgrid_AreaFinishRowAvx2(const PixgridAreaFinish *finishPtr,
	    unsigned char *outPtr);
void	Pixgrid_AreaHalveRowAvx2(const unsigned char *rowPtr, long pitch, int n,
	    int weighted, const unsigned char *alphaTable, int alphaIdentity,
	    const unsigned char *aheadPtr, unsigned char *outPtr);
void	Pixgrid_AreaSumColumnsAvx2(const unsigned char *firstPtr, long pitch,
	    int nRows, uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m,
	    uint32_t *sums);
void	Pixgrid_AreaSumPremultipliedAvx2(const unsigned char *firstPtr, long pitch,
	    int nRows, uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m,
	    uint32_t *sums);
void	Pixgrid_AreaSpanPremultipliedAvx2(const uint32_t *sums,
	    const PixgridAreaSpan *spans, int n, int firstColumn, uint32_t whole,
	    int innerSum, const PixgridAreaTriple *triples, double *outPtr);
int	Pixgrid_AreaFinishPremultipliedAvx2(const double *sums, int n, double area,
	    const unsigned char *alphaTable, int alphaIdentity, unsigned char *outPtr);
int	Pixgrid_AreaTripleFinishPremultipliedAvx2(const uint32_t *sums,
	    int firstColumn, const PixgridAreaTriple *triples, int n, uint32_t area,
	    const unsigned char *alphaTable, int alphaIdentity, unsigned char *outPtr);
int	Pixgrid_AreaQuadFinishPremultipliedAvx2(const uint32_t *sums,
	    int firstColumn, const PixgridAreaQuad *quads, int n, uint32_t area,
	    const unsigned char *alphaTable, int alphaIdentity, unsigned char *outPtr);
void	Pixgrid_AreaTapDirectRowAvx2(const unsigned char *row0Ptr,
	    const unsigned char *row1Ptr, int rowPixels, const PixgridAreaTaps *tapsPtr,
	    const PixgridAreaTapFinish *finishPtr, unsigned char *outPtr);
void	Pixgrid_AreaTapFinishColumnsAvx2(const PixgridAreaTapFinish *f, int j0, int n,
	    unsigned char *outPtr);
void	Pixgrid_AreaTapRowAvx512(const unsigned char *rowPtr, int rowPixels,
	    const PixgridAreaTaps *tapsPtr, int weighted, PixgridAreaTapRow *rowOutPtr);
void	Pixgrid_AreaTapFinishAvx512(const PixgridAreaTapFinish *f, unsigned char *outPtr);
void	Pixgrid_AreaTapWideRowAvx512(const unsigned char *rowPtr, int rowPixels,
	    const PixgridAreaTaps *tapsPtr, int weighted, PixgridAreaTapWideRow *rowOutPtr);
void	Pixgrid_AreaTapWideFinishAvx512(const PixgridAreaTapWideFinish *finishPtr,
	    unsigned char *outPtr);
void	Pixgrid_AreaSumPremultipliedAvx512(const unsigned char *firstPtr, long pitch,
	    int nRows, uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m,
	    uint32_t *sums);
int	Pixgrid_AreaTripleFinishPremultipliedAvx512(const uint32_t *sums,
	    int firstColumn, const PixgridAreaTriple *triples, int n, uint32_t area,
	    const unsigned char *alphaTable, int alphaIdentity, unsigned char *outPtr);
void	Pixgrid_AreaSumPremultipliedPlanesAvx512(const unsigned char *firstPtr,
	    long pitch, int nRows, uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
	    int m, int stride, uint32_t *planes);
void	Pixgrid_AreaTapDirectRowAvx512(const unsigned char *row0Ptr,
	    const unsigned char *row1Ptr, int rowPixels, const PixgridAreaTaps *tapsPtr,
	    const PixgridAreaTapFinish *finishPtr, unsigned char *outPtr);
int	Pixgrid_AreaTripleFinishPlanesAvx512(const uint32_t *planes, int stride,
	    int firstColumn, const PixgridAreaTriplePlanes *spans, int n, uint32_t area,
	    const unsigned char *alphaTable, int alphaIdentity, unsigned char *outPtr);
int	Pixgrid_AreaPlainSumColumnsAvx512(const unsigned char *firstPtr, long pitch,
	    int nRows, uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m,
	    uint32_t *sums);
int	Pixgrid_AreaPlainSumWordPlanesAvx512(const unsigned char *firstPtr, long pitch,
	    int nRows, uint32_t wFirst, uint32_t wWhole, uint32_t wLast, int m, int stride,
	    uint16_t *planes);
void	Pixgrid_AreaPlainWordFinishPlanesAvx512(const PixgridAreaPlainRow *rowPtr,
	    int stride, const PixgridAreaTriplePlanes *spans, unsigned char *outPtr);
int	Pixgrid_AreaQuadFinishPremultipliedAvx512(const uint32_t *sums,
	    int firstColumn, const PixgridAreaQuad *quads, int n, uint32_t area,
	    const unsigned char *alphaTable, int alphaIdentity, unsigned char *outPtr);
void	Pixgrid_AreaSpanColumnsAvx2(const uint32_t *sums,
	    const PixgridAreaSpan *spans, int n, int firstColumn, uint32_t whole,
	    double *outPtr);
void	Pixgrid_AreaReduceRowAvx2(const unsigned char *rowPtr,
	    int rowPixels, const PixgridAreaSpan *spans, const uint16_t *weights, int n,
	    uint32_t whole, int weighted,
	    uint32_t *sums);

/* The set for this CPU, chosen on the first call; safe from any thread. */

const PixgridKernels *	Pixgrid_Kernels(void);

#endif /* PIXGRID_KERNELS_H */
