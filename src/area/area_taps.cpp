/*
 * area_taps.cpp --
 *
 *	The two-tap path of the area rule: enlargements, and shrinks where
 *	a target pixel is at most one unit (of the reduced lengths) longer
 *	than a source pixel, so that each lies in one or two source pixels
 *	per axis; the same size on one axis among them. Each source row
 *	is reduced along x once per strip of target columns, into planes of
 *	sums (kernels.h), and kept while the target rows that straddle it or
 *	lie in it are finished from it and its neighbour. A target row that
 *	lies in one source row is finished from that row alone, with the
 *	area of its x weights, which gives the same quotients (every sum and
 *	the area are then a factor of the y weight smaller); the next target
 *	rows in that source row are the same row again. Where target rows
 *	are fewer than source rows, a kernel may make each straight from its
 *	two source rows instead. Areas past those that single precision
 *	holds take wide rows: 32-bit planes, finished in double precision.
 */

#include <string.h>

#include <type_traits>

#include "area_fast.h"
#include "kernels.h"

namespace {

const int COLUMNS = PIXGRID_AREA_TAP_COLUMNS;
static_assert(PIXGRID_AREA_TILE_COLUMNS <= COLUMNS, "a tile's rows fit a strip");

/*
 * The two forms of the path's rows: areas up to PIXGRID_AREA_TAP_AREA in
 * the planes, words and quotients of single precision, larger ones in
 * 32-bit planes finished in double precision (kernels.h).
 */

struct NarrowTaps {
    typedef PixgridAreaTapRow Row;
    typedef PixgridAreaTapFinish Finish;

    static void
    Reduce(const PixgridAreaJob *jobPtr, const unsigned char *rowPtr,
	    const PixgridAreaTaps *tapsPtr, Row *rowOutPtr)
    {
	jobPtr->kernels->areaTapRow(rowPtr, jobPtr->srcPtr->width, tapsPtr, jobPtr->weighted,
		rowOutPtr);
    }

    static void
    Make(const PixgridAreaJob *jobPtr, const Finish *finishPtr, unsigned char *outPtr)
    {
	jobPtr->kernels->areaTapFinish(finishPtr, outPtr);
    }

    static void
    Weigh(Finish *finishPtr, uint32_t w0, uint32_t w1, uint64_t area)
    {
	finishPtr->w0 = (float) w0;
	finishPtr->w1 = (float) w1;
	finishPtr->area = (int) area;
    }
};

struct WideTaps {
    typedef PixgridAreaTapWideRow Row;
    typedef PixgridAreaTapWideFinish Finish;

    static void
    Reduce(const PixgridAreaJob *jobPtr, const unsigned char *rowPtr,
	    const PixgridAreaTaps *tapsPtr, Row *rowOutPtr)
    {
	jobPtr->kernels->areaTapWideRow(rowPtr, jobPtr->srcPtr->width, tapsPtr,
		jobPtr->weighted, rowOutPtr);
    }

    static void
    Make(const PixgridAreaJob *jobPtr, const Finish *finishPtr, unsigned char *outPtr)
    {
	jobPtr->kernels->areaTapWideFinish(finishPtr, outPtr);
    }

    static void
    Weigh(Finish *finishPtr, uint32_t w0, uint32_t w1, uint64_t area)
    {
	finishPtr->w0 = w0;
	finishPtr->w1 = w1;
	finishPtr->area = (uint32_t) area;
    }
};

/*
 * Stack budget: the taps (7.5 KiB), two reduced rows (13.5 KiB each, or
 * 10.5 wide) and a finished row (1.5 KiB).
 */

template <class Row>
struct TapStrip {
    PixgridAreaTaps taps;
    Row rows[2];
    int held[2];			/* The source row in each, or -1. */
    ptrdiff_t firstByte, nBytes;	/* The part of a source row read. */
    int prefetched;			/* Rows before this were asked for. */
    unsigned char out[4 * COLUMNS];
};

/*
 * A strip reads a part of each source row, which the hardware's prefetch
 * is slow to foresee: the part of the row this many rows on is asked for
 * as a row is reduced. It writes a part of each target row too: from
 * reduced rows, the part WRITE_AHEAD rows on is asked for as a row is
 * made. Targets past the caches wait for their rows' lines otherwise
 * (2000 x 1500 -> 2400 x 1800 straight took 0.56 of the time with it,
 * 1600 x 1200 -> 1840 x 1380 weighted 0.9; 1000 x 750 -> 1150 x 850,
 * which stays in the caches, about the same). Rows made straight from two
 * source rows took longer with it (3840 x 2160 -> 2560 x 1440: 1.1 times).
 */

const int AHEAD = 2;
const int WRITE_AHEAD = 2;

void
Prefetch(
    const unsigned char *firstPtr,
    ptrdiff_t nBytes)
{
    for (ptrdiff_t b = 0; b < nBytes; b += 64) {
	__builtin_prefetch(firstPtr + b);
    }
}

/* The strip's part of every source row before `end` not yet asked for. */

template <class Row>
void
PrefetchRows(
    const PixgridAreaJob *jobPtr,
    TapStrip<Row> *s,
    int end)
{
    const Tk_PhotoImageBlock *src = jobPtr->srcPtr;
    if (end > src->height) {
	end = src->height;
    }
    for (; s->prefetched < end; s->prefetched++) {
	Prefetch(src->pixelPtr + (ptrdiff_t) s->prefetched * src->pitch + s->firstByte,
		s->nBytes);
    }
}

/* The reduced source row r, made in a slot other than keep's if needed. */

template <class Taps>
const typename Taps::Row *
ReducedRow(
    const PixgridAreaJob *jobPtr,
    TapStrip<typename Taps::Row> *s,
    int r,
    int keep)				/* A source row to keep, or -1. */
{
    for (int k = 0; k < 2; k++) {
	if (s->held[k] == r) {
	    return &s->rows[k];
	}
    }
    const int k = s->held[0] == keep && keep >= 0 ? 1 : 0;
    const Tk_PhotoImageBlock *src = jobPtr->srcPtr;
    const unsigned char *rowPtr = src->pixelPtr + (ptrdiff_t) r * src->pitch;
    PrefetchRows(jobPtr, s, r + AHEAD + 1);
    Taps::Reduce(jobPtr, rowPtr, &s->taps, &s->rows[k]);
    s->held[k] = r;
    return &s->rows[k];
}

/*
 * The spans of successive target positions of an axis whose spans are of
 * one or two source positions, as Pixgrid_AreaSpanOf gives them, without
 * its divisions: position j starts rem units into source position lo.
 */

struct SpanSteps {
    uint64_t s, t;			/* Source and target lengths. */
    int lo;
    uint64_t rem;			/* 0 .. s - 1 */

