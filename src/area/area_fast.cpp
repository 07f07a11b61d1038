/*
 * area_fast.cpp --
 *
 *	The area rule for sources in Tk's layout, in strips of target columns:
 *	each source row reduced along x by the kernel set's areaReduceRow
 *	into 32-bit sums, the rows of a target row added with their y weights
 *	in double precision, which holds these integers exactly (every sum is
 *	below 2^53), and each pixel finished with one division per channel
 *	(with AVX2 mostly a product by a reciprocal instead, exact as
 *	quotient_avx2.h says).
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
#ifdef PIXGRID_HAVE_SSE2
#include "tile_sse2.h"
#endif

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
    /* A strip of whole rows reads the source in its order, which the
     * hardware foresees: asking too would only crowd its queue. */
    const bool prefetch = stripBytes < 4 * src->width;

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
		if (prefetch && r + 2 < src->height) {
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
	strip.weightsPtr = jobPtr->x.sourceLength <= PIXGRID_AREA_LARGE_WEIGHT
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

/* Blocks hold about this many source rows: sixteen target rows of a
 * shrink by 10 along y read 160 rows, whose parts the strips came back to
 * past the hardware's prefetch (4000 x 3000 -> 400 x 300 straight: 1.7 ->
 * 1.4 x pix_grid). Rows that become columns then fill a tile only in
 * part, whose shorter runs cost little beside the reading of a target
 * this small (-orient 6 to 160 x 120: 0.74 of the time of whole tiles). */

const int BLOCK_SOURCE_ROWS = 80;

/* Target rows a strip serves in turn: as many as BLOCK_SOURCE_ROWS
 * allows, every target row having two source rows or more, and where
 * rows become columns a whole number of tiles (TILE_ROW_BLOCK), which
 * they fill in turn, or fewer where the shrink is deeper. Each block
 * plans its strips anew, which took a tenth of the time of 4000 x 3000
 * -> 2300 x 1700 in blocks of 16 rows (40: 0.93 of the time; turned, 32
 * rows took -orient 6 from 1.12 to 1.05 times -orient 1). */

const int TILE_ROW_BLOCK = PIXGRID_AREA_TILE_ROWS;
const int ROW_BLOCK = BLOCK_SOURCE_ROWS / 2;

struct ColumnStrip {
    const PixgridAreaJob *jobPtr;
    int x0, nx;
    int firstColumn, nColumns;		/* The source columns it reads. */
    PixgridAreaSpan spans[STRIP_COLUMNS];
    bool hasTriples;			/* Every span has at most three columns,
					 * and triples holds them so. */
    bool hasQuads;			/* Else at most four, and quads holds
					 * them so. */
    union {
	PixgridAreaTriple triples[STRIP_COLUMNS];
	PixgridAreaQuad quads[STRIP_COLUMNS];
    };
    bool hasTriplePlanes;		/* The weighted sums are made in planes
					 * and finished from the triples'
					 * planes (PixgridAreaTriplePlanes),
					 * which then take the doubles' room. */
    bool hasWords;			/* The plain sums are made as words
					 * (kernels.h), with the triples. */
    bool hasWordPlanes;			/* And in planes, finished from the
					 * triples' planes. */
    /* The column sums, and three columns past a strip's for the triples
     * and quads: the plain sums' at the end, the premultiplied ones' in
     * the plain sums' room. */
    uint32_t columns[COLUMN_STRIP * LANES + 3 * PIXGRID_AREA_PLAIN_LANES];
    union {
	double sums[STRIP_COLUMNS * LANES];
	struct {
	    /* Sixteen copies of the last span past the strip's. */
	    uint32_t weights[3][STRIP_COLUMNS + 16];
	    int32_t firsts[STRIP_COLUMNS + 16];
	} triplePlanes;
    };
    unsigned char out[4 * STRIP_COLUMNS];
    unsigned char straight[4 * STRIP_COLUMNS];	/* FinishMixed's. */
};

/*
 * The target columns of a strip that one call of ColumnStripRow makes:
 * the whole strip, or one of PARTS parts where a block of the strip
 * mixed alpha sums of 0 with others, so that its next blocks pay for
 * both forms of sums only in the part where they meet.
 */

struct StripPart {
    int j0, nx;				/* Its target columns, from the strip's. */
    int firstColumn, nColumns;		/* The source columns it reads. */
};

/* Eight of 32 target columns rather than four of 64: 0.91 to 0.93 of the
 * time of half-transparent sources. */
const int PARTS = 8;

StripPart
WholeStrip(
    const ColumnStrip *s)
{
    StripPart part;
    part.j0 = 0;
    part.nx = s->nx;
    part.firstColumn = s->firstColumn;
    part.nColumns = s->nColumns;
    return part;
}

/* Part k of PARTS, of about equal widths; empty past a narrow strip's. */

StripPart
PartOfStrip(
    const ColumnStrip *s,
    int k)
{
    StripPart part;
    const int width = (s->nx + PARTS - 1) / PARTS;
    part.j0 = k * width < s->nx ? k * width : s->nx;
    part.nx = s->nx - part.j0 < width ? s->nx - part.j0 : width;
    if (part.nx == 0) {
	part.firstColumn = part.nColumns = 0;
	return part;
    }
    const PixgridAreaSpan &last = s->spans[part.j0 + part.nx - 1];
    part.firstColumn = s->spans[part.j0].lo;
    part.nColumns = last.lo + last.n - part.firstColumn;
    return part;
}

/*
 * The spans of target columns j, j + 1, ... in turn without a division:
 * target column j starts at o = j * t - lo * s units into source column
 * lo (t = q * s + r the target, s the source length), and each next one
 * r units further on, q columns and a carry on.
 */

struct SpanWalk {
    uint64_t s, t, q, r;
    uint64_t offset;			/* o, below s. */
    int lo;
};

void
StartWalk(
    SpanWalk *walkPtr,
    const PixgridAreaAxis &axis,
    int j)
{
    walkPtr->s = axis.sourceLength;
    walkPtr->t = axis.targetLength;
    walkPtr->q = axis.targetLength / axis.sourceLength;
    walkPtr->r = axis.targetLength % axis.sourceLength;
    const PixgridAreaSpan span = Pixgrid_AreaSpanOf(&axis, j);
    walkPtr->lo = span.lo;
    walkPtr->offset = (uint64_t) j * axis.targetLength - (uint64_t) span.lo * axis.sourceLength;
}

/* The span of the walk's column (as Pixgrid_AreaSpanOf), then the next. */

inline PixgridAreaSpan
NextSpan(
    SpanWalk *w)
{
    /* The column ends o + t = q * s + (o + r) units past lo's start. */
    const uint64_t rest = w->offset + w->r;
    PixgridAreaSpan span;
    span.lo = w->lo;
    span.n = (int) w->q + (rest == 0 ? 0 : rest <= w->s ? 1 : 2);
    if (span.n == 1) {
	span.first = span.last = (uint32_t) w->t;
    } else {
	span.first = (uint32_t) (w->s - w->offset);
	span.last = (uint32_t) (w->offset + w->t - (uint64_t) (span.n - 1) * w->s);
    }
    const bool carry = rest >= w->s;
    w->offset = carry ? rest - w->s : rest;
    w->lo += (int) w->q + (carry ? 1 : 0);
    return span;
}

/* Cuts the strip from x0: target columns while their sources fit; the
 * walk stands at x0 and ends past the strip. */

void
PlanColumnStrip(
    ColumnStrip *s,
    int x0,
    SpanWalk *walkPtr)
{
    const PixgridAreaAxis &x = s->jobPtr->x;
    const uint32_t whole = (uint32_t) x.sourceLength;
    const int firstColumn = walkPtr->lo;
    /* Counted here, not in *s, which the stores below might alias: the
     * plan is made anew for every block of rows. */
    int nx = 0, nColumns = 0;
    SpanWalk walk = *walkPtr;
    while (x0 + nx < x.targetSize && nx < STRIP_COLUMNS) {
	const SpanWalk before = walk;
	const PixgridAreaSpan span = NextSpan(&walk);
	const int end = span.lo + span.n - firstColumn;
	if (end > COLUMN_STRIP) {
	    walk = before;
	    break;
	}
	if (s->hasTriples) {
	    s->triples[nx] = Pixgrid_AreaTripleOf(&span, whole);
	} else if (s->hasQuads) {
	    s->quads[nx] = Pixgrid_AreaQuadOf(&span, whole);
	}
	s->spans[nx++] = span;
	nColumns = end;
    }
    if ((s->hasTriplePlanes || s->hasWordPlanes) && nx > 0) {
	for (int j = 0; j < nx + 16; j++) {
	    const PixgridAreaTriple &t = s->triples[j < nx ? j : nx - 1];
	    for (int i = 0; i < 3; i++) {
		s->triplePlanes.weights[i][j] = t.w[i];
	    }
	    s->triplePlanes.firsts[j] = t.lo;
	}
    }
    *walkPtr = walk;
    s->x0 = x0;
    s->nx = nx;
    s->firstColumn = firstColumn;
    s->nColumns = nColumns;
}

/* Whether the one-step finish of triples holds its pixels' sums: 511 *
 * 255 D below 2^31 (area_columns_avx2.cpp). */

inline bool
TripleFinishHolds(
    const PixgridAreaJob *job)
{
    return 511.0 * 255.0 * job->area < 2147483648.0;
}

/*
 * Whether the call takes the kernels' weighted form of four sums: its
 * row weights (at most the source length, every target row being two or
 * more source rows) and rows per target row within the form's bounds.
 * The planner's bounds imply both (a y target length of at most 33025
 * and 2.5 to 100 source rows a target row leave a source length below
 * 13211 and at most 102 rows); they are checked here all the same, as
 * the form's own.
 */

bool
TakesPremultiplied(
    const PixgridAreaJob *job)
{
    const PixgridAreaAxis &y = job->y;
    return job->weighted && job->kernels->areaSumPremultiplied != NULL
	    && y.targetLength > y.sourceLength
	    && y.sourceLength <= PIXGRID_AREA_PRE_MAX_WEIGHT
	    && y.targetLength / y.sourceLength + 2 <= PIXGRID_AREA_PRE_MAX_ROWS;
}

/*
 * Whether every column of a block has the alpha sum `sum`, from its
 * column sums (stride lanes a column, the alpha sum at lane alpha). A
 * column's alpha sum is 255 times the weights of its rows, which add up
 * to the target length, only where every alpha is 255, and 0 only where
 * every alpha is 0.
 */

bool
AllAlphaSums(
    const uint32_t *columns,
    int nColumns,
    int stride,
    int alpha,
    uint32_t sum)
{
    for (int i = 0; i < nColumns; i++) {
	if (columns[stride * i + alpha] != sum) {
	    return false;
	}
    }
    return true;
}

/*
 * Whether weighted colour over the block is its straight colour: where
 * every alpha is 255 (A = 255 D), and where every alpha is 0 (A = 0 in
 * every target pixel, which then takes the straight value).
 */

inline bool
StraightWillDo(
    const uint32_t *columns,
    int nColumns,
    int stride,
    int alpha,
    uint32_t opaqueSum)
{
    return AllAlphaSums(columns, nColumns, stride, alpha, opaqueSum)
	    || AllAlphaSums(columns, nColumns, stride, alpha, 0);
}

/*
 * The plain sums' place in the columns' room: its second half, so that
 * the premultiplied sums (the first) can be made beside them.
 */

uint32_t *
PlainSums(
    ColumnStrip *s)
{
    static_assert(PIXGRID_AREA_PRE_LANES + PIXGRID_AREA_PLAIN_LANES <= LANES,
	    "the columns' room holds both forms");
    return s->columns + PIXGRID_AREA_PRE_LANES * COLUMN_STRIP;
}

/* The plain sums as words take the same room, in planes too. */

uint16_t *
PlainWords(
    ColumnStrip *s)
{
    return (uint16_t *) PlainSums(s);
}

const int WORD_PLANE_STRIDE = 2 * COLUMN_STRIP;
static_assert(3 * WORD_PLANE_STRIDE + COLUMN_STRIP + PIXGRID_AREA_WORD_PLANE_WINDOW
	<= 2 * (int) (sizeof ColumnStrip::columns / sizeof(uint32_t)
	    - PIXGRID_AREA_PRE_LANES * COLUMN_STRIP),
	"the last word plane's window lies in the plain sums' room");

/* The part's spans as triples in planes. */

PixgridAreaTriplePlanes
TriplePlanesOf(
    const ColumnStrip *s,
    const StripPart &part)
{
    return {{s->triplePlanes.weights[0] + part.j0, s->triplePlanes.weights[1] + part.j0,
	    s->triplePlanes.weights[2] + part.j0}, s->triplePlanes.firsts + part.j0};
}

/*
 * The part's row in straight colour (s->straight), from the plain sums,
 * made here unless havePlain: where some pixel's alpha sum is 0, its
 * weighted colour is its straight one.
 */

void
StraightRow(
    ColumnStrip *s,
    const PixgridAreaPlainRow *plainPtr,
    const unsigned char *firstPtr,
    const PixgridAreaSpan &rows,
    int m,
    bool havePlain)
{
    const PixgridAreaJob *job = s->jobPtr;
    if (!havePlain) {
	job->kernels->areaPlainSumColumns(firstPtr, job->srcPtr->pitch, rows.n, rows.first,
		(uint32_t) job->y.sourceLength, rows.last, m, PlainSums(s));
    }
    job->kernels->areaPlainSpanFinish(plainPtr, s->straight);
}

/*
 * A row of the weighted form of four sums where some pixel's alpha sum
 * is 0: the row in straight colour from the plain sums (made here unless
 * havePlain), then every pixel of A > 0 finished from its premultiplied
 * sums (s->sums). Alpha is the same in both.
 */

void
FinishMixed(
    ColumnStrip *s,
    const StripPart &part,
    const PixgridAreaPlainRow *plainPtr,
    const unsigned char *firstPtr,
    const PixgridAreaSpan &rows,
    int m,
    bool havePlain,
    unsigned char *outPtr)
{
    const PixgridAreaJob *job = s->jobPtr;
    StraightRow(s, plainPtr, firstPtr, rows, m, havePlain);
    const int lanes = PIXGRID_AREA_PRE_LANES;
    for (int j = 0; j < part.nx;) {
	const double *p = s->sums + lanes * j;
	int n = 1;
	if (j + 4 <= part.nx && p[3] != 0.0 && p[lanes + 3] != 0.0 && p[2 * lanes + 3] != 0.0
		&& p[3 * lanes + 3] != 0.0) {
	    n = 4;
	} else if (p[3] == 0.0) {
	    memcpy(outPtr + 4 * j, s->straight + 4 * j, 4);
	    j++;
	    continue;
	}
	job->kernels->areaFinishPremultiplied(p, n, job->area, job->alphaTable,
		job->alphaIdentity, outPtr + 4 * j);
	j += n;
    }
}

/*
 * Pixels of alpha sum 0 from the row in straight colour, the spans' (n
 * triples or quads) columns' alpha sums at alphas[stride * i]: every
 * tap looked at, without the early way out of a loop over the span's
 * columns, which sources of transparent patches mispredicted (squares
 * of 40 pixels, 4000 x 3000 -> 2300 x 1700: a sixth of the time). A column of weight 0 past a span's counts as 0; the
 * columns' room holds it (the kernels read it too).
 */

template <class Span>
void
TakeClearPixels(
    const Span *spans,
    int n,
    const uint32_t *alphas,
    int stride,
    int firstColumn,
    const unsigned char *straight,
    unsigned char *outPtr)
{
    const int taps = (int) (sizeof spans->w / sizeof spans->w[0]);
    for (int j = 0; j < n; j++) {
	const uint32_t *alpha = alphas + stride * (ptrdiff_t) (spans[j].lo - firstColumn);
	uint32_t any = 0;
	for (int i = 0; i < taps; i++) {
	    any |= spans[j].w[i] != 0 ? alpha[stride * i] : 0;
	}
	uint32_t pixel, clear;
	memcpy(&pixel, outPtr + 4 * j, 4);
	memcpy(&clear, straight + 4 * j, 4);
	pixel = any == 0 ? clear : pixel;
	memcpy(outPtr + 4 * j, &pixel, 4);
    }
}

/*
 * A row that a one-step kernel finished but where some pixel's alpha sum
 * is 0 (a span whose columns all have alpha sums of 0, column i's at
 * alphas[stride * i]): those pixels from the row in straight colour.
 * Alpha is the same in both.
 */

void
FinishTransparent(
    ColumnStrip *s,
    const StripPart &part,
    const PixgridAreaPlainRow *plainPtr,
    const unsigned char *firstPtr,
    const PixgridAreaSpan &rows,
    int m,
    bool havePlain,
    const uint32_t *alphas,
    int stride,
    unsigned char *outPtr)
{
    StraightRow(s, plainPtr, firstPtr, rows, m, havePlain);
    if (s->hasTriples) {
	TakeClearPixels(s->triples + part.j0, part.nx, alphas, stride, part.firstColumn,
		s->straight, outPtr);
    } else {
	TakeClearPixels(s->quads + part.j0, part.nx, alphas, stride, part.firstColumn,
		s->straight, outPtr);
    }
}

/*
 * One target row of a part of the strip: its column sums, the target
 * columns and the finished pixels. Straight colour takes the four-lane
 * sums of kernels.h's plain form; so does weighted colour where
 * *straightPtr guesses that straight colour will do (StraightWillDo),
 * and a block where it did not is summed again in the weighted form,
 * while its rows are still in the caches; *straightPtr is left saying
 * whether straight colour would have done for this block. Returns
 * whether the block mixed alpha sums of 0 with others in the weighted
 * form of four sums, and so paid for both forms.
 */

inline bool
ColumnStripRow(
    ColumnStrip *s,
    const StripPart &part,
    PixgridAreaFinish *finishPtr,
    const PixgridAreaPlainRow *callPlainPtr,
    const PixgridAreaSpan &rows,
    bool premultiplied,			/* TakesPremultiplied. */
    bool *straightPtr,
    unsigned char *outPtr)		/* The part's first pixel. */
{
    const PixgridAreaJob *job = s->jobPtr;
    const Tk_PhotoImageBlock *src = job->srcPtr;
    const PixgridKernels *kernels = job->kernels;
    const uint32_t wholeY = (uint32_t) job->y.sourceLength;
    const PixgridAreaSpan *spans = s->spans + part.j0;
    PixgridAreaPlainRow plainRow = *callPlainPtr;
    plainRow.spans = spans;
    plainRow.triples = s->hasTriples ? s->triples + part.j0 : NULL;
    plainRow.quads = s->hasQuads ? s->quads + part.j0 : NULL;
    plainRow.n = part.nx;
    plainRow.firstColumn = part.firstColumn;
    const PixgridAreaPlainRow *plainPtr = &plainRow;
    /* Below 255 * PIXGRID_AREA_MAX_REDUCED < 2^24. */
    const uint32_t opaqueSum = 255u * (uint32_t) job->y.targetLength;
    const unsigned char *firstPtr = src->pixelPtr + (ptrdiff_t) rows.lo * src->pitch
	    + 4 * (ptrdiff_t) part.firstColumn;
    /* Whole groups of eight columns where the row and the sums have them:
     * a kernel's last few columns take longer than a group. */
    int m = (part.nColumns + 7) & ~7;
    if (m > COLUMN_STRIP || part.firstColumn + m > src->width) {
	m = part.nColumns;
    }
    bool triedPlain = !job->weighted || *straightPtr;
    if (triedPlain && s->hasWords) {
	/* Opaque, or all transparent, as the 32-bit form below. */
	const int alphas = s->hasWordPlanes
		? kernels->areaPlainSumWordPlanes(firstPtr, src->pitch, rows.n, rows.first,
			wholeY, rows.last, m, WORD_PLANE_STRIDE, PlainWords(s))
		: kernels->areaPlainSumWords(firstPtr, src->pitch, rows.n, rows.first, wholeY,
			rows.last, m, PlainWords(s));
	if (!job->weighted || alphas != 0) {
	    plainRow.words = PlainWords(s);
	    if (s->hasWordPlanes) {
		const PixgridAreaTriplePlanes spanPlanes = TriplePlanesOf(s, part);
		kernels->areaPlainWordFinishPlanes(&plainRow, WORD_PLANE_STRIDE, &spanPlanes,
			outPtr);
	    } else {
		kernels->areaPlainWordFinish(&plainRow, outPtr);
	    }
	    return false;
	}
	/* The weighted form's mixed rows need the 32-bit sums. */
	*straightPtr = false;
	triedPlain = false;
    } else if (triedPlain) {
	/* The columns past the part's own that it reads count too: a block
	 * said opaque, or clear, is so. */
	const int alphas = kernels->areaPlainSumColumns(firstPtr, src->pitch, rows.n,
		rows.first, wholeY, rows.last, m, PlainSums(s));
	if (!job->weighted || alphas != 0) {
	    kernels->areaPlainSpanFinish(plainPtr, outPtr);
	    return false;
	}
	*straightPtr = false;
    }
    if (s->hasTriplePlanes) {
	/* The one-step finish of triples from the sums in planes, which
	 * take the first half of the columns' room. */
	static_assert(PIXGRID_AREA_PRE_LANES * COLUMN_STRIP + PIXGRID_AREA_PLANE_WINDOW
		<= (int) (sizeof s->columns / sizeof s->columns[0]),
		"the last plane's window lies in the columns' room");
	uint32_t *alphas = s->columns + 3 * COLUMN_STRIP;
	kernels->areaSumPremultipliedPlanes(firstPtr, src->pitch, rows.n, rows.first, wholeY,
		rows.last, m, COLUMN_STRIP, s->columns);
	if (!triedPlain) {
	    *straightPtr = StraightWillDo(alphas, part.nColumns, 1, 0, opaqueSum);
	}
	const PixgridAreaTriplePlanes spanPlanes = TriplePlanesOf(s, part);
	const int finished = kernels->areaTripleFinishPlanes(s->columns, COLUMN_STRIP,
		part.firstColumn, &spanPlanes, part.nx, (uint32_t) job->area, job->alphaTable,
		job->alphaIdentity, outPtr);
	if (!finished) {
	    FinishTransparent(s, part, plainPtr, firstPtr, rows, m, triedPlain, alphas, 1,
		    outPtr);
	}
	return !finished;
    }
    if (premultiplied) {
	kernels->areaSumPremultiplied(firstPtr, src->pitch, rows.n, rows.first, wholeY,
		rows.last, m, s->columns);
	if (!triedPlain) {
	    *straightPtr = StraightWillDo(s->columns, part.nColumns, PIXGRID_AREA_PRE_LANES, 3,
		    opaqueSum);
	}
	/* A span's columns between its first and last: at most
	 * targetLength / sourceLength, each column's sums at most the y
	 * target length times 65025. */
	const uint64_t innerMax = job->x.targetLength / job->x.sourceLength
		* job->y.targetLength * 65025u;
	/* A pixel's premultiplied sums are at most 65025 D. */
	const bool tripleSums = plainRow.triples != NULL && 65025.0 * job->area <= 4294967295.0;
	/* Span and finish in one where the kernels have the form. */
	int finished = -1;
	if (tripleSums && kernels->areaTripleFinishPremultiplied != NULL
		&& TripleFinishHolds(job)) {
	    finished = kernels->areaTripleFinishPremultiplied(s->columns, part.firstColumn,
		    plainRow.triples, part.nx, (uint32_t) job->area, job->alphaTable,
		    job->alphaIdentity, outPtr);
	} else if (plainRow.quads != NULL && kernels->areaQuadFinishPremultiplied != NULL
		&& 255.0 * job->area < 1073741824.0) {
	    finished = kernels->areaQuadFinishPremultiplied(s->columns, part.firstColumn,
		    plainRow.quads, part.nx, (uint32_t) job->area, job->alphaTable,
		    job->alphaIdentity, outPtr);
	}
	if (finished == 0) {
	    FinishTransparent(s, part, plainPtr, firstPtr, rows, m, triedPlain,
		    s->columns + 3, PIXGRID_AREA_PRE_LANES, outPtr);
	}
	if (finished >= 0) {
	    return finished == 0;
	}
	kernels->areaSpanPremultiplied(s->columns, spans, part.nx, part.firstColumn,
		(uint32_t) job->x.sourceLength, innerMax < 0x80000000u,
		tripleSums ? plainRow.triples : NULL, s->sums);
	if (!kernels->areaFinishPremultiplied(s->sums, part.nx, job->area, job->alphaTable,
		job->alphaIdentity, outPtr)) {
	    FinishMixed(s, part, plainPtr, firstPtr, rows, m, triedPlain, outPtr);
	    return true;
	}
	return false;
    }
    kernels->areaSumColumns(firstPtr, src->pitch, rows.n, rows.first, wholeY, rows.last, m,
	    s->columns);
    if (!triedPlain) {
	*straightPtr = StraightWillDo(s->columns, part.nColumns, LANES, PIXGRID_AREA_RAW + 3,
		opaqueSum);
    }
    kernels->areaSpanColumns(s->columns, spans, part.nx, part.firstColumn,
	    (uint32_t) job->x.sourceLength, s->sums);
    finishPtr->n = part.nx;
    kernels->areaFinishRow(finishPtr, outPtr);
    return false;
}

/* The strips whose guess (StraightWillDo) is remembered from one block
 * of rows to the next; strips past them guess each block afresh. */

const int GUESSED_STRIPS = 1024;

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaColumnsResample --
 *
 *	The rows of each target row first: their column sums over a strip of
 *	source columns, then the target columns from those, so that no
 *	per-row state outlives a target row. Weighted, where the kernels
 *	have the form, from four premultiplied sums per column (a strip's
 *	row where a pixel's alpha sum is 0 takes those pixels from plain
 *	sums made beside them), else from the eight sums of the full form.
 *
 *	Straight colour needs only the plain sums, four lanes a column. So
 *	does weighted colour over a block (the strip's columns of one target
 *	row) whose alphas are all 255, or all 0, where it equals straight
 *	colour (kernels.h): such a block is summed plainly, which also tells
 *	whether it was so, and one that was not is summed again in the
 *	weighted form. Which to try first is guessed from the block above, so
 *	that a source with other alphas pays twice only where that changes.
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
    ColumnStrip strip;
    strip.jobPtr = jobPtr;
    strip.hasTriples = Pixgrid_AreaSpansAreTriples(&jobPtr->x);
    strip.hasQuads = !strip.hasTriples && Pixgrid_AreaSpansAreQuads(&jobPtr->x);
    /* Words where the kernels have them: the y weights add up to the y
     * target length, each x weight is at most the x source length. */
    strip.hasWords = strip.hasTriples && jobPtr->kernels->areaPlainSumWords != NULL
	    && jobPtr->y.targetLength <= PIXGRID_AREA_WORD_LENGTH
	    && jobPtr->x.sourceLength <= PIXGRID_AREA_WORD_WEIGHT;
    if (strip.hasTriples || strip.hasQuads) {
	/* The columns past a strip's that they read are then set. */
	memset(strip.columns, 0, sizeof(strip.columns));
    }
    PixgridAreaFinish finish;
    finish.first = NULL;
    finish.current = NULL;
    finish.inner = strip.sums;
    finish.n = 0;
    finish.single = 0;
    finish.withInner = 1;
    finish.wFirst = finish.wLast = 0.0;
    finish.area = jobPtr->area;
    finish.weighted = jobPtr->weighted;
    finish.alphaTable = jobPtr->alphaTable;
    finish.alphaIdentity = jobPtr->alphaIdentity;
    /* The plain rows' fields of the call; ColumnStripRow sets the part's
     * spans, triples, width and first column. */
    PixgridAreaPlainRow plain;
    plain.sums = PlainSums(&strip);
    plain.spans = NULL;
    plain.triples = NULL;
    plain.quads = NULL;
    plain.words = NULL;
    plain.n = 0;
    plain.firstColumn = 0;
    plain.whole = (uint32_t) jobPtr->x.sourceLength;
    plain.area = jobPtr->area;
    plain.alphaTable = jobPtr->alphaTable;
    plain.alphaIdentity = jobPtr->alphaIdentity;
    SpanWalk walk;
    const bool premultiplied = TakesPremultiplied(jobPtr);
    strip.hasTriplePlanes = premultiplied && strip.hasTriples
	    && jobPtr->kernels->areaTripleFinishPlanes != NULL
	    && TripleFinishHolds(jobPtr) && Pixgrid_AreaPlanesServe(&jobPtr->x);
    /* The triples' planes take the doubles' room, which only the weighted
     * form without them uses. */
    strip.hasWordPlanes = strip.hasWords
	    && jobPtr->kernels->areaPlainWordFinishPlanes != NULL
	    && (!jobPtr->weighted || strip.hasTriplePlanes);
    /* Per strip its guess, or the guesses of its parts once a block of
     * it mixed both forms (inParts). */
    bool straight[GUESSED_STRIPS][PARTS];
    bool inParts[GUESSED_STRIPS];
    for (int si = 0; si < GUESSED_STRIPS; si++) {
	inParts[si] = false;
	for (bool &guess : straight[si]) {
	    guess = true;
	}
    }
    /*
     * A block of target rows at a time, each strip planned once for them
     * and its rows made in turn: the source is read a few rows at a time,
     * in their order, and the rows of a strip that become columns fill
     * the tile together.
     */
    const int perRow = (int) ((jobPtr->y.targetLength + jobPtr->y.sourceLength - 1)
	    / jobPtr->y.sourceLength);
    int block = BLOCK_SOURCE_ROWS / perRow;
    block = block < 1 ? 1 : block > ROW_BLOCK ? ROW_BLOCK : block;
    if (Pixgrid_OrientSwapsAxes(jobPtr->orientation) && block > TILE_ROW_BLOCK) {
	block -= block % TILE_ROW_BLOCK;
    }
    for (int t0 = jobPtr->rowStart; t0 < jobPtr->rowEnd; t0 += block) {
	const int nRows = jobPtr->rowEnd - t0 < block ? jobPtr->rowEnd - t0 : block;
	PixgridAreaSpan rows[ROW_BLOCK];
	for (int k = 0; k < nRows; k++) {
	    rows[k] = Pixgrid_AreaSpanOf(&jobPtr->y, t0 + k);
	}
	StartWalk(&walk, jobPtr->x, 0);
	for (int x0 = 0, si = 0; x0 < jobPtr->x.targetSize; x0 += strip.nx, si++) {
	    PlanColumnStrip(&strip, x0, &walk);
	    bool spare[PARTS];
	    for (bool &guess : spare) {
		guess = true;
	    }
	    bool *guesses = si < GUESSED_STRIPS ? straight[si] : spare;
	    bool noParts = false;
	    bool *partsPtr = si < GUESSED_STRIPS ? &inParts[si] : &noParts;
	    for (int k = 0; k < nRows; k++) {
		unsigned char *outPtr = Pixgrid_AreaRowPlace(jobPtr, x0, t0 + k, strip.nx,
			strip.out);
		if (!*partsPtr) {
		    *partsPtr = ColumnStripRow(&strip, WholeStrip(&strip), &finish, &plain,
			    rows[k], premultiplied, &guesses[0], outPtr);
		    /* The parts start from the strip's guess. */
		    for (int q = 1; *partsPtr && q < PARTS; q++) {
			guesses[q] = guesses[0];
		    }
		} else {
		    /* Neighbouring parts guessed straight are one call: a
		     * wrong guess costs their block the weighted form too, but
		     * right ones save the calls (333² half-transparent: 0.94
		     * of the time; transparent squares of 40 pixels: 0.89 to
		     * 1.02). */
		    for (int q = 0; q < PARTS;) {
			StripPart part = PartOfStrip(&strip, q);
			int qEnd = q + 1;
			while (qEnd < PARTS && guesses[q] && guesses[qEnd]) {
			    const StripPart next = PartOfStrip(&strip, qEnd);
			    if (next.nx == 0) {
				break;
			    }
			    part.nx = next.j0 + next.nx - part.j0;
			    part.nColumns = next.firstColumn + next.nColumns - part.firstColumn;
			    qEnd++;
			}
			if (part.nx > 0) {
			    ColumnStripRow(&strip, part, &finish, &plain, rows[k], premultiplied,
				    &guesses[q], outPtr + 4 * part.j0);
			}
			for (int r = q + 1; r < qEnd; r++) {
			    guesses[r] = guesses[q];
			}
			q = qEnd;
		    }
		}
		Pixgrid_AreaRowMade(jobPtr, x0, t0 + k, strip.nx, outPtr, strip.out);
	    }
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaHalveResample --
 *
 *	An exact halving: every target pixel the mean of a 2 x 2 block,
 *	through the kernel set's areaHalveRow.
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
    const ptrdiff_t pitch = src->pitch;
    if (!Pixgrid_OrientSwapsAxes(jobPtr->orientation)) {
	unsigned char out[4 * STRIP_COLUMNS];
	for (int t = jobPtr->rowStart; t < jobPtr->rowEnd; t++) {
	    const unsigned char *rowPtr = src->pixelPtr + 2 * (ptrdiff_t) t * pitch;
	    /* The kernel asks for the next target row's source while it
	     * works on this one. */
	    const unsigned char *aheadPtr = t + 1 < jobPtr->storedHeight
		    ? rowPtr + 2 * pitch : NULL;
	    unsigned char *direct = Pixgrid_AreaDirectRow(jobPtr, 0, t);
	    if (direct != NULL) {
		jobPtr->kernels->areaHalveRow(rowPtr, pitch, jobPtr->storedWidth,
			jobPtr->weighted, jobPtr->alphaTable, jobPtr->alphaIdentity, aheadPtr,
			direct);
		continue;
	    }
	    for (int c = 0; c < jobPtr->storedWidth; c += STRIP_COLUMNS) {
		const int n = jobPtr->storedWidth - c < STRIP_COLUMNS
			? jobPtr->storedWidth - c : STRIP_COLUMNS;
		jobPtr->kernels->areaHalveRow(rowPtr + 8 * (ptrdiff_t) c, pitch, n,
			jobPtr->weighted, jobPtr->alphaTable, jobPtr->alphaIdentity,
			aheadPtr != NULL ? aheadPtr + 8 * (ptrdiff_t) c : NULL, out);
		Pixgrid_AreaPutRow(jobPtr, c, t, out, n);
	    }
	}
	return;
    }

    /*
     * Rows that become columns are made in the tile, sixteen rows of a
     * tile's width at a time. The tiles of a group of sixteen rows run
     * across a strip of GROUP_COLUMNS before the next rows: the source
     * rows' parts then stay at hand from one tile to the next, in the
     * caches and the TLB, where strips one tile wide read 2 KiB of a row
     * at a time, each row another page (4000 x 3000 at orientation 6:
     * 0.85 of the time of tile-wide strips).
     */
    const int GROUP_COLUMNS = 4 * PIXGRID_AREA_TILE_COLUMNS;
    const int TILE = PIXGRID_AREA_TILE_COLUMNS;
    unsigned char out[4 * PIXGRID_AREA_TILE_COLUMNS];
    for (int x0 = 0; x0 < jobPtr->storedWidth; x0 += GROUP_COLUMNS) {
	const int end = jobPtr->storedWidth - x0 < GROUP_COLUMNS
		? jobPtr->storedWidth : x0 + GROUP_COLUMNS;
	for (int t0 = jobPtr->rowStart; t0 < jobPtr->rowEnd; t0 += PIXGRID_AREA_TILE_ROWS) {
	    const int tEnd = jobPtr->rowEnd - t0 < PIXGRID_AREA_TILE_ROWS
		    ? jobPtr->rowEnd : t0 + PIXGRID_AREA_TILE_ROWS;
	    for (int c = x0; c < end; c += TILE) {
		const int n = end - c < TILE ? end - c : TILE;
		for (int t = t0; t < tEnd; t++) {
		    const unsigned char *rowPtr = src->pixelPtr + 2 * (ptrdiff_t) t * pitch
			    + 8 * (ptrdiff_t) c;
		    /*
		     * The kernel asks for the same columns sixteen target
		     * rows on: the group's strip comes to them after its
		     * other tiles, about 256 KiB of source later. One call
		     * ahead (the next row, or the next tile's first) was too
		     * near for the rows' parts, each on a page of its own
		     * (4000 x 3000 at orientation 6: 0.8 of its time).
		     */
		    const unsigned char *aheadPtr = t + PIXGRID_AREA_TILE_ROWS < jobPtr->rowEnd
			    ? rowPtr + 2 * (ptrdiff_t) PIXGRID_AREA_TILE_ROWS * pitch : NULL;
		    unsigned char *outPtr = Pixgrid_AreaRowPlace(jobPtr, c, t, n, out);
		    jobPtr->kernels->areaHalveRow(rowPtr, pitch, n, jobPtr->weighted,
			    jobPtr->alphaTable, jobPtr->alphaIdentity, aheadPtr, outPtr);
		    Pixgrid_AreaRowMade(jobPtr, c, t, n, outPtr, out);
		}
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

/*
 * Where the runs of a tile of nRows rows from stored row y0, column x0 go
 * (orientations 5 to 8): the target byte of column x0's run, and the step
 * to the next column's. The run's leftmost pixel is stored row y0, or the
 * last where orientations 6 and 7 run the rows from right to left.
 */

static PixgridOrientedRow
TileRuns(
    const PixgridAreaJob *jobPtr,
    int x0, int y0,
    int nRows)
{
    const bool backward = jobPtr->orientation == 6 || jobPtr->orientation == 7;
    const Tk_PhotoImageBlock *dst = jobPtr->dstPtr;
    PixgridOrientedRow runs = Pixgrid_OrientRow(jobPtr->orientation, x0,
	    backward ? y0 + nRows - 1 : y0, jobPtr->storedWidth, jobPtr->storedHeight,
	    dst->pitch, dst->pixelSize);
    runs.step = jobPtr->orientation == 5 || jobPtr->orientation == 6
	    ? dst->pitch : -(ptrdiff_t) dst->pitch;
    return runs;
}

void
Pixgrid_AreaFlushRows(
    const PixgridAreaJob *jobPtr)
{
    PixgridAreaTile *tile = jobPtr->tilePtr;
    if (tile == NULL || tile->nRows == 0) {
	return;
    }
    unsigned char run[4 * PIXGRID_AREA_TILE_ROWS];
    const bool backward = jobPtr->orientation == 6 || jobPtr->orientation == 7;
    const Tk_PhotoImageBlock *dst = jobPtr->dstPtr;
    const PixgridOrientedRow place = TileRuns(jobPtr, tile->x0, tile->y0, tile->nRows);
    const ptrdiff_t step = place.step;
    if (jobPtr->targetTkLayout) {
	unsigned char *p = dst->pixelPtr + place.start;
	const int nRows = tile->nRows;
	int k = 0;
#ifdef PIXGRID_HAVE_SSE2
	if (nRows == PIXGRID_AREA_TILE_ROWS) {
	    const unsigned char *rows[PIXGRID_AREA_TILE_ROWS];
	    for (int r = 0; r < nRows; r++) {
		rows[r] = tile->pixels[r];
	    }
	    k = tile->n & ~3;
	    Pixgrid_PutColumns16Sse2(rows, k, backward, p, step);
	    p += k * step;
	}
#endif
	for (; k < tile->n; k++, p += step) {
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
 * Pixgrid_AreaTileRow --
 *
 *	Where n finished pixels of stored row y, from stored column x0, are
 *	to be made when they go through the tile, so that a path may make
 *	them there instead of copying them in: the tile is first flushed if
 *	the row does not continue it. Pixgrid_AreaTileRowDone then takes
 *	the row.
 *
 * Results:
 *	The tile's row, or NULL where the row is put directly (by
 *	Pixgrid_AreaPutRow).
 *
 * Side effects:
 *	May flush the tile.
 *
 *----------------------------------------------------------------------
 */

unsigned char *
Pixgrid_AreaTileRow(
    const PixgridAreaJob *jobPtr,
    int x0, int y,
    int n)
{
    PixgridAreaTile *tile = jobPtr->tilePtr;
    if (tile == NULL || !Pixgrid_OrientSwapsAxes(jobPtr->orientation)
	    || n > PIXGRID_AREA_TILE_COLUMNS) {
	return NULL;
    }
    if (tile->nRows > 0 && (x0 != tile->x0 || n != tile->n || y != tile->y0 + tile->nRows)) {
	Pixgrid_AreaFlushRows(jobPtr);
    }
    if (tile->nRows == 0) {
	tile->x0 = x0;
	tile->y0 = y;
	tile->n = n;
	tile->runsPtr = NULL;
	if (jobPtr->targetTkLayout && y + PIXGRID_AREA_TILE_ROWS <= jobPtr->rowEnd) {
	    tile->runsPtr = jobPtr->dstPtr->pixelPtr
		    + TileRuns(jobPtr, x0, y, PIXGRID_AREA_TILE_ROWS).start;
	}
    }
    return tile->pixels[tile->nRows];
}

/*
 * Takes the row made at Pixgrid_AreaTileRow's place; a full tile is
 * flushed. While a tile fills, each row asks for the target lines of a
 * sixteenth of its runs, which lie a target row apart each, where the
 * hardware's prefetch does not look: the flush then finds them at hand.
 */

void
Pixgrid_AreaTileRowDone(
    const PixgridAreaJob *jobPtr)
{
    PixgridAreaTile *tile = jobPtr->tilePtr;
    if (tile->runsPtr != NULL) {
	const ptrdiff_t step = TileRuns(jobPtr, tile->x0, tile->y0, 1).step;
	const int r = tile->nRows;
	const int end = (r + 1) * tile->n / PIXGRID_AREA_TILE_ROWS;
	for (int k = r * tile->n / PIXGRID_AREA_TILE_ROWS; k < end; k++) {
	    unsigned char *p = tile->runsPtr + k * step;
	    __builtin_prefetch(p, 1);
	    __builtin_prefetch(p + 4 * PIXGRID_AREA_TILE_ROWS - 1, 1);
	}
    }
    if (++tile->nRows == PIXGRID_AREA_TILE_ROWS) {
	Pixgrid_AreaFlushRows(jobPtr);
    }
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
    unsigned char *rowPtr = Pixgrid_AreaTileRow(jobPtr, x0, y, n);
    if (rowPtr == NULL) {
	PutPixels(jobPtr, x0, y, pixels, n);
	return;
    }
    memcpy(rowPtr, pixels, 4 * (size_t) n);
    Pixgrid_AreaTileRowDone(jobPtr);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaRowPlace, Pixgrid_AreaRowMade --
 *
 *	Where a path makes n pixels of stored row y from stored column x0,
 *	so that they need not be copied there: the target itself
 *	(Pixgrid_AreaDirectRow), the tile's row (Pixgrid_AreaTileRow), or
 *	else scratch. Pixgrid_AreaRowMade then takes the row from where it
 *	was made.
 *
 * Results:
 *	Pixgrid_AreaRowPlace: where to make the row.
 *
 * Side effects:
 *	Pixgrid_AreaRowPlace may flush the tile; Pixgrid_AreaRowMade puts
 *	a row made in scratch and takes the tile's.
 *
 *----------------------------------------------------------------------
 */

unsigned char *
Pixgrid_AreaRowPlace(
    const PixgridAreaJob *jobPtr,
    int x0, int y,
    int n,
    unsigned char *scratch)		/* Room for n pixels. */
{
    unsigned char *p = Pixgrid_AreaDirectRow(jobPtr, x0, y);
    if (p == NULL) {
	p = Pixgrid_AreaTileRow(jobPtr, x0, y, n);
    }
    return p != NULL ? p : scratch;
}

void
Pixgrid_AreaRowMade(
    const PixgridAreaJob *jobPtr,
    int x0, int y,
    int n,
    const unsigned char *madePtr,	/* Pixgrid_AreaRowPlace's. */
    const unsigned char *scratch)
{
    if (madePtr == scratch) {
	Pixgrid_AreaPutRow(jobPtr, x0, y, scratch, n);
    } else if (Pixgrid_OrientSwapsAxes(jobPtr->orientation)) {
	/* Only rows that become columns go to the tile. */
	Pixgrid_AreaTileRowDone(jobPtr);
    }
}

/*
 * Target columns c .. c + n - 1 (n at most STRIP_COLUMNS) of a row
 * enlarged kx times: each source pixel repeated, its alpha through the
 * table.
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
    const int phase = c % kx;
    /* Fewer sources than targets: faded before they are repeated. */
    unsigned char faded[4 * STRIP_COLUMNS];
    if (!jobPtr->alphaIdentity) {
	jobPtr->kernels->areaFadeRow(p, (phase + n - 1) / kx + 1, jobPtr->alphaFactor,
		jobPtr->alphaTable, faded);
	p = faded;
    }
    jobPtr->kernels->areaRepeatRow(p, phase, n, kx, outPtr);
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
    /*
     * A target past the caches is written past them: it is not read back,
     * and streaming stores need no read of the lines they fill
     * (1000 x 1000 -> 4000 x 4000: 6.5 -> 5.2 ms).
     */
    const bool stream = Pixgrid_StreamsTarget(jobPtr->storedWidth, jobPtr->storedHeight);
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
	    if (direct != NULL && stream) {
		/* Made a piece at a time beside the caches, streamed to every repeat. */
		for (int c = 0; c < jobPtr->storedWidth; c += STRIP_COLUMNS) {
		    const int n = jobPtr->storedWidth - c < STRIP_COLUMNS
			    ? jobPtr->storedWidth - c : STRIP_COLUMNS;
		    RepeatPixels(rowPtr, c, n, kx, jobPtr, out);
		    for (int t = first; t < stop; t++) {
			jobPtr->kernels->streamRow(Pixgrid_AreaDirectRow(jobPtr, c, t), out,
				4 * (size_t) n);
		    }
		}
		continue;
	    }
	    if (direct != NULL) {
		/* The whole row made in the target once, then copied there. */
		for (int c = 0; c < jobPtr->storedWidth; c += STRIP_COLUMNS) {
		    const int n = jobPtr->storedWidth - c < STRIP_COLUMNS
			    ? jobPtr->storedWidth - c : STRIP_COLUMNS;
		    RepeatPixels(rowPtr, c, n, kx, jobPtr, direct + 4 * (ptrdiff_t) c);
		}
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
    if (stream) {
	jobPtr->kernels->streamFence();
    }
}
