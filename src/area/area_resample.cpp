/*
 * area_resample.cpp --
 *
 *	The area rule on photo blocks: the stored result cut into strips of
 *	target columns whose row state fits the stack, each strip fed every
 *	source row in order, each finished row put upright into the target
 *	block.
 */

#include <string.h>

#include "area_core.h"
#include "area_resample.h"
#include "orient.h"

namespace {

/*
 * Stack budget: per target column of a strip a span (16 bytes), two rows
 * of at most seven 64-bit sums (112 bytes) and a 4-byte output pixel;
 * 256 columns take 33 KiB.
 */

const int STRIP_COLUMNS = 256;

/* Where the core's rows go: the target block, turned upright. */

struct BlockSink {
    Tk_PhotoImageBlock *dstPtr;
    int orientation;
    int storedWidth, storedHeight;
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
    const Tk_PhotoImageBlock *dst = s->dstPtr;
    const PixgridOrientedRow place = Pixgrid_OrientRow(s->orientation, s->x0, y,
	    s->storedWidth, s->storedHeight, dst->pitch, dst->pixelSize);
    const unsigned char *src = static_cast<const unsigned char *>(rowPtr);
    unsigned char *p = dst->pixelPtr + place.start;
    const int *off = dst->offset;
    for (int j = 0; j < s->nx; j++, p += place.step, src += 4) {
	p[off[0]] = src[0];
	p[off[1]] = src[1];
	p[off[2]] = src[2];
	p[off[3]] = src[3];
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaResample --
 *
 *	Fills the target block with the source resized by the area rule
 *	and turned upright.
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
    if (targetWidth <= 0 || targetHeight <= 0) {
	return;
    }
    if (orientation < 1 || orientation > 8) {
	orientation = 1;
    }
    const int swap = Pixgrid_OrientSwapsAxes(orientation);
    BlockSink sink;
    sink.dstPtr = targetPtr;
    sink.orientation = orientation;
    sink.storedWidth = swap ? targetHeight : targetWidth;
    sink.storedHeight = swap ? targetWidth : targetHeight;

    PixgridAreaSpan spans[STRIP_COLUMNS];
    uint64_t sums[2 * STRIP_COLUMNS * PIXGRID_AREA_MAX_SUMS];
    unsigned char outRow[4 * STRIP_COLUMNS];
    unsigned char alphaTable[256];
    Pixgrid_AreaAlphaTable(alphaFactor, 8, alphaTable);

    PixgridAreaCore core;
    memset(&core, 0, sizeof(core));
    core.x = Pixgrid_AreaAxisOf(sourcePtr->width, sink.storedWidth);
    core.y = Pixgrid_AreaAxisOf(sourcePtr->height, sink.storedHeight);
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
    core.weighted = blend == PIXGRID_BLEND_WEIGHTED;
    core.nSums = Pixgrid_AreaSumsOf(&core.in, core.weighted);
    core.bits = 8;
    core.alphaTable = alphaTable;
    core.spans = spans;
    core.hrow = sums;
    core.open = sums + STRIP_COLUMNS * PIXGRID_AREA_MAX_SUMS;
    core.outRow = outRow;
    core.emit = EmitToBlock;
    core.clientData = &sink;

    for (int x0 = 0; x0 < sink.storedWidth; x0 += STRIP_COLUMNS) {
	const int nx = sink.storedWidth - x0 < STRIP_COLUMNS
		? sink.storedWidth - x0 : STRIP_COLUMNS;
	for (int j = 0; j < nx; j++) {
	    spans[j] = Pixgrid_AreaSpanOf(&core.x, x0 + j);
	}
	core.x0 = x0;
	core.nx = nx;
	core.nextRow = 0;
	core.nextSource = 0;
	core.lastSpanRow = -1;
	sink.x0 = x0;
	sink.nx = nx;
	for (int r = 0; r < sourcePtr->height; r++) {
	    Pixgrid_AreaPushRow(&core, sourcePtr->pixelPtr + (ptrdiff_t) r * sourcePtr->pitch);
	}
    }
}
