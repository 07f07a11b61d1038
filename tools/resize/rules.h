/*
 * rules.h --
 *
 *	The resize step: decoded rows go in (through the colour step), the
 *	upright result comes out. The area rule streams rows through
 *	Pixgrid_AreaStream, which turns the picture upright itself; the grid
 *	rule (Pixgrid_Resample) takes the whole picture as 8-bit RGBA and
 *	its result is turned upright after.
 */

#ifndef PIXGRID_RESIZE_RULES_H
#define PIXGRID_RESIZE_RULES_H

#include <memory>
#include <string>

#include "area_stream.h"
#include "colour.h"
#include "image.h"

namespace resize {

struct ResizePlan {
    Header source;			/* The layout of the decoded rows. */
    const ColourStep *colourPtr;	/* Converts them first, when active. */
    int targetWidth, targetHeight;	/* Upright. */
    int orientation;			/* 1 .. 8: how to turn it upright. */
    double alphaFactor;
    PixgridBlend blend;
    int threads;			/* Most library threads for the grid
					 * rule; the area rule streams on one. */
};

class Resizer : public RowSink {
public:
    /* Hands over the upright result once every source row is in. */
    virtual bool Finish(Raster &raster, std::string &error) = 0;
};

/* NULL with the reason when the plan cannot be resized that way. */

std::unique_ptr<Resizer>	NewAreaResizer(const ResizePlan &plan, std::string &error);
std::unique_ptr<Resizer>	NewGridResizer(const ResizePlan &plan, std::string &error);

} // namespace resize

#endif /* PIXGRID_RESIZE_RULES_H */
