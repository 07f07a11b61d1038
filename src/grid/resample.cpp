/*
 * resample.cpp --
 *
 *	The box-average rule: each target pixel is the mean of its anchor
 *	source pixel, counted twice, and of the source pixels in a box of half
 *	a scale factor around it.
 *
 *	Pixgrid_PlanResample computes the facts of both axes once and chooses
 *	the path that serves the call; Pixgrid_Resample runs it. The fast
 *	paths (small_box.cpp, medium_box.cpp, prefix_sum.cpp) serve Tk's own
 *	pixel layout; the plain rule here serves every other layout and the
 *	sizes that no fast path's sums or strips hold.
 */

#include <string.h>

#include "medium_box.h"
#include "prefix_sum.h"
#include "resample.h"
#include "small_box.h"

namespace {

/* Sums must stay exact in 32 bits: 255 * count < 2^32. */
const double MAX_EXACT_COUNT = 4294967295.0 / 255.0;

/*
 *----------------------------------------------------------------------
 *
 * PlainResample --
 *
 *	The rule one target pixel at a time, with integer sums. Serves the
 *	layouts and extreme sizes that the strip path does not.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills every target pixel.
 *
 *----------------------------------------------------------------------
 */

void
PlainResample(
    const Tk_PhotoImageBlock *srcPtr,	/* Pixels to read. */
    int width, int height,		/* Target size, both > 0. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *dstPtr)		/* Layout and storage to fill. */
{
    const double xScale = (double) srcPtr->width / (double) width;
    const double yScale = (double) srcPtr->height / (double) height;
    const bool hasAlpha = srcPtr->pixelSize == 4;
    const long pitch = srcPtr->pitch, pixelSize = srcPtr->pixelSize;
    const int *off = srcPtr->offset;

    for (int y = 0; y < height; y++) {
	const PixgridAxisBox rows = Pixgrid_BoxOf(y, yScale, yScale * 0.5, srcPtr->height);
	for (int x = 0; x < width; x++) {
	    const PixgridAxisBox cols = Pixgrid_BoxOf(x, xScale, xScale * 0.5, srcPtr->width);
	    const unsigned char *anchorPtr = srcPtr->pixelPtr
		    + rows.anchor * pitch + cols.anchor * pixelSize;
	    unsigned long long sum[4];
	    for (int k = 0; k < 3; k++) {
		sum[k] = anchorPtr[off[k]];
	    }
	    sum[3] = hasAlpha ? anchorPtr[off[3]] : 255;
	    for (int i = rows.lo; i < rows.hi; i++) {
		const unsigned char *rowPtr = srcPtr->pixelPtr + i * pitch;
		for (int j = cols.lo; j < cols.hi; j++) {
		    const unsigned char *pixPtr = rowPtr + j * pixelSize;
		    for (int k = 0; k < 3; k++) {
			sum[k] += pixPtr[off[k]];
		    }
		    sum[3] += hasAlpha ? pixPtr[off[3]] : 255;
		}
	    }
	    const double count = 1.0
		    + (double) (rows.hi - rows.lo) * (double) (cols.hi - cols.lo);
	    unsigned char *outPtr = dstPtr->pixelPtr + (long) y * dstPtr->pitch
		    + (long) x * dstPtr->pixelSize;
	    for (int k = 0; k < 3; k++) {
		outPtr[dstPtr->offset[k]] = Pixgrid_ToByte((double) sum[k] / count);
	    }
	    outPtr[dstPtr->offset[3]] =
		    Pixgrid_ScaledAlpha((double) sum[3], count, alphaFactor);
	}
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * AxisFactsOf --
 *
 *	Visits the box of every target coordinate along one axis once.
 *
 * Results:
 *	The scale, the largest box, and whether every box is small or some
 *	box empty.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static PixgridAxisFacts
AxisFactsOf(
    int targetSize,		/* > 0 */
    int sourceSize)		/* > 0 */
{
    PixgridAxisFacts facts;
    facts.scale = (double) sourceSize / (double) targetSize;
    facts.half = facts.scale * 0.5;
    facts.largestBox = 0;
    facts.smallBoxes = 1;
    facts.emptyBox = 0;
    for (int t = 0; t < targetSize; t++) {
	const PixgridAxisBox box = Pixgrid_BoxOf(t, facts.scale, facts.half, sourceSize);
	const int n = box.hi - box.lo;
	if (n <= 0) {
	    facts.emptyBox = 1;
	}
	if (n > facts.largestBox) {
	    facts.largestBox = n;
	}
	if (box.lo != (box.anchor > 0 ? box.anchor - 1 : 0) || box.hi != box.anchor + 1) {
	    facts.smallBoxes = 0;
	}
    }
    return facts;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_PlanResample --
 *
 *	Computes the facts of both axes and chooses the one path that serves
 *	the call. This is the only place where a path is chosen.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills *planPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_PlanResample(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read. */
    int targetWidth, int targetHeight,	/* Size of the result. */
    const Tk_PhotoImageBlock *targetPtr,	/* Layout to fill. */
    PixgridPlan *planPtr)		/* Receives the plan. */
{
    memset(planPtr, 0, sizeof(*planPtr));
    if (targetWidth <= 0 || targetHeight <= 0) {
	planPtr->path = PIXGRID_PATH_NONE;
	return;
    }
    planPtr->x = AxisFactsOf(targetWidth, sourcePtr->width);
    planPtr->y = AxisFactsOf(targetHeight, sourcePtr->height);
    planPtr->tkLayout = Pixgrid_IsTkLayout(sourcePtr) && Pixgrid_IsTkLayout(targetPtr);
    const PixgridAxisFacts &x = planPtr->x, &y = planPtr->y;
    const double count = 1.0 + (double) x.largestBox * (double) y.largestBox;
    if (!planPtr->tkLayout || x.emptyBox || y.emptyBox) {
	planPtr->path = PIXGRID_PATH_PLAIN;
    } else if (x.smallBoxes && y.smallBoxes) {
	planPtr->path = PIXGRID_PATH_SMALL_BOX;
    } else if (count <= (double) PIXGRID_MEDIUM_MAX_COUNT) {
	planPtr->path = PIXGRID_PATH_MEDIUM_BOX;
    } else if (x.largestBox <= PIXGRID_PREFIX_MAX_COLUMNS && count <= MAX_EXACT_COUNT) {
	planPtr->path = PIXGRID_PATH_PREFIX_SUM;
    } else {
	planPtr->path = PIXGRID_PATH_PLAIN;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_PathName --
 *
 *	Names a path, for reports of what a run covered.
 *
 * Results:
 *	A static string.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

const char *
Pixgrid_PathName(
    PixgridPath path)
{
    switch (path) {
    case PIXGRID_PATH_NONE:
	return "none";
    case PIXGRID_PATH_PLAIN:
	return "plain";
    case PIXGRID_PATH_SMALL_BOX:
	return "small-box";
    case PIXGRID_PATH_MEDIUM_BOX:
	return "medium-box";
    case PIXGRID_PATH_PREFIX_SUM:
	return "prefix-sum";
    case PIXGRID_PATH_COUNT:
	break;
    }
    return "?";
}

/* The name of the kernel set this process runs: "avx2", "sse2" or "portable". */

const char *
Pixgrid_KernelSetName(void)
{
    return Pixgrid_Kernels()->name;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_Resample --
 *
 *	Fills every pixel of the target block from the source block with the
 *	box-average rule, scaling the averaged alpha by alphaFactor.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes the four channels of each of the targetWidth x targetHeight
 *	pixels of the target block; nothing when either size is 0 or less.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_Resample(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read. */
    int targetWidth,			/* Width of the result, in pixels. */
    int targetHeight,			/* Height of the result, in pixels. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *targetPtr)	/* Layout and storage to fill. */
{
    PixgridPlan plan;
    Pixgrid_PlanResample(sourcePtr, targetWidth, targetHeight, targetPtr, &plan);
    PixgridJob job;
    job.srcPtr = sourcePtr;
    job.dstPtr = targetPtr;
    job.width = targetWidth;
    job.height = targetHeight;
    job.planPtr = &plan;
    job.alphaMode = Pixgrid_AlphaModeOf(alphaFactor);
    job.alphaFactor = alphaFactor;
    job.kernels = Pixgrid_Kernels();

    switch (plan.path) {
    case PIXGRID_PATH_NONE:
	break;
    case PIXGRID_PATH_PLAIN:
	PlainResample(sourcePtr, targetWidth, targetHeight, alphaFactor, targetPtr);
	break;
    case PIXGRID_PATH_SMALL_BOX:
	Pixgrid_SmallBoxResample(&job);
	break;
    case PIXGRID_PATH_MEDIUM_BOX:
	Pixgrid_MediumBoxResample(&job);
	break;
    case PIXGRID_PATH_PREFIX_SUM:
	Pixgrid_PrefixSumResample(&job);
	break;
    case PIXGRID_PATH_COUNT:
	break;
    }
}
