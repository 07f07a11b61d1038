/*
 * upright.h --
 *
 *	Turning a raster upright by its EXIF orientation, for the grid rule,
 *	which resizes the picture as stored (the area rule's stream turns it
 *	itself).
 */

#ifndef PIXGRID_RESIZE_UPRIGHT_H
#define PIXGRID_RESIZE_UPRIGHT_H

#include "image.h"

namespace resize {

/* The raster turned upright; orientation 1 .. 8 (1 returns it as it is). */

Raster		OrientRaster(const Raster &stored, int orientation);

} // namespace resize

#endif /* PIXGRID_RESIZE_UPRIGHT_H */
