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
 *
 *	Every path fills a band of target rows given in its job, so that a
 *	call can be cut into bands run on several threads: each band keeps
 *	its own strips, sums and row-above state, and reads the plan and
 *	tables made once for the call.
 */

#include <string.h>

#include "fade_table.h"
#include "medium_box.h"
#include "pool.h"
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
 *	Fills every target pixel of the band.
 *
 *----------------------------------------------------------------------
 */

void
PlainResample(
    const PixgridJob *jobPtr)
{
    const Tk_PhotoImageBlock *srcPtr = jobPtr->srcPtr;
    Tk_PhotoImageBlock *dstPtr = jobPtr->dstPtr;
    const int width = jobPtr->width, height = jobPtr->height;
    const double alphaFactor = jobPtr->alphaFactor;
    const double xScale = (double) srcPtr->width / (double) width;
    const double yScale = (double) srcPtr->height / (double) height;
    const bool hasAlpha = srcPtr->pixelSize == 4;
    const long pitch = srcPtr->pitch, pixelSize = srcPtr->pixelSize;
    const int *off = srcPtr->offset;

    for (int y = jobPtr->rowStart; y < jobPtr->rowEnd; y++) {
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

/* Runs the call's path over the job's band. */

void
RunPath(
    const PixgridJob *jobPtr)
{
    switch (jobPtr->planPtr->path) {
    case PIXGRID_PATH_NONE:
	break;
    case PIXGRID_PATH_PLAIN:
	PlainResample(jobPtr);
	break;
    case PIXGRID_PATH_SMALL_BOX:
	Pixgrid_SmallBoxResample(jobPtr);
	break;
    case PIXGRID_PATH_MEDIUM_BOX:
	Pixgrid_MediumBoxResample(jobPtr);
	break;
    case PIXGRID_PATH_PREFIX_SUM:
	Pixgrid_PrefixSumResample(jobPtr);
	break;
    case PIXGRID_PATH_COUNT:
	break;
    }
}

/* A call cut into bands: the job every band starts from. */

struct BandedCall {
    const PixgridJob *jobPtr;
    int nBands;
};

void
RunBand(
    void *data,
    int band)
{
    const BandedCall *callPtr = static_cast<const BandedCall *>(data);
    PixgridJob job = *callPtr->jobPtr;
    Pixgrid_BandRows(job.height, callPtr->nBands, band, &job.rowStart, &job.rowEnd);
    RunPath(&job);
}

/*
 *----------------------------------------------------------------------
 *
 * ResampleInBands --
 *
 *	Plans the call once and runs its path over nBands bands of target
 *	rows, on up to `threads` threads; nBands 0 takes as many as the
 *	work repays (Pixgrid_BandCount).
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
ResampleInBands(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read. */
    int targetWidth, int targetHeight,	/* Size of the result. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *targetPtr,	/* Layout and storage to fill. */
    int nBands,				/* Bands, or 0: by the work. */
    int threads)			/* The most threads to use. */
{
    PixgridPlan plan;
    Pixgrid_PlanResample(sourcePtr, targetWidth, targetHeight, targetPtr, &plan);
    if (plan.path == PIXGRID_PATH_NONE) {
	return;
    }
    PixgridJob job;
    job.srcPtr = sourcePtr;
    job.dstPtr = targetPtr;
    job.width = targetWidth;
    job.height = targetHeight;
    job.rowStart = 0;
    job.rowEnd = targetHeight;
    job.planPtr = &plan;
    job.alphaMode = Pixgrid_AlphaModeOf(alphaFactor);
    job.alphaFactor = alphaFactor;
    job.kernels = Pixgrid_Kernels();
    job.fivePtr = NULL;
    job.fadePtr = NULL;
    /* Found once for the call; the bands only read them. */
    PixgridFiveDivisor five;
    PixgridFadeTable fade;
    if (plan.path == PIXGRID_PATH_SMALL_BOX) {
	Pixgrid_FiveDivisorOf(job.alphaMode, alphaFactor, &five);
	job.fivePtr = &five;
    } else if (plan.path == PIXGRID_PATH_MEDIUM_BOX && Pixgrid_FadeTableOf(&job, &fade)) {
	job.fadePtr = &fade;
    }

    nBands = Pixgrid_CallBands(nBands,
	    (double) sourcePtr->width * (double) sourcePtr->height,
	    (double) targetWidth * (double) targetHeight, targetHeight, threads);
    if (nBands <= 1) {
	RunPath(&job);
	return;
    }
    BandedCall call;
    call.jobPtr = &job;
    call.nBands = nBands;
    Pixgrid_RunTasks(nBands, threads, RunBand, &call);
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

/* The name of the kernel set this process runs: "avx512", "avx2", "sse2" or
 * "portable". */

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
 *	box-average rule, scaling the averaged alpha by alphaFactor, on the
 *	calling thread.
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
    ResampleInBands(sourcePtr, targetWidth, targetHeight, alphaFactor, targetPtr, 1, 1);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_ResampleThreads --
 *
 *	Pixgrid_Resample on up to `threads` threads: the target cut into
 *	bands of rows, as many as the work repays, the same bytes as one
 *	thread gives. With threads 1, or work too small to share, it runs on
 *	the calling thread alone and leaves the pool untouched.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	As Pixgrid_Resample; may start the pool's workers.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_ResampleThreads(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read. */
    int targetWidth,			/* Width of the result, in pixels. */
    int targetHeight,			/* Height of the result, in pixels. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *targetPtr,	/* Layout and storage to fill. */
    int threads)			/* The most threads to use. */
{
    ResampleInBands(sourcePtr, targetWidth, targetHeight, alphaFactor, targetPtr, 0, threads);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_ResampleBands --
 *
 *	Pixgrid_Resample cut into nBands bands (at most one a row) whatever
 *	the work, for the tests of the bands on small images.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	As Pixgrid_Resample.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_ResampleBands(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read. */
    int targetWidth, int targetHeight,	/* Size of the result. */
    double alphaFactor,			/* Multiplies the averaged alpha. */
    Tk_PhotoImageBlock *targetPtr,	/* Layout and storage to fill. */
    int nBands,				/* Bands, >= 1. */
    int threads)			/* The most threads to use. */
{
    ResampleInBands(sourcePtr, targetWidth, targetHeight, alphaFactor, targetPtr,
	    nBands < 1 ? 1 : nBands, threads);
}
