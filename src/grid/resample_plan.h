/*
 * resample_plan.h --
 *
 *	How the resampler serves one call: the facts about both axes,
 *	computed once, and the path they choose. Pixgrid_Resample runs the
 *	chosen path and nothing else; the tests and the fuzz target ask for
 *	the choice to know which path a case reached. Internal to the
 *	resampler and its tests.
 */

#ifndef PIXGRID_RESAMPLE_PLAN_H
#define PIXGRID_RESAMPLE_PLAN_H

#include <tk.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The paths, each with what it requires. Every path but the plain one
 * needs both blocks in Tk's own layout: four-byte pixels with red, green,
 * blue and alpha at offsets 0, 1, 2 and 3, any pitch.
 */

typedef enum PixgridPath {
    PIXGRID_PATH_NONE,		/* An empty target: nothing is written. */
    PIXGRID_PATH_PLAIN,		/* The rule pixel by pixel: any layout. */
    PIXGRID_PATH_SMALL_BOX,	/* Every box is the anchor and the position
				 * before it, on both axes. */
    PIXGRID_PATH_MEDIUM_BOX,	/* Every count, anchor included, at most
				 * PIXGRID_MEDIUM_MAX_COUNT. */
    PIXGRID_PATH_PREFIX_SUM,	/* Boxes up to PIXGRID_PREFIX_MAX_COLUMNS
				 * wide whose sums fit 32 bits. */
    PIXGRID_PATH_COUNT
} PixgridPath;

enum {
    PIXGRID_MEDIUM_MAX_COUNT = 257,	/* 257 * 255 = 65535 fits 16 bits. */
    PIXGRID_PREFIX_MAX_COLUMNS = 2558	/* Box columns in one strip. */
};

/* What the boxes along one axis are like. */

typedef struct PixgridAxisFacts {
    double scale;		/* Source size / target size. */
    double half;		/* scale * 0.5 */
    int largestBox;		/* Most in-image positions of any box. */
    int smallBoxes;		/* Every box {anchor - 1, anchor} ({0} at 0). */
    int emptyBox;		/* Some box has no in-image position. */
} PixgridAxisFacts;

typedef struct PixgridPlan {
    PixgridPath path;
    PixgridAxisFacts x, y;
    int tkLayout;		/* Both blocks in Tk's own layout. */
} PixgridPlan;

void	Pixgrid_PlanResample(const Tk_PhotoImageBlock *sourcePtr,
	    int targetWidth, int targetHeight,
	    const Tk_PhotoImageBlock *targetPtr, PixgridPlan *planPtr);
const char *	Pixgrid_PathName(PixgridPath path);
void	Pixgrid_ResampleBands(const Tk_PhotoImageBlock *sourcePtr,
	    int targetWidth, int targetHeight, double alphaFactor,
	    Tk_PhotoImageBlock *targetPtr, int nBands, int threads);
const char *	Pixgrid_KernelSetName(void);

#ifdef __cplusplus
}
#endif

#endif /* PIXGRID_RESAMPLE_PLAN_H */
