/*
 * upright.cpp --
 *
 *	EXIF orientations for the grid rule's result, through the mapping the
 *	area rule uses (src/area/orient.h).
 */

#include <cstring>

#include "orient.h"
#include "upright.h"

namespace resize {

Raster
OrientRaster(
    const Raster &stored,
    int orientation)
{
    if (orientation <= 1 || orientation > 8) {
	return stored;
    }
    bool swap = Pixgrid_OrientSwapsAxes(orientation);
    Raster upright = stored;
    upright.width = swap ? stored.height : stored.width;
    upright.height = swap ? stored.width : stored.height;
    const size_t pixelBytes = (size_t) stored.samples() * (size_t) (stored.bits / 8);
    const ptrdiff_t pitch = (ptrdiff_t) upright.rowBytes();
    /* Each stored row goes where the library's area rule puts it. */
    for (int y = 0; y < stored.height; y++) {
	const PixgridOrientedRow place = Pixgrid_OrientRow(orientation, 0, y, stored.width,
		stored.height, pitch, (ptrdiff_t) pixelBytes);
	const uint8_t *inPtr = stored.row(y);
	uint8_t *outPtr = upright.data.data() + place.start;
	for (int x = 0; x < stored.width; x++, inPtr += pixelBytes, outPtr += place.step) {
	    std::memcpy(outPtr, inPtr, pixelBytes);
	}
    }
    return upright;
}

} // namespace resize
