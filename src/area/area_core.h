/*
 * area_core.h --
 *
 *	The area rule over one strip of target columns, fed source rows in
 *	order. Each source row is first reduced along x into per-target-column
 *	sums (the horizontal pass, while the row is in the cache); the rows of
 *	a target row are then added with their y weights. At most one target
 *	row is open across source rows (the one that the current source row
 *	does not finish), so the state is two rows of sums. Finished rows go
 *	to an emit callback in the stored orientation.
 *
 *	Sums, per target pixel, with k the area weight of a source pixel:
 *	  weighted, source with alpha:  sum k*a*c per colour, sum k*a,
 *	                                sum k*c per colour;
 *	  straight, source with alpha:  sum k*c per colour, sum k*a;
 *	  source without alpha:         sum k*c per colour.
 *	All are exact 64-bit integers (area_stream.h bounds the sizes).
 *	Internal to the area rule.
 */

#ifndef PIXGRID_AREA_CORE_H
#define PIXGRID_AREA_CORE_H

#include <stddef.h>
#include <stdint.h>

#include "area_axis.h"
#include "area_stream.h"

enum {
    PIXGRID_AREA_MAX_SUMS = 7		/* Sums of one target pixel. */
};

/*
 * Where the channels of a pixel are, in samples: stride from pixel to
 * pixel, offsets of the colours (1 or 3) and of alpha (when hasAlpha).
 */

typedef struct PixgridAreaLayout {
    int stride;
    int colours;
    int hasAlpha;
    int offset[4];
} PixgridAreaLayout;

/* Receives a finished stored target row: the strip's nx pixels, packed in
 * the output layout. */

typedef void (PixgridAreaEmit)(void *clientData, int y, const void *rowPtr);

typedef struct PixgridAreaCore {
    PixgridAreaAxis x, y;
    int nx;				/* The strip's target columns. */
    const PixgridAreaSpan *spans;	/* Their spans, nx of them. */
    PixgridAreaLayout in;		/* Source pixels. */
    PixgridAreaLayout out;		/* Output pixels, packed. */
    int weighted;			/* Colour weighted by alpha. */
    int nSums;
    int bits;				/* 8 or 16. */
    const void *alphaTable;		/* T[v], 2^bits entries. */
    uint64_t *hrow;			/* nx * nSums: the row reduced. */
    uint64_t *open;			/* nx * nSums: the open target row. */
    void *outRow;			/* nx output pixels. */
    int nextRow;			/* First target row not emitted. */
    int nextSource;			/* Source rows pushed so far. */
    int lastSpanRow;			/* Row of the copy in outRow, or -1. */
    PixgridAreaEmit *emit;
    void *clientData;
} PixgridAreaCore;

/* The sums a layout needs per target pixel. */

static inline int
Pixgrid_AreaSumsOf(
    const PixgridAreaLayout *inPtr,
    int weighted)
{
    if (!inPtr->hasAlpha) {
	return inPtr->colours;
    }
    return weighted ? 2 * inPtr->colours + 1 : inPtr->colours + 1;
}

/* Bytes of the strip's row state: the two rows of sums and the output row. */

static inline size_t
Pixgrid_AreaCoreBytes(
    int nx,
    int nSums,
    int outBytesPerPixel)
{
    return 2 * (size_t) nx * (size_t) nSums * sizeof(uint64_t)
	    + (size_t) nx * (size_t) outBytesPerPixel;
}

double	Pixgrid_AreaClampFactor(double alphaFactor);
void	Pixgrid_AreaAlphaTable(double alphaFactor, int bits, void *tablePtr);
void	Pixgrid_AreaPushRow(PixgridAreaCore *corePtr, const void *rowPtr);

#endif /* PIXGRID_AREA_CORE_H */
