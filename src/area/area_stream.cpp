/*
 * area_stream.cpp --
 *
 *	The streaming form of the area rule (area_stream.h): one strip as
 *	wide as the stored result, fed by the caller's rows, its finished
 *	rows turned upright on the way out.
 */

#include <string.h>

#include "area_core.h"
#include "area_stream.h"
#include "orient.h"

namespace {

/*
 * 8-bit sums stay below 2^64 while the source has fewer pixels than this
 * (2 * 255 * 255 * D + 255 * D < 2^64 needs D < 1.4e14).
 */

const unsigned long long MAX_AREA8_PIXELS = 1ULL << 46;

const size_t ALIGN = 64;

struct Layout {
    size_t stream, spans, sums, outRow, table, upright, held, total;
};

} // namespace

struct PixgridAreaStream {
    PixgridAreaShape shape;
    PixgridAreaCore core;
    int storedWidth, storedHeight;	/* The result before orientation. */
    size_t outBytes;			/* Bytes of one output pixel. */
    unsigned char *uprightRow;		/* Orientation 2: the mirrored row. */
    unsigned char *held;		/* Orientations 3 .. 8: the result. */
    PixgridRowSink *sink;
    void *clientData;
};

namespace {

size_t
Aligned(
    size_t n)
{
    return (n + ALIGN - 1) / ALIGN * ALIGN;
}

size_t
OutBytesOf(
    const PixgridAreaShape *shapePtr)
{
    return (size_t) (shapePtr->colourChannels + (shapePtr->targetAlpha ? 1 : 0))
	    * (shapePtr->bits == 16 ? 2 : 1);
}

int
NSumsOf(
    const PixgridAreaShape *shapePtr)
{
    PixgridAreaLayout in;
    in.colours = shapePtr->colourChannels;
    in.hasAlpha = shapePtr->sourceAlpha;
    return Pixgrid_AreaSumsOf(&in, shapePtr->blend == PIXGRID_BLEND_WEIGHTED);
}

/* Where each part of a stream's memory starts, and the total. */

Layout
LayoutOf(
    const PixgridAreaShape *shapePtr)
{
    const int o = shapePtr->orientation;
    const size_t ws = (size_t) (Pixgrid_OrientSwapsAxes(o) ? shapePtr->targetHeight
	    : shapePtr->targetWidth);
    const size_t outBytes = OutBytesOf(shapePtr);
    Layout l;
    l.stream = 0;
    l.spans = Aligned(sizeof(PixgridAreaStream));
    l.sums = l.spans + Aligned(ws * sizeof(PixgridAreaSpan));
    l.outRow = l.sums + Aligned(2 * ws * (size_t) NSumsOf(shapePtr) * sizeof(uint64_t));
    l.table = l.outRow + Aligned(ws * outBytes);
    l.upright = l.table + Aligned((size_t) (1 << shapePtr->bits) * (size_t) (shapePtr->bits / 8));
    l.held = l.upright + (o == 2 ? Aligned(ws * outBytes) : 0);
    l.total = l.held + (o >= 3 ? Aligned((size_t) shapePtr->targetWidth
	    * (size_t) shapePtr->targetHeight * outBytes) : 0);
    return l;
}

/* The core's callback: a finished stored row, put upright. */

void
EmitStored(
    void *clientData,
    int y,
    const void *rowPtr)
{
    PixgridAreaStream *s = static_cast<PixgridAreaStream *>(clientData);
    const int o = s->shape.orientation;
    const size_t ob = s->outBytes;
    if (o == 1) {
	s->sink(s->clientData, y, rowPtr);
	return;
    }
    const unsigned char *src = static_cast<const unsigned char *>(rowPtr);
    unsigned char *base = o == 2 ? s->uprightRow : s->held;
    const ptrdiff_t pitch = (ptrdiff_t) s->shape.targetWidth * (ptrdiff_t) ob;
    const PixgridOrientedRow place = Pixgrid_OrientRow(o, 0, o == 2 ? 0 : y,
	    s->storedWidth, s->storedHeight, pitch, (ptrdiff_t) ob);
    unsigned char *dst = base + place.start;
    for (int x = 0; x < s->storedWidth; x++, dst += place.step, src += ob) {
	memcpy(dst, src, ob);
    }
    if (o == 2) {
	s->sink(s->clientData, y, s->uprightRow);
    } else if (y == s->storedHeight - 1) {
	for (int t = 0; t < s->shape.targetHeight; t++) {
	    s->sink(s->clientData, t, s->held + (size_t) t * (size_t) pitch);
	}
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaStreamCheck --
 *
 *	Says whether a shape can be streamed.
 *
 * Results:
 *	NULL, or a static message saying what is out of range.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

const char *
Pixgrid_AreaStreamCheck(
    const PixgridAreaShape *shapePtr)
{
    if (shapePtr->sourceWidth <= 0 || shapePtr->sourceHeight <= 0
	    || shapePtr->targetWidth <= 0 || shapePtr->targetHeight <= 0) {
	return "source and target sizes must be positive";
    }
    if (shapePtr->colourChannels != 1 && shapePtr->colourChannels != 3) {
	return "samples must be grey or RGB";
    }
    if (shapePtr->bits != 8 && shapePtr->bits != 16) {
	return "samples must have 8 or 16 bits";
    }
    if (shapePtr->orientation < 1 || shapePtr->orientation > 8) {
	return "the orientation must be 1 to 8";
    }
    if (shapePtr->blend != PIXGRID_BLEND_WEIGHTED && shapePtr->blend != PIXGRID_BLEND_STRAIGHT) {
	return "unknown blend";
    }
    const unsigned long long pixels = (unsigned long long) shapePtr->sourceWidth
	    * (unsigned long long) shapePtr->sourceHeight;
    if (shapePtr->bits == 16 && pixels > PIXGRID_MAX_AREA16_PIXELS) {
	return "a 16-bit source of more than 2147532800 pixels is too large"
		" to be averaged exactly";
    }
    if (shapePtr->bits == 8 && pixels > MAX_AREA8_PIXELS) {
	return "the source is too large to be averaged exactly";
    }
    const unsigned long long targetBytes = (unsigned long long) shapePtr->targetWidth
	    * (unsigned long long) shapePtr->targetHeight * OutBytesOf(shapePtr);
    if (targetBytes > (unsigned long long) (SIZE_MAX / 4)) {
	return "the target is too large";
    }
    return NULL;
}

/* Bytes of memory for a stream of a checked shape. */

size_t
Pixgrid_AreaStreamBytes(
    const PixgridAreaShape *shapePtr)
{
    return LayoutOf(shapePtr).total + ALIGN;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaStreamStart --
 *
 *	Lays a stream out in the caller's memory.
 *
 * Results:
 *	The stream.
 *
 * Side effects:
 *	Writes the memory: the state, the spans of every target column and
 *	the alpha table.
 *
 *----------------------------------------------------------------------
 */

PixgridAreaStream *
Pixgrid_AreaStreamStart(
    const PixgridAreaShape *shapePtr,	/* A checked shape. */
    void *memory,			/* Pixgrid_AreaStreamBytes bytes. */
    PixgridRowSink *sink,		/* Receives the upright rows. */
    void *clientData)			/* Passed to the sink. */
{
    unsigned char *base = static_cast<unsigned char *>(memory);
    base += (ALIGN - (uintptr_t) base % ALIGN) % ALIGN;
    const Layout l = LayoutOf(shapePtr);
    PixgridAreaStream *s = reinterpret_cast<PixgridAreaStream *>(base + l.stream);
    memset(s, 0, sizeof(*s));
    s->shape = *shapePtr;
    const int o = shapePtr->orientation;
    const int swap = Pixgrid_OrientSwapsAxes(o);
    s->storedWidth = swap ? shapePtr->targetHeight : shapePtr->targetWidth;
    s->storedHeight = swap ? shapePtr->targetWidth : shapePtr->targetHeight;
    s->outBytes = OutBytesOf(shapePtr);
    s->uprightRow = o == 2 ? base + l.upright : NULL;
    s->held = o >= 3 ? base + l.held : NULL;
    s->sink = sink;
    s->clientData = clientData;

    PixgridAreaCore &core = s->core;
    core.x = Pixgrid_AreaAxisOf(shapePtr->sourceWidth, s->storedWidth);
    core.y = Pixgrid_AreaAxisOf(shapePtr->sourceHeight, s->storedHeight);
    core.nx = s->storedWidth;
    PixgridAreaSpan *spans = reinterpret_cast<PixgridAreaSpan *>(base + l.spans);
    for (int j = 0; j < core.nx; j++) {
	spans[j] = Pixgrid_AreaSpanOf(&core.x, j);
    }
    core.spans = spans;
    const int c = shapePtr->colourChannels;
    core.in.colours = c;
    core.in.hasAlpha = shapePtr->sourceAlpha;
    core.in.stride = c + (shapePtr->sourceAlpha ? 1 : 0);
    core.out.colours = c;
    core.out.hasAlpha = shapePtr->targetAlpha;
    core.out.stride = c + (shapePtr->targetAlpha ? 1 : 0);
    for (int k = 0; k < 3; k++) {
	core.in.offset[k] = k < c ? k : 0;
	core.out.offset[k] = k < c ? k : 0;
    }
    core.in.offset[3] = c;
    core.out.offset[3] = c;
    core.weighted = shapePtr->blend == PIXGRID_BLEND_WEIGHTED;
    core.nSums = NSumsOf(shapePtr);
    core.bits = shapePtr->bits;
    Pixgrid_AreaAlphaTable(shapePtr->alphaFactor, shapePtr->bits, base + l.table);
    core.alphaTable = base + l.table;
    core.hrow = reinterpret_cast<uint64_t *>(base + l.sums);
    core.open = core.hrow + (size_t) core.nx * (size_t) core.nSums;
    core.outRow = base + l.outRow;
    core.nextRow = 0;
    core.nextSource = 0;
    core.lastSpanRow = -1;
    core.emit = EmitStored;
    core.clientData = s;
    return s;
}

/* Takes the next source row; see area_stream.h. */

void
Pixgrid_AreaStreamPush(
    PixgridAreaStream *streamPtr,
    const void *rowPtr)
{
    if (streamPtr->core.nextSource >= streamPtr->shape.sourceHeight) {
	return;
    }
    Pixgrid_AreaPushRow(&streamPtr->core, rowPtr);
}
