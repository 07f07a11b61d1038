/*
 * metadata.h --
 *
 *	EXIF through libexif (the orientation read; a block rewritten for
 *	the result: no thumbnail, the new pixel dimensions, orientation 1
 *	once the picture is turned upright) and the XMP orientation.
 */

#ifndef PIXGRID_RESIZE_METADATA_H
#define PIXGRID_RESIZE_METADATA_H

#include <string>

#include "image.h"

namespace resize {

/* The EXIF orientation 1 .. 8 of a block; 1 when it has none or another. */

int		ExifOrientation(const Bytes &exif);

/*
 * The block for the result: without its thumbnail, PixelXDimension and
 * PixelYDimension set to width x height where the block has an EXIF
 * directory, and the orientation 1 when upright is set. Empty when
 * libexif cannot read the block.
 */

Bytes		ExifForResult(const Bytes &exif, int width, int height, bool upright);

/* An XMP packet with its tiff:Orientation, where it has one, set to 1. */

std::string	XmpUpright(const std::string &xmp);

} // namespace resize

#endif /* PIXGRID_RESIZE_METADATA_H */
