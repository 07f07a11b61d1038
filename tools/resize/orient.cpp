/*
 * orient.cpp --
 *
 *	EXIF orientations as index maps: upright pixel (x, y) comes from
 *	stored row r and column c of a W x H stored raster.
 */

#include <cstring>

#include "orient.h"

namespace resize {

Raster
OrientRaster(
    const Raster &stored,
    int orientation)
{
    if (orientation <= 1 || orientation > 8) {
	return stored;
    }
    bool swap = orientation >= 5;
    Raster upright = stored;
    upright.width = swap ? stored.height : stored.width;
    upright.height = swap ? stored.width : stored.height;
    int W = stored.width, H = stored.height;
    size_t pixelBytes = (size_t) stored.samples() * (size_t) (stored.bits / 8);
    for (int y = 0; y < upright.height; y++) {
	uint8_t *outPtr = upright.row(y);
	for (int x = 0; x < upright.width; x++) {
	    int r = 0, c = 0;
	    switch (orientation) {
	    case 2: r = y; c = W - 1 - x; break;
	    case 3: r = H - 1 - y; c = W - 1 - x; break;
	    case 4: r = H - 1 - y; c = x; break;
	    case 5: r = x; c = y; break;
	    case 6: r = H - 1 - x; c = y; break;
	    case 7: r = H - 1 - x; c = W - 1 - y; break;
	    case 8: r = x; c = W - 1 - y; break;
	    }
	    std::memcpy(outPtr + (size_t) x * pixelBytes,
		    stored.row(r) + (size_t) c * pixelBytes, pixelBytes);
	}
    }
    return upright;
}

} // namespace resize
