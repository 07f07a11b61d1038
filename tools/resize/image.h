/*
 * image.h --
 *
 *	What the steps of pixgrid-resize hand each other: a picture's header
 *	and metadata as a loader reads them, and a raster of packed rows.
 *	Samples are interleaved, colour first and alpha last; 8-bit samples
 *	are bytes, 16-bit ones native-endian uint16_t.
 */

#ifndef PIXGRID_RESIZE_IMAGE_H
#define PIXGRID_RESIZE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace resize {

typedef std::vector<uint8_t> Bytes;

/*
 * Metadata that travels from the input to the output. exif holds the
 * TIFF structure of an EXIF block (from its "II" or "MM" on, without the
 * "Exif\0\0" of a JPEG APP1 marker).
 */

struct Metadata {
    Bytes icc;				/* ICC profile, or empty. */
    Bytes exif;				/* EXIF, or empty. */
    std::string xmp;			/* XMP packet, or empty. */
    int orientation = 1;		/* EXIF orientation 1 .. 8 as stored
					 * (from EXIF or TIFF's own tag). */
    int resolutionUnit = 0;		/* 0: none, 1: per inch, 2: per cm. */
    double xResolution = 0, yResolution = 0;
};

/* The pixel layout of a source as its loader delivers rows. */

enum class Colour { Grey, Rgb, Cmyk };

struct Header {
    int width = 0, height = 0;		/* As stored. */
    Colour colour = Colour::Rgb;
    bool alpha = false;			/* Rows carry alpha (never for CMYK). */
    int bits = 8;			/* 8 or 16. */
    bool cmykInverted = false;		/* Adobe's inverted CMYK. */
    int frames = 1;			/* Frames or pages in the file. */
    Metadata meta;
};

inline int ColourSamples(Colour colour) {
    return colour == Colour::Grey ? 1 : colour == Colour::Rgb ? 3 : 4;
}

inline int SamplesOf(const Header &header) {
    return ColourSamples(header.colour) + (header.alpha ? 1 : 0);
}

/* A whole picture: the result of the resize, handed to a saver. */

struct Raster {
    int width = 0, height = 0;
    int colourChannels = 3;		/* 1 or 3. */
    bool alpha = false;
    int bits = 8;
    Bytes data;				/* height rows of rowBytes(). */

    int samples() const { return colourChannels + (alpha ? 1 : 0); }
    size_t rowBytes() const {
	return (size_t) width * (size_t) samples() * (size_t) (bits / 8);
    }
    uint8_t *row(int y) { return data.data() + (size_t) y * rowBytes(); }
    const uint8_t *row(int y) const { return data.data() + (size_t) y * rowBytes(); }
};

/*
 * Receives the stored rows of a source, top to bottom, in the layout of
 * its header. A loader stops early when the sink returns false.
 */

class RowSink {
public:
    virtual ~RowSink() {}
    virtual bool Row(const uint8_t *rowPtr) = 0;
};

} // namespace resize

#endif /* PIXGRID_RESIZE_IMAGE_H */
