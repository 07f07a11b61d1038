/*
 * area_stream.h --
 *
 *	The area rule as a stream: source rows go in one at a time, in order,
 *	and upright target rows come out through a callback. Every target
 *	pixel is the area-weighted mean of the source pixels it covers, its
 *	colour weighted by alpha ("weighted") or not ("straight"), rounded
 *	half up, with the source first turned upright by an EXIF orientation.
 *	Samples are 8 or 16 bits, grey or RGB, with or without alpha.
 *
 *	The stream holds O(source width + target width) of row state, plus the
 *	whole target for orientations 3 to 8, which turn rows into columns or
 *	reverse their order: rows of orientations 1 and 2 come out as soon as
 *	they are finished, the others all at once after the last source row.
 *
 *	It allocates nothing: Pixgrid_AreaStreamBytes says how much memory the
 *	caller provides. Internal to the project (the file tool and tests);
 *	the Tcl library does not export it.
 */

#ifndef PIXGRID_AREA_STREAM_H
#define PIXGRID_AREA_STREAM_H

#include <stddef.h>
#include <stdint.h>

enum PixgridBlend {
    PIXGRID_BLEND_WEIGHTED,		/* Colour weighted by alpha. */
    PIXGRID_BLEND_STRAIGHT		/* Colour averaged as it is stored. */
};

/*
 * What a stream resizes. Samples are interleaved, colour first and alpha
 * last: grey (1), grey and alpha (2), RGB (3), RGBA (4); 8-bit samples are
 * bytes, 16-bit ones native-endian uint16_t (0 .. 65535). Rows are packed.
 */

typedef struct PixgridAreaShape {
    int sourceWidth, sourceHeight;	/* As stored, before orientation. */
    int targetWidth, targetHeight;	/* Upright, after orientation. */
    int colourChannels;			/* 1 or 3. */
    int sourceAlpha;			/* 1: source rows carry alpha. */
    int targetAlpha;			/* 1: target rows carry alpha (the
					 * source's, or the maximum scaled by
					 * the factor when it has none). */
    int bits;				/* 8 or 16. */
    int orientation;			/* EXIF orientation, 1 .. 8. */
    double alphaFactor;			/* Multiplies the mean alpha; above 1
					 * counts as 1, below 0 (or NaN) as 0. */
    PixgridBlend blend;
} PixgridAreaShape;

/*
 * Receives upright target row y (0 .. targetHeight - 1, in order), packed
 * in the target layout; the row is valid only during the call.
 */

typedef void (PixgridRowSink)(void *clientData, int y, const void *rowPtr);

struct PixgridAreaStream;

/*
 * Checks a shape. Returns NULL when it can be streamed, else a message
 * saying why not (a size or layout out of range; a 16-bit source of more
 * than PIXGRID_MAX_AREA16_PIXELS pixels, whose sums would not fit 64 bits).
 */

const char *	Pixgrid_AreaStreamCheck(const PixgridAreaShape *shapePtr);

/* Bytes of memory a stream of a checked shape needs, aligned to 64 bytes. */

size_t		Pixgrid_AreaStreamBytes(const PixgridAreaShape *shapePtr);

/*
 * Starts a stream in memory of Pixgrid_AreaStreamBytes bytes (any
 * alignment; it is kept until the stream is done with). The shape must
 * have passed Pixgrid_AreaStreamCheck.
 */

PixgridAreaStream *	Pixgrid_AreaStreamStart(const PixgridAreaShape *shapePtr,
			    void *memory, PixgridRowSink *sink, void *clientData);

/*
 * Pushes the next source row (sourceWidth pixels in the source layout).
 * May call the sink for the target rows it finishes; pushing the last of
 * the sourceHeight rows delivers every target row not yet delivered.
 */

void		Pixgrid_AreaStreamPush(PixgridAreaStream *streamPtr,
			    const void *rowPtr);

/* Source pixels above which a 16-bit source is refused: 64-bit sums. */

#define PIXGRID_MAX_AREA16_PIXELS 2147532800ULL

#endif /* PIXGRID_AREA_STREAM_H */