    SpanSteps(const PixgridAreaAxis &axis, int j)
	: s(axis.sourceLength), t(axis.targetLength)
    {
	const uint64_t start = (uint64_t) j * t;
	lo = (int) (start / s);
	rem = start - (uint64_t) lo * s;
    }

    PixgridAreaSpan
    Span() const
    {
	PixgridAreaSpan span;
	span.lo = lo;
	if (rem + t <= s) {
	    span.n = 1;
	    span.first = span.last = (uint32_t) t;
	} else {
	    span.n = 2;
	    span.first = (uint32_t) (s - rem);
	    span.last = (uint32_t) (rem + t - s);
	}
	return span;
    }

    void
    Next()
    {
	/* t <= s + 1: at most two whole source positions on. */
	rem += t;
	while (rem >= s) {
	    rem -= s;
	    lo++;
	}
    }
};

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaTapsOf --
 *
 *	The taps of n target columns of an axis of the two-tap path from
 *	column x0 on, laid out for the kernels (kernels.h).
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Fills *tapsPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaTapsOf(
    const PixgridAreaAxis *axisPtr,
    int x0,
    int n,				/* 1 .. PIXGRID_AREA_TAP_COLUMNS */
    PixgridAreaTaps *tapsPtr)
{
    PixgridAreaTaps &taps = *tapsPtr;
    taps.n = n;
    taps.area = (int) axisPtr->targetLength;
    SpanSteps columns(*axisPtr, x0);
    for (int j = 0; j < n; j++, columns.Next()) {
	const PixgridAreaSpan span = columns.Span();
	taps.lo[j] = span.lo;
	taps.pairs[j] = span.first | (span.n == 2 ? span.last << 16 : 0);
    }
    /* Kernels take eight or sixteen columns a step. */
    for (int j = n; j % 16 != 0; j++) {
	taps.lo[j] = taps.lo[n - 1];
	taps.pairs[j] = taps.pairs[n - 1];
    }
    for (int j = 0; j < ((n + 15) & ~15); j++) {
	taps.index[j] = taps.lo[j] - taps.lo[j & ~7];
    }
    if (taps.area < PIXGRID_AREA_TAP_BYTE_AREA) {
	for (int j = 0; j < ((n + 15) & ~15); j++) {
	    const int slot = Pixgrid_AreaTapWord(j, 0) / 4;
	    for (int c = 0; c < 4; c++) {
		taps.bytePairs[slot][2 * c] = (uint8_t) (taps.pairs[j] & 0xFFFF);
		taps.bytePairs[slot][2 * c + 1] = (uint8_t) (taps.pairs[j] >> 16);
	    }
	}
    }
}

namespace {

/*
 * The path in one form of its rows, strip by strip; each target row is
 * made from the source rows it lies in, which are reduced when not
 * already held, so any row can start a run. Kept out of line, so that
 * the two forms' strips do not share one frame.
 */

template <class Taps>
__attribute__((noinline)) void
TapsResample(
    const PixgridAreaJob *jobPtr,
    bool direct)			/* Target rows of two source rows made
					 * by areaTapDirectRow (narrow rows
					 * only). */
{
    TapStrip<typename Taps::Row> strip;
    const PixgridAreaAxis &x = jobPtr->x, &y = jobPtr->y;
    typename Taps::Finish finish;
    finish.weighted = jobPtr->weighted;
    finish.alphaTable = jobPtr->alphaTable;
    finish.alphaIdentity = jobPtr->alphaIdentity;
    /* Rows that become columns go through the tile, as wide as it. */
    const int stripColumns = Pixgrid_OrientSwapsAxes(jobPtr->orientation)
	    ? PIXGRID_AREA_TILE_COLUMNS : COLUMNS;
    for (int x0 = 0; x0 < x.targetSize; x0 += stripColumns) {
	PixgridAreaTaps &taps = strip.taps;
	Pixgrid_AreaTapsOf(&x, x0, x.targetSize - x0 < stripColumns
		? x.targetSize - x0 : stripColumns, &taps);
	strip.held[0] = strip.held[1] = -1;
	const int lastPixel = taps.lo[taps.n - 1] + 1 < jobPtr->srcPtr->width
		? taps.lo[taps.n - 1] + 1 : taps.lo[taps.n - 1];
	strip.firstByte = 4 * (ptrdiff_t) taps.lo[0];
	strip.nBytes = 4 * (ptrdiff_t) (lastPixel + 1 - taps.lo[0]);
	finish.n = taps.n;
	int single = -1;		/* Source row of the one-row row made last. */
	const unsigned char *madePtr = NULL;	/* Where it was made. */
	SpanSteps rows(y, jobPtr->rowStart);
	strip.prefetched = rows.lo;
	for (int t = jobPtr->rowStart; t < jobPtr->rowEnd; t++, rows.Next()) {
	    const PixgridAreaSpan span = rows.Span();
	    /* A row made in the tile stays while the tile's next rows are
	     * made (a flush keeps the rows' bytes), so it is copied for the
	     * rows that repeat it. */
	    unsigned char *outPtr = Pixgrid_AreaRowPlace(jobPtr, x0, t, taps.n, strip.out);
	    if (!direct && t + WRITE_AHEAD < jobPtr->rowEnd) {
		const unsigned char *aheadPtr = Pixgrid_AreaDirectRow(jobPtr, x0, t + WRITE_AHEAD);
		if (aheadPtr != NULL) {
		    for (int b = 0; b < 4 * taps.n; b += 64) {
			__builtin_prefetch(aheadPtr + b, 1);
		    }
		}
	    }
	    if (span.n == 1 && span.lo == single) {
		if (outPtr != madePtr) {
		    memcpy(outPtr, madePtr, 4 * (size_t) taps.n);
		}
	    } else if (span.n == 1) {
		finish.row0 = ReducedRow<Taps>(jobPtr, &strip, span.lo, -1);
		finish.row1 = NULL;
		Taps::Weigh(&finish, 1, 0, x.targetLength);
		Taps::Make(jobPtr, &finish, outPtr);
		single = span.lo;
		madePtr = outPtr;
	    } else {
		Taps::Weigh(&finish, span.first, span.last, x.targetLength * y.targetLength);
		bool made = false;
		if constexpr (std::is_same<Taps, NarrowTaps>::value) {
		    if (direct) {
			const Tk_PhotoImageBlock *src = jobPtr->srcPtr;
			const unsigned char *row0Ptr = src->pixelPtr
				+ (ptrdiff_t) span.lo * src->pitch;
			PrefetchRows(jobPtr, &strip, span.lo + 2 + AHEAD);
			jobPtr->kernels->areaTapDirectRow(row0Ptr, row0Ptr + src->pitch,
				src->width, &taps, &finish, outPtr);
			made = true;
		    }
		}
		if (!made) {
		    finish.row0 = ReducedRow<Taps>(jobPtr, &strip, span.lo, span.lo + 1);
		    finish.row1 = ReducedRow<Taps>(jobPtr, &strip, span.lo + 1, span.lo);
		    Taps::Make(jobPtr, &finish, outPtr);
		}
		single = -1;
	    }
	    Pixgrid_AreaRowMade(jobPtr, x0, t, taps.n, outPtr, strip.out);
	}
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaTapsResample --
 *
 *	Runs the two-tap path over the band, its rows in the form that its
 *	area takes.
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
Pixgrid_AreaTapsResample(
    const PixgridAreaJob *jobPtr)
{
    const PixgridAreaAxis &x = jobPtr->x, &y = jobPtr->y;
    if (x.targetLength * y.targetLength > PIXGRID_AREA_TAP_AREA) {
	TapsResample<WideTaps>(jobPtr, false);
	return;
    }
    /*
     * Where target rows are fewer than source rows, each target row is
     * made straight from its two source rows, every source row then being
     * read by one or two target rows instead of reduced into planes for
     * them (1920 x 1080 -> 1280 x 720 took 0.70 of the time with random
     * alpha, 0.80 opaque). Where more, each source row serves several
     * target rows, and its reduction is made once (800 x 600 -> 1840 x
     * 1380 took 1.25 times as long made straight). There the y length is
     * at least 2, so the x length is at most 64, which the direct rows'
     * words need.
     */
    TapsResample<NarrowTaps>(jobPtr, jobPtr->kernels->areaTapDirectRow != NULL
	    && y.targetLength > y.sourceLength);
}
