/*
 * area_resample.cpp --
 *
 *	The area rule on photo blocks. Pixgrid_PlanArea chooses the path
 *	once; Pixgrid_AreaResample runs it. The plain path here serves every
 *	layout and size with the 64-bit row engine of area_core.cpp: the
 *	stored result cut into strips of target columns whose row state fits
 *	the stack, each strip fed every source row in order, each finished
 *	row put upright into the target block.
 *
 *	Every path fills a band of stored target rows given in its job, so
 *	that a call can be cut into bands run on several threads; each band
 *	has its own strips and tile, and reads the alpha table made once for
 *	the call.
 */

#include <string.h>

#include "area_core.h"
#include "area_fast.h"
#include "area_plan.h"
#include "area_resample.h"
#include "orient.h"
#include "pool.h"

namespace {

/*
 * Stack budget: per target column of a strip a span (16 bytes), two rows
 * of at most seven 64-bit sums (112 bytes) and a 4-byte output pixel;
 * 256 columns take 33 KiB.
 */

const int STRIP_COLUMNS = 256;

/* The largest shrink along y that straight colour takes down the columns:
 * a target row's rows then stay within the plain form's 16-bit sums of
 * 128 rows between its first and last. */

const double STRAIGHT_COLUMN_SCALE = 100.0;

/* Weighted colour takes as far the kernels' premultiplied sums go, or,
 * where the kernel set has none, its eight lanes a column to 30, past
 * which they took 3 to 5 times the row path's time (SSE2, 4000 x 3000 ->
 * 64 x 48). */

const double EIGHT_LANE_COLUMN_SCALE = 30.0;

/*
 * Where the core's rows go: the target block, turned upright. The last
 * source row of a band can finish rows of the next band too (when
 * enlarging); those are the next band's to write.
 */

struct BlockSink {
    const PixgridAreaJob *jobPtr;
    int x0;
    int nx;
};

void
EmitToBlock(
    void *clientData,
    int y,
    const void *rowPtr)
{
    const BlockSink *s = static_cast<const BlockSink *>(clientData);
    if (y < s->jobPtr->rowEnd) {
	Pixgrid_AreaPutRow(s->jobPtr, s->x0, y, static_cast<const unsigned char *>(rowPtr),
		s->nx);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * PlainResample --
 *
 *	The plain path: the row engine over strips of target columns, each
 *	fed the source rows of the band's rows.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills every target pixel of the band.
 *
 *----------------------------------------------------------------------
 */

/*
 * Kept out of line: inlined into Pixgrid_AreaResample, its 33 KiB of row
 * state would sit in that frame under every other path too, beside the
 * fast path's own 47 KiB, past the 64 KiB of stack the resampler keeps to.
 */

__attribute__((noinline)) void
PlainResample(
    const PixgridAreaJob *jobPtr)
{
    const Tk_PhotoImageBlock *sourcePtr = jobPtr->srcPtr;
    BlockSink sink;
    sink.jobPtr = jobPtr;

    PixgridAreaSpan spans[STRIP_COLUMNS];
    uint64_t sums[2 * STRIP_COLUMNS * PIXGRID_AREA_MAX_SUMS];
    unsigned char outRow[4 * STRIP_COLUMNS];

    PixgridAreaCore core;
    memset(&core, 0, sizeof(core));
    core.x = jobPtr->x;
    core.y = jobPtr->y;
    core.in.stride = sourcePtr->pixelSize;
    core.in.colours = 3;
    core.in.hasAlpha = sourcePtr->pixelSize == 4;
    for (int k = 0; k < 4; k++) {
	core.in.offset[k] = sourcePtr->offset[k];
	core.out.offset[k] = k;
    }
    core.out.stride = 4;
    core.out.colours = 3;
    core.out.hasAlpha = 1;
    core.weighted = jobPtr->weighted;
    core.nSums = Pixgrid_AreaSumsOf(&core.in, core.weighted);
    core.bits = 8;
    core.alphaTable = jobPtr->alphaTable;
    core.spans = spans;
    core.hrow = sums;
    core.open = sums + STRIP_COLUMNS * PIXGRID_AREA_MAX_SUMS;
    core.outRow = outRow;
    core.emit = EmitToBlock;
    core.clientData = &sink;

    const int firstSource = Pixgrid_AreaSpanOf(&core.y, jobPtr->rowStart).lo;
    const PixgridAreaSpan last = Pixgrid_AreaSpanOf(&core.y, jobPtr->rowEnd - 1);
    const int endSource = last.lo + last.n;
    for (int x0 = 0; x0 < jobPtr->storedWidth; x0 += STRIP_COLUMNS) {
	const int nx = jobPtr->storedWidth - x0 < STRIP_COLUMNS
		? jobPtr->storedWidth - x0 : STRIP_COLUMNS;
	for (int j = 0; j < nx; j++) {
	    spans[j] = Pixgrid_AreaSpanOf(&core.x, x0 + j);
	}
	core.nx = nx;
	core.nextRow = jobPtr->rowStart;
	core.nextSource = firstSource;
	core.lastSpanRow = -1;
	sink.x0 = x0;
	sink.nx = nx;
	for (int r = firstSource; r < endSource; r++) {
	    Pixgrid_AreaPushRow(&core, sourcePtr->pixelPtr + (ptrdiff_t) r * sourcePtr->pitch);
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * CopyResample --
 *
 *	The same size: every target pixel is its one source pixel (weighted
 *	or straight alike), alpha through the table, put upright.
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
CopyResample(
    const PixgridAreaJob *jobPtr)
{
    const Tk_PhotoImageBlock *src = jobPtr->srcPtr;
    const int *off = src->offset;
    const bool hasAlpha = src->pixelSize == 4;
    const bool tkLayout = Pixgrid_IsTkLayout(src);
    const bool identity = tkLayout && jobPtr->alphaIdentity;
    /*
     * Rows that become columns go in strips, so that they meet in the
     * tile; others whole, which reads the source in its order.
     */
    const bool swap = Pixgrid_OrientSwapsAxes(jobPtr->orientation);
    const int stripWidth = swap ? STRIP_COLUMNS : src->width;
    unsigned char out[4 * STRIP_COLUMNS];
    /* Rows that lie one after the other in both go in one copy, as fast
     * as a copy of the bytes can be. */
    unsigned char *band = identity && jobPtr->rowStart < jobPtr->rowEnd
	    ? Pixgrid_AreaDirectRow(jobPtr, 0, jobPtr->rowStart) : NULL;
    if (band != NULL && jobPtr->orientation == 1 && src->pitch == 4 * src->width
	    && jobPtr->dstPtr->pitch == src->pitch) {
	memcpy(band, src->pixelPtr + (ptrdiff_t) jobPtr->rowStart * src->pitch,
		(size_t) (jobPtr->rowEnd - jobPtr->rowStart) * (size_t) src->pitch);
	return;
    }
    for (int x0 = 0; x0 < src->width; x0 += stripWidth) {
	const int end = src->width - x0 < stripWidth ? src->width : x0 + stripWidth;
	for (int y = jobPtr->rowStart; y < jobPtr->rowEnd; y++) {
	    const unsigned char *rowPtr = src->pixelPtr + (ptrdiff_t) y * src->pitch;
	    if (identity && !swap) {
		Pixgrid_AreaPutRow(jobPtr, 0, y, rowPtr, src->width);
		continue;
	    }
	    unsigned char *direct = tkLayout ? Pixgrid_AreaDirectRow(jobPtr, 0, y) : NULL;
	    if (direct != NULL) {
		/* A fade: the row as it is, its alpha through the table. */
		jobPtr->kernels->areaFadeRow(rowPtr, src->width, jobPtr->alphaFactor,
			jobPtr->alphaTable, direct);
		continue;
	    }
	    for (int c = x0; c < end; c += STRIP_COLUMNS) {
		const int n = end - c < STRIP_COLUMNS ? end - c : STRIP_COLUMNS;
		const unsigned char *p = rowPtr + (ptrdiff_t) c * src->pixelSize;
		if (identity) {
		    Pixgrid_AreaPutRow(jobPtr, c, y, p, n);
		    continue;
		}
		if (tkLayout) {
		    jobPtr->kernels->areaFadeRow(p, n, jobPtr->alphaFactor, jobPtr->alphaTable,
			    out);
		    Pixgrid_AreaPutRow(jobPtr, c, y, out, n);
		    continue;
		}
		for (int j = 0; j < n; j++, p += src->pixelSize) {
		    out[4 * j] = p[off[0]];
		    out[4 * j + 1] = p[off[1]];
		    out[4 * j + 2] = p[off[2]];
		    out[4 * j + 3] = jobPtr->alphaTable[hasAlpha ? p[off[3]] : 255];
		}
		Pixgrid_AreaPutRow(jobPtr, c, y, out, n);
	    }
	}
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_PlanArea --
 *
 *	Chooses the path that serves a call; the only place that does.
 *
 * Results:
 *	The path.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

PixgridAreaPath
Pixgrid_PlanArea(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read, stored. */
    int targetWidth, int targetHeight,	/* Upright size of the result. */
    int orientation,			/* 1 .. 8 */
    PixgridBlend blend)			/* How colour is averaged. */
{
    if (targetWidth <= 0 || targetHeight <= 0) {
	return PIXGRID_AREA_PATH_NONE;
    }
    const int swap = Pixgrid_OrientSwapsAxes(orientation);
    const int storedWidth = swap ? targetHeight : targetWidth;
    const int storedHeight = swap ? targetWidth : targetHeight;
    if (storedWidth == sourcePtr->width && storedHeight == sourcePtr->height) {
	return PIXGRID_AREA_PATH_COPY;
    }
    const PixgridAreaAxis x = Pixgrid_AreaAxisOf(sourcePtr->width, storedWidth);
    const PixgridAreaAxis y = Pixgrid_AreaAxisOf(sourcePtr->height, storedHeight);
    if (!Pixgrid_IsTkLayout(sourcePtr)) {
	return PIXGRID_AREA_PATH_PLAIN;
    }
    if (storedWidth % sourcePtr->width == 0 && storedHeight % sourcePtr->height == 0) {
	return PIXGRID_AREA_PATH_REPEAT;
    }
    if (2 * storedWidth == sourcePtr->width && 2 * storedHeight == sourcePtr->height) {
	return PIXGRID_AREA_PATH_HALVE;
    }
    /*
     * A target position at most one unit longer than a source position
     * lies in at most two: it starts at most sourceLength - 1 units into
     * one, which leaves targetLength - 1 <= sourceLength for the next.
     */
    if (x.targetLength <= x.sourceLength + 1 && y.targetLength <= y.sourceLength + 1
	    && x.targetLength <= PIXGRID_AREA_TAP_WIDE_LENGTH) {
	return PIXGRID_AREA_PATH_TWO_TAP;
    }
    /* The widest span: ceil(length / source length) + 1 positions. */
    const uint64_t widest = x.targetLength / x.sourceLength + 2;
    /*
     * Rows first pays wherever a target row has two or more source rows:
     * measured, it took 0.55 to 0.75 of the row path's time for shrinks
     * by 3 to 10 along y, and 0.22 to 0.52 for shrinks by 1.3 to 2.4
     * (4000 x 3000 -> 2300 x 1700, 1920 x 1080 -> 1100 x 620, ...).
     * Halving and the two-tap path are taken above.
     */
    const double yScale = (double) y.targetLength / (double) y.sourceLength;
    /*
     * Straight colour takes only the plain sums, whose rows add up in
     * 16 bits: down the columns it still paid for shrinks by 60 along y
     * (4000 x 3000 -> 64 x 48: 0.8 of the row path's time). Weighted
     * colour goes as far as the premultiplied sums take a target row's
     * rows (4000 x 3000 -> 160 x 120: 0.5 of the row path's time; to 64 x
     * 48: 0.79, and 0.67 for an opaque source); past them its sums fall
     * back to eight lanes, which took 3 times.
     */
    const double most = blend == PIXGRID_BLEND_STRAIGHT ? STRAIGHT_COLUMN_SCALE
	    : y.sourceLength > PIXGRID_AREA_PRE_MAX_WEIGHT ? 20.0
	    : Pixgrid_Kernels()->areaSumPremultiplied != NULL
	    ? (double) (PIXGRID_AREA_PRE_MAX_ROWS - 2) : EIGHT_LANE_COLUMN_SCALE;
    if (yScale > 1.0 && yScale <= most && y.targetLength <= PIXGRID_AREA_MAX_REDUCED
	    && widest <= PIXGRID_AREA_COLUMN_STRIP) {
	return PIXGRID_AREA_PATH_COLUMNS;
    }
    if (x.targetLength <= PIXGRID_AREA_MAX_REDUCED) {
	return PIXGRID_AREA_PATH_FAST;
    }
    return PIXGRID_AREA_PATH_PLAIN;
}

/* Names a path, for reports of what a run covered. */

const char *
Pixgrid_AreaPathName(
    PixgridAreaPath path)
{
    switch (path) {
    case PIXGRID_AREA_PATH_NONE:
	return "none";
    case PIXGRID_AREA_PATH_COPY:
	return "copy";
    case PIXGRID_AREA_PATH_REPEAT:
	return "repeat";
    case PIXGRID_AREA_PATH_HALVE:
	return "halve";
    case PIXGRID_AREA_PATH_TWO_TAP:
	return "two-tap";
    case PIXGRID_AREA_PATH_COLUMNS:
	return "columns";
    case PIXGRID_AREA_PATH_FAST:
	return "fast";
    case PIXGRID_AREA_PATH_PLAIN:
	return "plain";
    case PIXGRID_AREA_PATH_COUNT:
	break;
    }
    return "?";
}

namespace {

/* Runs the call's path over the job's band, with a tile of its own. */

void
RunPath(
    const PixgridAreaJob *callJobPtr,	/* The call's job and the band. */
    PixgridAreaPath path)
{
    PixgridAreaJob job = *callJobPtr;
    PixgridAreaTile tile;
    tile.nRows = 0;
    job.tilePtr = &tile;
    switch (path) {
    case PIXGRID_AREA_PATH_COPY:
	CopyResample(&job);
	break;
    case PIXGRID_AREA_PATH_REPEAT:
	Pixgrid_AreaRepeatResample(&job);
	break;
    case PIXGRID_AREA_PATH_HALVE:
	Pixgrid_AreaHalveResample(&job);
	break;
    case PIXGRID_AREA_PATH_TWO_TAP:
	Pixgrid_AreaTapsResample(&job);
	break;
    case PIXGRID_AREA_PATH_COLUMNS:
	Pixgrid_AreaColumnsResample(&job);
	break;
    case PIXGRID_AREA_PATH_FAST:
	Pixgrid_AreaFastResample(&job);
	break;
    case PIXGRID_AREA_PATH_PLAIN:
	PlainResample(&job);
	break;
    case PIXGRID_AREA_PATH_NONE:
    case PIXGRID_AREA_PATH_COUNT:
	break;
    }
    Pixgrid_AreaFlushRows(&job);
}

/* A call cut into bands: the job and path every band starts from. */

struct BandedCall {
    const PixgridAreaJob *jobPtr;
    PixgridAreaPath path;
    int nBands;
};

void
RunBand(
    void *data,
    int band)
{
    const BandedCall *callPtr = static_cast<const BandedCall *>(data);
    PixgridAreaJob job = *callPtr->jobPtr;
    Pixgrid_BandRows(job.storedHeight, callPtr->nBands, band, &job.rowStart, &job.rowEnd);
    RunPath(&job, callPtr->path);
}

/*
 *----------------------------------------------------------------------
 *
 * AreaInBands --
 *
 *	Plans the call once and runs its path over nBands bands of stored
 *	target rows, on up to `threads` threads; nBands 0 takes as many as
 *	the work repays (Pixgrid_BandCount).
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
AreaInBands(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read, stored. */
    int targetWidth, int targetHeight,	/* Upright size of the result. */
    double alphaFactor,			/* Multiplies the mean alpha. */
    PixgridBlend blend,			/* How colour is averaged. */
    int orientation,			/* EXIF orientation of the source. */
    Tk_PhotoImageBlock *targetPtr,	/* Layout and storage to fill. */
    int nBands,				/* Bands, or 0: by the work. */
    int threads,			/* The most threads to use. */
    PixgridAreaPath forced = PIXGRID_AREA_PATH_COUNT)	/* Or the plan's. */
{
    if (orientation < 1 || orientation > 8) {
	orientation = 1;
    }
    const PixgridAreaPath path = forced != PIXGRID_AREA_PATH_COUNT ? forced
	    : Pixgrid_PlanArea(sourcePtr, targetWidth, targetHeight, orientation, blend);
    if (path == PIXGRID_AREA_PATH_NONE) {
	return;
    }
    unsigned char alphaTable[256];
    Pixgrid_AreaAlphaTable(alphaFactor, 8, alphaTable);

    PixgridAreaJob job;
    const int swap = Pixgrid_OrientSwapsAxes(orientation);
    job.srcPtr = sourcePtr;
    job.dstPtr = targetPtr;
    job.orientation = orientation;
    job.storedWidth = swap ? targetHeight : targetWidth;
    job.storedHeight = swap ? targetWidth : targetHeight;
    job.rowStart = 0;
    job.rowEnd = job.storedHeight;
    job.x = Pixgrid_AreaAxisOf(sourcePtr->width, job.storedWidth);
    job.y = Pixgrid_AreaAxisOf(sourcePtr->height, job.storedHeight);
    job.area = (double) job.x.targetLength * (double) job.y.targetLength;
    job.weighted = blend == PIXGRID_BLEND_WEIGHTED;
    job.alphaTable = alphaTable;
    job.alphaFactor = Pixgrid_AreaClampFactor(alphaFactor);
    job.alphaIdentity = 1;
    for (int v = 0; v < 256; v++) {
	job.alphaIdentity = job.alphaIdentity && alphaTable[v] == v;
    }
    job.targetTkLayout = Pixgrid_IsTkLayout(targetPtr);
    job.kernels = Pixgrid_Kernels();
    job.tilePtr = NULL;

    nBands = Pixgrid_CallBands(nBands,
	    (double) sourcePtr->width * (double) sourcePtr->height,
	    (double) targetWidth * (double) targetHeight, job.storedHeight, threads);
    if (nBands <= 1) {
	RunPath(&job, path);
	return;
    }
    BandedCall call;
    call.jobPtr = &job;
    call.path = path;
    call.nBands = nBands;
    Pixgrid_RunTasks(nBands, threads, RunBand, &call);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaResample --
 *
 *	Fills the target block with the source resized by the area rule
 *	and turned upright, on the calling thread.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes every pixel of the targetWidth x targetHeight target block;
 *	nothing when either size is 0 or less.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaResample(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read, stored. */
    int targetWidth,			/* Upright width of the result. */
    int targetHeight,			/* Upright height of the result. */
    double alphaFactor,			/* Multiplies the mean alpha. */
    PixgridBlend blend,			/* How colour is averaged. */
    int orientation,			/* EXIF orientation of the source. */
    Tk_PhotoImageBlock *targetPtr)	/* Layout and storage to fill. */
{
    AreaInBands(sourcePtr, targetWidth, targetHeight, alphaFactor, blend, orientation,
	    targetPtr, 1, 1);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaResampleThreads --
 *
 *	Pixgrid_AreaResample on up to `threads` threads: the stored result
 *	cut into bands of rows, as many as the work repays, the same bytes
 *	as one thread gives. With threads 1, or work too small to share, it
 *	runs on the calling thread alone and leaves the pool untouched.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	As Pixgrid_AreaResample; may start the pool's workers.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaResampleThreads(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read, stored. */
    int targetWidth,			/* Upright width of the result. */
    int targetHeight,			/* Upright height of the result. */
    double alphaFactor,			/* Multiplies the mean alpha. */
    PixgridBlend blend,			/* How colour is averaged. */
    int orientation,			/* EXIF orientation of the source. */
    Tk_PhotoImageBlock *targetPtr,	/* Layout and storage to fill. */
    int threads)			/* The most threads to use. */
{
    AreaInBands(sourcePtr, targetWidth, targetHeight, alphaFactor, blend, orientation,
	    targetPtr, 0, threads);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaResampleBands --
 *
 *	Pixgrid_AreaResample cut into nBands bands (at most one a stored
 *	row) whatever the work, for the tests of the bands on small images.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	As Pixgrid_AreaResample.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaResampleBands(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read, stored. */
    int targetWidth, int targetHeight,	/* Upright size of the result. */
    double alphaFactor,			/* Multiplies the mean alpha. */
    PixgridBlend blend,			/* How colour is averaged. */
    int orientation,			/* EXIF orientation of the source. */
    Tk_PhotoImageBlock *targetPtr,	/* Layout and storage to fill. */
    int nBands,				/* Bands, >= 1. */
    int threads)			/* The most threads to use. */
{
    AreaInBands(sourcePtr, targetWidth, targetHeight, alphaFactor, blend, orientation,
	    targetPtr, nBands < 1 ? 1 : nBands, threads);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaResampleOnPath --
 *
 *	Pixgrid_AreaResample on the given path instead of the planned one,
 *	for the tests of a path on sizes the planner sends elsewhere.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	As Pixgrid_AreaResample.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaResampleOnPath(
    const Tk_PhotoImageBlock *sourcePtr,	/* Pixels to read, stored. */
    int targetWidth, int targetHeight,	/* Upright size of the result. */
    double alphaFactor,			/* Multiplies the mean alpha. */
    PixgridBlend blend,			/* How colour is averaged. */
    int orientation,			/* EXIF orientation of the source. */
    Tk_PhotoImageBlock *targetPtr,	/* Layout and storage to fill. */
    PixgridAreaPath path)		/* Whose preconditions hold. */
{
    AreaInBands(sourcePtr, targetWidth, targetHeight, alphaFactor, blend, orientation,
	    targetPtr, 1, 1, path);
}
