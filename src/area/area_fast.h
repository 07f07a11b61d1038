/*
 * area_fast.h --
 *
 *	What the area rule's paths for photo blocks share: the job, fixed
 *	for one call, and the put of a finished stored row into the upright
 *	target. Internal to the area rule.
 */

#ifndef PIXGRID_AREA_FAST_H
#define PIXGRID_AREA_FAST_H

#include <tk.h>

#include "area_axis.h"
#include "kernels.h"
#include "orient.h"

/*
 * The fast path keeps a row's sums in 32 bits, below 2^31 so that they
 * convert as signed integers: a lane sums at most the reduced source
 * length times 255 * 255.
 */

enum {
    PIXGRID_AREA_MAX_REDUCED = 33025	/* 33025 * 65025 < 2^31 */
};

/*
 * Everything fixed for one call, and the band of stored target rows
 * [rowStart, rowEnd) that this run of a path fills (upright columns for
 * orientations 5 to 8). The bands of a call share all but the band and
 * the tile, which each has of its own.
 */

typedef struct PixgridAreaJob {
    const Tk_PhotoImageBlock *srcPtr;	/* Stored source. */
    Tk_PhotoImageBlock *dstPtr;		/* Upright target. */
    int orientation;
    int storedWidth, storedHeight;	/* The result before orientation. */
    int rowStart, rowEnd;		/* The band, within [0, storedHeight). */
    PixgridAreaAxis x, y;		/* Of the stored result. */
    double area;			/* D: the weights of a pixel, summed. */
    int weighted;
    const unsigned char *alphaTable;	/* T[v]. */
    double alphaFactor;			/* The f of the table, in [0, 1]. */
    int alphaIdentity;			/* T[v] == v for every v (factor 1). */
    int targetTkLayout;			/* Pixgrid_IsTkLayout(dstPtr). */
    const PixgridKernels *kernels;
    struct PixgridAreaTile *tilePtr;	/* Rows on their way, orientations 5-8. */
} PixgridAreaJob;

/*
 * Rows of an orientation that turns rows into columns are gathered in a
 * tile, TILE_ROWS at a time, so that each upright row gets a run of
 * pixels at once instead of one pixel a row apart: 16 rows make a run of
 * 64 bytes, a whole cache line, where 8 left each line to be written
 * twice (measured, halving at orientation 6 took half the time with 16).
 */

enum {
    PIXGRID_AREA_TILE_ROWS = 16,
    PIXGRID_AREA_TILE_COLUMNS = 256
};

typedef struct PixgridAreaTile {
    int nRows;				/* Rows held, 0 when empty. */
    int x0, y0, n;			/* Their first column and row, width. */
    unsigned char *runsPtr;		/* Where column x0 goes when the tile
					 * fills in Tk's layout, or NULL. */
    unsigned char pixels[PIXGRID_AREA_TILE_ROWS][4 * PIXGRID_AREA_TILE_COLUMNS];
} PixgridAreaTile;

void	Pixgrid_AreaPutRow(const PixgridAreaJob *jobPtr, int x0, int y,
	    const unsigned char *pixels, int n);
unsigned char *	Pixgrid_AreaTileRow(const PixgridAreaJob *jobPtr, int x0, int y, int n);
void	Pixgrid_AreaTileRowDone(const PixgridAreaJob *jobPtr);
unsigned char *	Pixgrid_AreaDirectRow(const PixgridAreaJob *jobPtr, int x0, int y);
unsigned char *	Pixgrid_AreaRowPlace(const PixgridAreaJob *jobPtr, int x0, int y, int n,
		    unsigned char *scratch);
void	Pixgrid_AreaRowMade(const PixgridAreaJob *jobPtr, int x0, int y, int n,
	    const unsigned char *madePtr, const unsigned char *scratch);
void	Pixgrid_AreaFlushRows(const PixgridAreaJob *jobPtr);

/* Requires a source in Tk's layout and x.targetLength at most
 * PIXGRID_AREA_MAX_REDUCED. */

void	Pixgrid_AreaFastResample(const PixgridAreaJob *jobPtr);

/*
 * Requires a source in Tk's layout, a shrink along y (every target row
 * two or more source rows), y.targetLength at most PIXGRID_AREA_MAX_REDUCED
 * and no target column of more than PIXGRID_AREA_COLUMN_STRIP sources.
 */

enum {
    PIXGRID_AREA_COLUMN_STRIP = 768
};

void	Pixgrid_AreaColumnsResample(const PixgridAreaJob *jobPtr);

/* Requires a source in Tk's layout whose stored size is a whole multiple
 * of it on both axes. */

void	Pixgrid_AreaRepeatResample(const PixgridAreaJob *jobPtr);

/*
 * Requires a source in Tk's layout, no stored target pixel more than one
 * unit longer than a source pixel on either axis (x.targetLength <=
 * x.sourceLength + 1, likewise y: every span of one or two), and an x
 * target length of at most PIXGRID_AREA_TAP_WIDE_LENGTH (area_taps.cpp).
 */

void	Pixgrid_AreaTapsResample(const PixgridAreaJob *jobPtr);
void	Pixgrid_AreaTapsOf(const PixgridAreaAxis *axisPtr, int x0, int n,
	    PixgridAreaTaps *tapsPtr);

/* Requires a source in Tk's layout twice the stored size on both axes. */

void	Pixgrid_AreaHalveResample(const PixgridAreaJob *jobPtr);

#endif /* PIXGRID_AREA_FAST_H */
