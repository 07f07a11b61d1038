/*
 * colour.h --
 *
 *	The colour step, through Little CMS: CMYK to sRGB (through the
 *	file's profile, or a standard CMYK profile of a Debian package when
 *	it has none), and with -srgb the pixels from their embedded profile
 *	to sRGB. Rows are converted one at a time before the resize. Also
 *	the grey of a colour result, for a grey-only output format.
 */

#ifndef PIXGRID_RESIZE_COLOUR_H
#define PIXGRID_RESIZE_COLOUR_H

#include <string>

#include "image.h"

namespace resize {

class ColourStep {
public:
    ColourStep() {}
    ~ColourStep();
    ColourStep(const ColourStep &) = delete;
    ColourStep &operator=(const ColourStep &) = delete;

    /*
     * Plans the conversion of a source with this header. Returns false
     * with a message when a conversion is needed and cannot be made.
     * Afterwards, active() says whether rows need converting, and
     * outputProfile is the profile of the converted pixels (empty when
     * they keep the source's).
     */
    bool Plan(const Header &header, bool toSrgb, std::string &error,
	    std::vector<std::string> &notes);

    bool active() const { return transform != nullptr; }
    Colour outputColour = Colour::Rgb;
    Bytes outputProfile;
    bool converted = false;		/* The pixels are no longer the source's. */

    /* Converts one row of `width` pixels into rowPtr's converted layout. */
    void Convert(const uint8_t *inPtr, uint8_t *outPtr, int width) const;

private:
    void *transform = nullptr;
};

/*
 * Turns a colour raster grey in place, from its profile (sRGB when it has
 * none) to a grey of the sRGB tone curve. Returns false with a message
 * when Little CMS cannot.
 */

bool		RasterToGrey(Raster &raster, const Bytes &icc, std::string &error);

/* The sRGB profile that converted pixels are tagged with. */

const Bytes &	SrgbProfile();

} // namespace resize

#endif /* PIXGRID_RESIZE_COLOUR_H */
