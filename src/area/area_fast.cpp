/*
 * area_fast.cpp --
 *
 *	The area rule for sources in Tk's layout, in strips of target columns:
 *	each source row reduced along x by the kernel set's areaReduceRow
 *	into 32-bit sums, the rows of a target row added with their y weights
 *	in double precision, which holds these integers exactly (every sum is
 *	below 2^53), and each pixel finished with one division per channel.
 *
 *	The divisions are exact: a quotient n / d of integers below 2^53 with
 *	d < 2^45 and n / d < 256 is either an integer, which division gives
 *	exactly, or at least 1 / d below the next integer, more than the half
 *	unit in the last place (2^-46 below 256) that rounding can move it; so
 *	truncating the double quotient gives floor(n / d). Rounded half up,
 *	the rule's value is floor((2 s + d) / (2 d)), with 2 d <= 2 * 255 * D
 *	< 2^40 for the D < 2^30 of a photo.
 */

#include <string.h>

#include "area_fast.h"
#include "kernels.h"
#include "orient.h"

namespace {

/*
 * Stack budget per target column of a strip: a span and four weights
 * (24 bytes), three rows of eight 32-bit sums (96), eight doubles (64)
 * and a four-byte pixel; 256 columns take 47 KiB.
 */

const int STRIP_COLUMNS = 256;
const int LANES = PIXGRID_AREA_LANES;

/*
 * The rows of the open target row: its first source row's sums, the sums
 * of the wholly covered rows added in 32 bits (flushed into doubles every
 * innerRows rows, before they could pass 2^32), and the current row's.
 */

struct Strip {
    const PixgridAreaJob *jobPtr;
    int x0, nx;
    PixgridAreaSpan spans[STRIP_COLUMNS];
    uint16_t weights[4 * STRIP_COLUMNS];	/* Of each span's first four pixels. */
    const uint16_t *weightsPtr;		/* weights, or NULL: too large. */
    uint32_t rows[2][STRIP_COLUMNS * LANES];
    uint32_t inner[STRIP_COLUMNS * LANES];
    double flushed[STRIP_COLUMNS * LANES];
    unsigned char out[4 * STRIP_COLUMNS];
    uint32_t *firstPtr, *currentPtr;
    int innerCount;			/* Rows in inner. */
    bool anyFlushed;			/* flushed holds rows. */
};

/* Adds inner, times the whole weight, to the flushed sums and clears it. */

void
FlushInner(
    Strip *s,
    double whole)
{
    const int n = s->nx * LANES;
    for (int q = 0; q < n; q++) {
	const double v = whole * (double) s->inner[q];
	s->flushed[q] = s->anyFlushed ? s->flushed[q] + v : v;
	s->inner[q] = 0;
    }
    s->anyFlushed = true;
    s->innerCount = 0;
}

/*
 * Finishes the open target row: its sums are first * the first row,
 * whole * the inner rows, last * the current row (which is the first
 * when the target row lies in one source row).
 */

void
FinishRow(
    Strip *s,
    int y,				/* Stored target row. */
    const PixgridAreaSpan &span)
{
    const PixgridAreaJob *job = s->jobPtr;
    const double whole = (double) job->y.sourceLength;
    if (span.n > 2 && s->innerCount > 0) {
	FlushInner(s, whole);
    }
    PixgridAreaFinish finish;
    finish.first = s->firstPtr;
    finish.current = s->currentPtr;
    finish.inner = s->flushed;
    finish.n = s->nx;
    finish.single = span.n == 1;
    finish.withInner = span.n > 2;
    finish.wFirst = (double) span.first;
    finish.wLast = (double) span.last;
    finish.area = job->area;
    finish.weighted = job->weighted;
    finish.alphaTable = job->alphaTable;
    finish.alphaIdentity = job->alphaIdentity;
    job->kernels->areaFinishRow(&finish, s->out);
    s->anyFlushed = false;
    Pixgrid_AreaPutRow(job, s->x0, y, s->out, s->nx);
}

void
RunStrip(
    Strip *s)
{
    const PixgridAreaJob *job = s->jobPtr;
    const Tk_PhotoImageBlock *src = job->srcPtr;
    const PixgridKernels *kernels = job->kernels;
    const PixgridAreaAxis &yAxis = job->y;
    const uint32_t whole = (uint32_t) job->x.sourceLength;
    const int n = s->nx * LANES;

    /* Inner rows whose sums stay below 2^31 (area_fast.h). */
    const uint64_t rowMax = (uint64_t) job->x.targetLength * 65025u;
    const int innerRows = (int) (0x7FFFFFFFull / rowMax);

    s->firstPtr = s->rows[0];
    s->currentPtr = s->rows[1];
    s->innerCount = 0;
    s->anyFlushed = false;
    memset(s->inner, 0, sizeof(uint32_t) * (size_t) n);
    const int stripLo = s->spans[0].lo;
    const PixgridAreaSpan &lastSpan = s->spans[s->nx - 1];
    const int stripBytes = 4 * (lastSpan.lo + lastSpan.n - stripLo);

    /* The band starts afresh at the first source row of its first row. */
    int t = job->rowStart;
    const int rowEnd = job->rowEnd;
    int lastSingle = -1;		/* Source row of the row in s->out. */
    for (int r = Pixgrid_AreaSpanOf(&yAxis, t).lo; r < src->height && t < rowEnd; r++) {
	const unsigned char *rowPtr = src->pixelPtr + (ptrdiff_t) r * src->pitch;
	bool reduced = false;
	while (t < rowEnd) {
	    const PixgridAreaSpan span = Pixgrid_AreaSpanOf(&yAxis, t);
	    if (span.lo > r) {
		break;
	    }
	    if (span.n == 1 && lastSingle == r) {
		/* Rows inside one source row are all alike. */
		Pixgrid_AreaPutRow(job, s->x0, t, s->out, s->nx);
		t++;
		continue;
	    }
	    if (!reduced) {
		/*
		 * A strip reads a part of each row, at the pitch apart, which
		 * the hardware's prefetch is slow to foresee: ask for the part
		 * of the row after next while this one is reduced.
		 */
		if (r + 2 < src->height) {
		    const unsigned char *aheadPtr = rowPtr + 2 * (ptrdiff_t) src->pitch
			    + 4 * (ptrdiff_t) stripLo;
		    for (int b = 0; b < stripBytes; b += 64) {
			__builtin_prefetch(aheadPtr + b);
		    }
		}
		kernels->areaReduceRow(rowPtr, src->width, s->spans, s->weightsPtr, s->nx, whole,
			job->weighted, s->currentPtr);
		reduced = true;
	    }
	    const int k = r - span.lo;
	    if (k == span.n - 1) {
		FinishRow(s, t, span);
		lastSingle = span.n == 1 ? r : -1;
		t++;
		continue;
	    }
	    if (k == 0) {
		/* The current row becomes the first; the next row reduces into
		 * the other buffer. */
		uint32_t *swap = s->firstPtr;
		s->firstPtr = s->currentPtr;
		s->currentPtr = swap;
	    } else {
		const uint32_t *c = s->currentPtr;
		for (int q = 0; q < n; q++) {
		    s->inner[q] += c[q];
		}
		if (++s->innerCount == innerRows) {
		    FlushInner(s, (double) yAxis.sourceLength);
		}
	    }
	    break;
	}
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaFastResample --
 *
 *	Runs the separable path over the band, strip by strip.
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
Pixgrid_AreaFastResample(
    const PixgridAreaJob *jobPtr)
{
    Strip strip;
    strip.jobPtr = jobPtr;
    for (int x0 = 0; x0 < jobPtr->x.targetSize; x0 += STRIP_COLUMNS) {
	strip.x0 = x0;
	strip.nx = jobPtr->x.targetSize - x0 < STRIP_COLUMNS
		? jobPtr->x.targetSize - x0 : STRIP_COLUMNS;
	for (int j = 0; j < strip.nx; j++) {
	    const PixgridAreaSpan span = Pixgrid_AreaSpanOf(&jobPtr->x, x0 + j);
	    strip.spans[j] = span;
	    for (int k = 0; k < 4; k++) {
		strip.weights[4 * j + k] = (uint16_t) (k < span.n
			? Pixgrid_AreaWeight(&jobPtr->x, &span, k) : 0);
	    }
	}
	strip.weightsPtr = jobPtr->x.sourceLength <= PIXGRID_AREA_SMALL_WEIGHT
		? strip.weights : NULL;
	RunStrip(&strip);
    }
}

namespace {

/*
 * The columns path's stack budget: the column sums of at most
 * COLUMN_STRIP source columns (32 bytes each), and per target column a
 * span, eight doubles and a pixel (84 bytes): 24 + 21 KiB.
 */

const int COLUMN_STRIP = PIXGRID_AREA_COLUMN_STRIP;

struct ColumnStrip {
    const PixgridAreaJob *jobPtr;
    int x0, nx;
    int firstColumn, nColumns;		/* The source columns it reads. */
    PixgridAreaSpan spans[STRIP_COLUMNS];
    uint32_t columns[COLUMN_STRIP * LANES];
    double sums[STRIP_COLUMNS * LANES];
    unsigned char out[4 * STRIP_COLUMNS];
};

/* Cuts the strip from x0: target columns while their sources fit. */

void
PlanColumnStrip(
    ColumnStrip *s,
    int x0)
{
    const PixgridAreaAxis &x = s->jobPtr->x;
    s->x0 = x0;
    s->nx = 0;
    s->firstColumn = Pixgrid_AreaSpanOf(&x, x0).lo;
    s->nColumns = 0;
    while (x0 + s->nx < x.targetSize && s->nx < STRIP_COLUMNS) {
	const PixgridAreaSpan span = Pixgrid_AreaSpanOf(&x, x0 + s->nx);
	const int end = span.lo + span.n - s->firstColumn;
	if (end > COLUMN_STRIP) {
	    break;
	}
	s->spans[s->nx++] = span;
	s->nColumns = end;
    }
}

} // namespace

/*
 * Asks for the rows of the block below while this one is summed and
 * finished: a strip reads a part of each row, a pitch apart, which the
 * hardware's prefetch is slow to foresee (as in the fast path). Measured
 * on a shared machine, asking two or three blocks ahead, or none, made no
 * difference clear of the noise; one block gave the steadiest times.
 */

static void
PrefetchBlock(
    const ColumnStrip *s,
    const Tk_PhotoImageBlock *src,
    const PixgridAreaSpan &rows)	/* The next target row's. */
{
    const int bytes = 4 * s->nColumns;
    const unsigned char *rowPtr = src->pixelPtr + (ptrdiff_t) rows.lo * src->pitch
	    + 4 * (ptrdiff_t) s->firstColumn;
    for (int r = 0; r < rows.n; r++, rowPtr += src->pitch) {
	for (int b = 0; b < bytes; b += 64) {
	    __builtin_prefetch(rowPtr + b);
	}
    }
}

/*
 * Whether every alpha of a block was 255, from its eight-lane column
 * sums: a column's alpha sum is 255 times the weights of its rows, which
 * add up to the target length, only where every alpha is 255.
 */

static bool
AllOpaque(
    const uint32_t *columns,
    int nColumns,
    uint32_t opaqueSum)
{
    for (int i = 0; i < nColumns; i++) {
	if (columns[LANES * i + PIXGRID_AREA_RAW + 3] != opaqueSum) {
	    return false;
	}
    }
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaColumnsResample --
 *
 *	The rows of each target row first: their column sums over a strip of
 *	source columns, then the target columns from those, so that each
 *	source pixel is read once and no per-row state outlives a target
 *	row.
 *
 *	Straight colour needs only the plain sums, four lanes a column. So
 *	does weighted colour over a block (the strip's columns of one target
 *	row) whose alphas are all 255, where it equals straight colour
 *	(kernels.h): such a block is summed plainly, which also tells whether
 *	it was opaque, and one that was not is summed again with the
 *	premultiplied lanes while its rows are still in the caches. Which to
 *	try first is guessed from the block above, so that a source with
 *	other alphas pays twice only where opacity changes.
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
Pixgrid_AreaColumnsResample(
    const PixgridAreaJob *jobPtr)
{
    const Tk_PhotoImageBlock *src = jobPtr->srcPtr;
    const PixgridKernels *kernels = jobPtr->kernels;
    const uint32_t wholeX = (uint32_t) jobPtr->x.sourceLength;
    const uint32_t wholeY = (uint32_t) jobPtr->y.sourceLength;
    /* Below 255 * PIXGRID_AREA_MAX_REDUCED < 2^24. */
    const uint32_t opaqueSum = 255u * (uint32_t) jobPtr->y.targetLength;
    ColumnStrip strip;
    strip.jobPtr = jobPtr;
    for (int x0 = 0; x0 < jobPtr->x.targetSize; x0 += strip.nx) {
	PlanColumnStrip(&strip, x0);
	PixgridAreaFinish finish;
	finish.first = NULL;
	finish.current = NULL;
	finish.inner = strip.sums;
	finish.n = strip.nx;
	finish.single = 0;
	finish.withInner = 1;
	finish.wFirst = finish.wLast = 0.0;
	finish.area = jobPtr->area;
	finish.weighted = jobPtr->weighted;
	finish.alphaTable = jobPtr->alphaTable;
	finish.alphaIdentity = jobPtr->alphaIdentity;
	/* The plain sums use the first half of the columns' room. */
	PixgridAreaPlainRow plain;
	plain.sums = strip.columns;
	plain.spans = strip.spans;
	plain.n = strip.nx;
	plain.firstColumn = strip.firstColumn;
	plain.whole = wholeX;
	plain.area = jobPtr->area;
	plain.alphaTable = jobPtr->alphaTable;
	plain.alphaIdentity = jobPtr->alphaIdentity;
	bool tryPlain = true;		/* The block above was opaque. */
	for (int t = jobPtr->rowStart; t < jobPtr->rowEnd; t++) {
	    const PixgridAreaSpan rows = Pixgrid_AreaSpanOf(&jobPtr->y, t);
	    const unsigned char *firstPtr = src->pixelPtr + (ptrdiff_t) rows.lo * src->pitch
		    + 4 * (ptrdiff_t) strip.firstColumn;
	    if (t + 1 < jobPtr->storedHeight) {
		PrefetchBlock(&strip, src, Pixgrid_AreaSpanOf(&jobPtr->y, t + 1));
	    }
	    const bool triedPlain = !jobPtr->weighted || tryPlain;
	    if (triedPlain) {
		const int opaque = kernels->areaPlainSumColumns(firstPtr, src->pitch, rows.n,
			rows.first, wholeY, rows.last, strip.nColumns, strip.columns);
		if (!jobPtr->weighted || opaque) {
		    kernels->areaPlainSpanFinish(&plain, strip.out);
		    Pixgrid_AreaPutRow(jobPtr, x0, t, strip.out, strip.nx);
		    continue;
		}
		tryPlain = false;
	    }
	    kernels->areaSumColumns(firstPtr, src->pitch, rows.n, rows.first, wholeY,
		    rows.last, strip.nColumns, strip.columns);
	    if (!triedPlain) {
		tryPlain = AllOpaque(strip.columns, strip.nColumns, opaqueSum);
	    }
	    kernels->areaSpanColumns(strip.columns, strip.spans, strip.nx, strip.firstColumn,
		    wholeX, strip.sums);
	    kernels->areaFinishRow(&finish, strip.out);
	    Pixgrid_AreaPutRow(jobPtr, x0, t, strip.out, strip.nx);
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaHalveResample --
 *
 *	An exact halving: every target pixel the mean of a 2 x 2 block,
 *	through the kernel set's areaPlainHalveRow (areaHalveRow with plain
 *	sums wherever they give the pixels).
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
Pixgrid_AreaHalveResample(
    const PixgridAreaJob *jobPtr)
{
    const Tk_PhotoImageBlock *src = jobPtr->srcPtr;
    unsigned char out[4 * STRIP_COLUMNS];
    /*
     * Rows that become columns go in strips, so that they meet in the
     * tile; others whole, which reads the source in its order.
     */
    const int stripWidth = Pixgrid_OrientSwapsAxes(jobPtr->orientation)
	    ? STRIP_COLUMNS : jobPtr->storedWidth;
    for (int x0 = 0; x0 < jobPtr->storedWidth; x0 += stripWidth) {
	const int end = jobPtr->storedWidth - x0 < stripWidth
		? jobPtr->storedWidth : x0 + stripWidth;
	for (int t = jobPtr->rowStart; t < jobPtr->rowEnd; t++) {
	    const unsigned char *rowPtr = src->pixelPtr + 2 * (ptrdiff_t) t * src->pitch;
	    unsigned char *direct = Pixgrid_AreaDirectRow(jobPtr, 0, t);
	    if (direct != NULL) {
		jobPtr->kernels->areaPlainHalveRow(rowPtr, src->pitch, jobPtr->storedWidth,
			jobPtr->weighted, jobPtr->alphaTable, jobPtr->alphaIdentity, direct);
		continue;
	    }
	    if (t + 2 < jobPtr->storedHeight) {
		/*
		 * A strip reads a part of each row, which the hardware's
		 * prefetch is slow to foresee (as in the fast path): ask for
		 * the part of the rows two target rows on.
		 */
		const unsigned char *aheadPtr = rowPtr + 4 * (ptrdiff_t) src->pitch
			+ 8 * (ptrdiff_t) x0;
		for (int b = 0; b < 8 * (end - x0); b += 64) {
		    __builtin_prefetch(aheadPtr + b);
		    __builtin_prefetch(aheadPtr + src->pitch + b);
		}
	    }
	    for (int c = x0; c < end; c += STRIP_COLUMNS) {
		const int n = end - c < STRIP_COLUMNS ? end - c : STRIP_COLUMNS;
		jobPtr->kernels->areaPlainHalveRow(rowPtr + 8 * (ptrdiff_t) c, src->pitch, n,
			jobPtr->weighted, jobPtr->alphaTable, jobPtr->alphaIdentity, out);
		Pixgrid_AreaPutRow(jobPtr, c, t, out, n);
	    }
	}
    }
}

/*
 * Writes pixels into the target where the orientation sends them, one at
 * a time where the target is in another layout.
 */

static void
PutPixels(
    const PixgridAreaJob *jobPtr,
    int x0, int y,
    const unsigned char *pixels,
    int n)
{
    const Tk_PhotoImageBlock *dst = jobPtr->dstPtr;
    const PixgridOrientedRow place = Pixgrid_OrientRow(jobPtr->orientation, x0, y,
	    jobPtr->storedWidth, jobPtr->storedHeight, dst->pitch, dst->pixelSize);
    unsigned char *p = dst->pixelPtr + place.start;
    const int *off = dst->offset;
    if (place.step == 4 && jobPtr->targetTkLayout) {
	memcpy(p, pixels, 4 * (size_t) n);
	return;
    }
    for (int j = 0; j < n; j++, p += place.step, pixels += 4) {
	p[off[0]] = pixels[0];
	p[off[1]] = pixels[1];
	p[off[2]] = pixels[2];
	p[off[3]] = pixels[3];
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaDirectRow --
 *
 *	Where a path may write the pixels of stored row y from column x0
 *	itself, as Pixgrid_AreaPutRow would put them: in a target in Tk's
 *	layout whose orientation keeps a row a row, left to right.
 *
 * Results:
 *	The target's byte of stored pixel (x0, y), or NULL where the row
 *	must go through Pixgrid_AreaPutRow.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

unsigned char *
Pixgrid_AreaDirectRow(
    const PixgridAreaJob *jobPtr,
    int x0, int y)
{
    if (!jobPtr->targetTkLayout || (jobPtr->orientation != 1 && jobPtr->orientation != 4)) {
	return NULL;
    }
    const Tk_PhotoImageBlock *dst = jobPtr->dstPtr;
    const PixgridOrientedRow place = Pixgrid_OrientRow(jobPtr->orientation, x0, y,
	    jobPtr->storedWidth, jobPtr->storedHeight, dst->pitch, dst->pixelSize);
    return dst->pixelPtr + place.start;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaFlushRows --
 *
 *	Writes the rows held in the tile: each stored column of them is a
 *	run in one upright row.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes target pixels; empties the tile.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaFlushRows(
    const PixgridAreaJob *jobPtr)
{
    PixgridAreaTile *tile = jobPtr->tilePtr;
    if (tile == NULL || tile->nRows == 0) {
	return;
    }
    unsigned char run[4 * PIXGRID_AREA_TILE_ROWS];
    /* Orientations 6 and 7 run the rows from right to left. */
    const bool backward = jobPtr->orientation == 6 || jobPtr->orientation == 7;
    const Tk_PhotoImageBlock *dst = jobPtr->dstPtr;
    /* The run's leftmost pixel is stored row y0 (forward) or the last;
     * the runs of the next stored columns lie a fixed step apart. */
    const int y = backward ? tile->y0 + tile->nRows - 1 : tile->y0;
    const PixgridOrientedRow place = Pixgrid_OrientRow(jobPtr->orientation, tile->x0, y,
	    jobPtr->storedWidth, jobPtr->storedHeight, dst->pitch, dst->pixelSize);
    const ptrdiff_t step = jobPtr->orientation == 5 || jobPtr->orientation == 6
	    ? dst->pitch : -(ptrdiff_t) dst->pitch;
    if (jobPtr->targetTkLayout) {
	unsigned char *p = dst->pixelPtr + place.start;
	const int nRows = tile->nRows;
	for (int k = 0; k < tile->n; k++, p += step) {
	    for (int r = 0; r < nRows; r++) {
		memcpy(p + 4 * (backward ? nRows - 1 - r : r), tile->pixels[r] + 4 * k, 4);
	    }
	}
	tile->nRows = 0;
	return;
    }
    for (int k = 0; k < tile->n; k++) {
	for (int r = 0; r < tile->nRows; r++) {
	    const int at = backward ? tile->nRows - 1 - r : r;
	    memcpy(run + 4 * at, tile->pixels[r] + 4 * k, 4);
	}
	unsigned char *p = dst->pixelPtr + place.start + (ptrdiff_t) k * step;
	const int *off = dst->offset;
	for (int r = 0; r < tile->nRows; r++, p += dst->pixelSize) {
	    for (int c = 0; c < 4; c++) {
		p[off[c]] = run[4 * r + c];
	    }
	}
    }
    tile->nRows = 0;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaPutRow --
 *
 *	Puts n finished pixels (R, G, B, A bytes) of stored row y, from
 *	stored column x0, where the orientation sends them in the target;
 *	rows that become columns go through the tile.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes target pixels, now or when the tile is flushed.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaPutRow(
    const PixgridAreaJob *jobPtr,
    int x0, int y,
    const unsigned char *pixels,
    int n)
{
    PixgridAreaTile *tile = jobPtr->tilePtr;
    if (tile == NULL || !Pixgrid_OrientSwapsAxes(jobPtr->orientation)
	    || n > PIXGRID_AREA_TILE_COLUMNS) {
	PutPixels(jobPtr, x0, y, pixels, n);
	return;
    }
    if (tile->nRows > 0 && (x0 != tile->x0 || n != tile->n || y != tile->y0 + tile->nRows)) {
	Pixgrid_AreaFlushRows(jobPtr);
    }
    if (tile->nRows == 0) {
	tile->x0 = x0;
	tile->y0 = y;
	tile->n = n;
    }
    memcpy(tile->pixels[tile->nRows++], pixels, 4 * (size_t) n);
    if (tile->nRows == PIXGRID_AREA_TILE_ROWS) {
	Pixgrid_AreaFlushRows(jobPtr);
    }
}

/*
 * Target columns c .. c + n - 1 of a row enlarged kx times: each source
 * pixel repeated, its alpha through the table.
 */

static void
RepeatPixels(
    const unsigned char *rowPtr,
    int c, int n,
    int kx,
    const PixgridAreaJob *jobPtr,
    unsigned char *outPtr)
{
    const unsigned char *p = rowPtr + 4 * (ptrdiff_t) (c / kx);
    int k = c % kx;			/* Repeats of p made so far. */
    uint32_t pixel = 0;
    for (int j = 0; j < n; j++, k++) {
	if (j == 0 || k == kx) {
	    if (j != 0) {
		p += 4;
		k = 0;
	    }
	    unsigned char bytes[4] = {p[0], p[1], p[2], jobPtr->alphaTable[p[3]]};
	    memcpy(&pixel, bytes, 4);
	}
	memcpy(outPtr + 4 * j, &pixel, 4);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaRepeatResample --
 *
 *	An enlargement by whole factors on both axes: every target pixel
 *	lies inside one source pixel, whose colour it takes (under either
 *	blend) with its alpha through the table. A row is made once from its
 *	source row and copied for the rest of its repeats.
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
Pixgrid_AreaRepeatResample(
    const PixgridAreaJob *jobPtr)
{
    const Tk_PhotoImageBlock *src = jobPtr->srcPtr;
    const int kx = jobPtr->storedWidth / src->width;
    const int ky = jobPtr->storedHeight / src->height;
    unsigned char out[4 * STRIP_COLUMNS];
    /* Rows that become columns go in strips, so that they meet in the tile. */
    const int stripWidth = Pixgrid_OrientSwapsAxes(jobPtr->orientation)
	    ? STRIP_COLUMNS : jobPtr->storedWidth;
    for (int x0 = 0; x0 < jobPtr->storedWidth; x0 += stripWidth) {
	const int end = jobPtr->storedWidth - x0 < stripWidth
		? jobPtr->storedWidth : x0 + stripWidth;
	/* The band's source rows, each made once for its rows in the band. */
	const int lastRow = (jobPtr->rowEnd - 1) / ky;
	for (int sy = jobPtr->rowStart / ky; sy <= lastRow; sy++) {
	    const unsigned char *rowPtr = src->pixelPtr + (ptrdiff_t) sy * src->pitch;
	    const int first = sy * ky > jobPtr->rowStart ? sy * ky : jobPtr->rowStart;
	    const int stop = (sy + 1) * ky < jobPtr->rowEnd ? (sy + 1) * ky : jobPtr->rowEnd;
	    unsigned char *direct = Pixgrid_AreaDirectRow(jobPtr, 0, first);
	    if (direct != NULL) {
		/* The whole row made in the target once, then copied there. */
		RepeatPixels(rowPtr, 0, jobPtr->storedWidth, kx, jobPtr, direct);
		for (int t = first + 1; t < stop; t++) {
		    memcpy(Pixgrid_AreaDirectRow(jobPtr, 0, t), direct,
			    4 * (size_t) jobPtr->storedWidth);
		}
		continue;
	    }
	    for (int c = x0; c < end; c += STRIP_COLUMNS) {
		const int n = end - c < STRIP_COLUMNS ? end - c : STRIP_COLUMNS;
		RepeatPixels(rowPtr, c, n, kx, jobPtr, out);
		for (int t = first; t < stop; t++) {
		    Pixgrid_AreaPutRow(jobPtr, c, t, out, n);
		}
	    }
	}
    }
}
