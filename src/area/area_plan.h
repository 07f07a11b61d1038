/*
 * area_plan.h --
 *
 *	How the area rule serves one call on photo blocks: the path chosen
 *	once from the sizes and layouts. Internal to the area rule and its
 *	tests, which ask for the choice to know which path a case reached.
 */

#ifndef PIXGRID_AREA_PLAN_H
#define PIXGRID_AREA_PLAN_H

#include <tk.h>

#include "area_stream.h"

typedef enum PixgridAreaPath {
    PIXGRID_AREA_PATH_NONE,		/* An empty target: nothing written. */
    PIXGRID_AREA_PATH_COPY,		/* Same size: the pixels, alpha through
					 * the table, put upright. */
    PIXGRID_AREA_PATH_REPEAT,		/* Source in Tk's layout, enlarged by
					 * whole factors: pixels repeated. */
    PIXGRID_AREA_PATH_HALVE,		/* Source in Tk's layout, halved on
					 * both axes: 2 x 2 blocks. */
    PIXGRID_AREA_PATH_TWO_TAP,		/* Source in Tk's layout, enlarged or
					 * shrunk by at most 2 on each axis
					 * so that a target pixel lies in two
					 * source pixels at most per axis
					 * (area_fast.h). */
    PIXGRID_AREA_PATH_COLUMNS,		/* Source in Tk's layout, shrinking
					 * along y: a target row's rows first,
					 * into column sums (area_fast.h). */
    PIXGRID_AREA_PATH_FAST,		/* Source in Tk's layout, 32-bit row
					 * sums (area_fast.h). */
    PIXGRID_AREA_PATH_PLAIN,		/* Any layout and size: 64-bit sums. */
    PIXGRID_AREA_PATH_COUNT
} PixgridAreaPath;

PixgridAreaPath	Pixgrid_PlanArea(const Tk_PhotoImageBlock *sourcePtr,
		    int targetWidth, int targetHeight, int orientation,
		    PixgridBlend blend);
const char *	Pixgrid_AreaPathName(PixgridAreaPath path);

/* For the tests of the bands: the call cut into nBands bands whatever its
 * work. */

void	Pixgrid_AreaResampleBands(const Tk_PhotoImageBlock *sourcePtr,
		    int targetWidth, int targetHeight, double alphaFactor,
		    PixgridBlend blend, int orientation,
		    Tk_PhotoImageBlock *targetPtr, int nBands, int threads);

/* For the tests of a path beside the one planned: the call on `path`,
 * one thread, where the caller vouches for the path's preconditions (the
 * fast path's: a source in Tk's layout, an x target length of at most
 * PIXGRID_AREA_MAX_REDUCED). */

void	Pixgrid_AreaResampleOnPath(const Tk_PhotoImageBlock *sourcePtr,
		    int targetWidth, int targetHeight, double alphaFactor,
		    PixgridBlend blend, int orientation,
		    Tk_PhotoImageBlock *targetPtr, PixgridAreaPath path);

#endif /* PIXGRID_AREA_PLAN_H */
