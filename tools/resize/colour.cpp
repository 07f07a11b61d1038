/*
 * colour.cpp --
 *
 *	Colour conversions through Little CMS.
 */

#include <lcms2.h>

#include "colour.h"

namespace resize {

namespace {

/* Standard CMYK profiles in Debian packages, the first one found is used. */
const char *cmykProfiles[] = {
    "/usr/share/color/icc/ghostscript/default_cmyk.icc",	/* libgs-common */
    "/usr/share/color/icc/colord/FOGRA39L_coated.icc",		/* colord-data */
};

// Returns a new grey profile that the caller must close. Plan and RasterToGrey both use it as
// their grey target, so grey output has one tone curve in both.
cmsHPROFILE
GreyOfSrgbCurve()
{
    /* sRGB's tone curve: the IEC 61966-2-1 parameters. */
    static const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055,
	1.0 / 12.92, 0.04045};
    // Type 4 takes its parameters as g, a, b, c, d: the result is (aX + b)^g from d upward and cX
    // below it. An input of 0.02 lies under 0.04045, so it becomes 0.02 / 12.92, about 0.0015.
    cmsToneCurve *curvePtr = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curvePtr);
    // The profile keeps its own copy of the curve, so this one can go at once.
    cmsFreeToneCurve(curvePtr);
    return profile;
}

// Returns an empty result for a null profile or one that cannot be measured.
Bytes
Save(cmsHPROFILE profile)
{
    Bytes bytes;
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only asks for the size; the second writes into a buffer of
    // that size.
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
	bytes.resize(size);
	cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    return bytes;
}

// Builds the Little CMS description of one pixel. RGB with alpha at 16 bits gives 3 channels, 1
// extra and 2 bytes per sample, thus 8 bytes a pixel. The flavour bit makes inverted CMYK samples
// read as their complement.
cmsUInt32Number
PixelType(Colour colour, bool alpha, int bits, bool inverted)
{
    cmsUInt32Number bytes = (cmsUInt32Number) (bits / 8);
    switch (colour) {
    case Colour::Grey:
	return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | EXTRA_SH(alpha ? 1u : 0u) | BYTES_SH(bytes);
    case Colour::Rgb:
	return COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | EXTRA_SH(alpha ? 1u : 0u) | BYTES_SH(bytes);
    case Colour::Cmyk:
	return COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(bytes) | FLAVOR_SH(inverted ? 1u : 0u);
    }
    return 0;
}

// The caller owns the returned profile; null means that none of the listed files could be opened.
cmsHPROFILE
OpenCmykFallback()
{
    for (const char *path : cmykProfiles) {
	cmsHPROFILE profile = cmsOpenProfileFromFile(path, "r");
	if (profile) {
	    return profile;
	}
    }
    return nullptr;
}

} // anonymous namespace

const Bytes &
SrgbProfile()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // C++ makes this initialization happen once even when threads arrive together.
    static const Bytes bytes = [] {
	cmsHPROFILE profile = cmsCreate_sRGBProfile();
	Bytes saved = Save(profile);
	cmsCloseProfile(profile);
	return saved;
    }();
    return bytes;
}

ColourStep::~ColourStep()
{
    if (transform) {
	cmsDeleteTransform((cmsHTRANSFORM) transform);
    }
}

/*
 * ColourStep::Plan --
 *	CMYK always becomes sRGB; grey and RGB become sRGB (grey: the grey
 *	of sRGB's curve) only with -srgb and an embedded profile of their
 *	colour space. A profile of another colour space than the pixels'
 *	is kept as it is, with a note.
 */

bool
ColourStep::Plan(
    const Header &header,
    bool toSrgb,
    std::string &error,
    std::vector<std::string> &notes)
{
    // Set before any early return, so it is valid even when no conversion is planned.
    outputColour = header.colour == Colour::Cmyk ? Colour::Rgb : header.colour;
    cmsHPROFILE source = nullptr;
    if (!header.meta.icc.empty()) {
	source = cmsOpenProfileFromMem(header.meta.icc.data(),
		(cmsUInt32Number) header.meta.icc.size());
	if (!source) {
	    // Not fatal: source stays null, so CMYK goes on to the fallback profile and other colours
	    // stay unconverted.
	    notes.push_back("the embedded ICC profile cannot be read; it is kept as it is");
	}
    }
    cmsColorSpaceSignature wanted = header.colour == Colour::Grey ? cmsSigGrayData
	: header.colour == Colour::Rgb ? cmsSigRgbData : cmsSigCmykData;
    if (source && cmsGetColorSpace(source) != wanted) {
	cmsCloseProfile(source);
	source = nullptr;
	// The note is given only where the profile would have been used. A grey file with an RGB
	// profile and no toSrgb passes silently.
	if (header.colour == Colour::Cmyk || toSrgb) {
	    notes.push_back("the embedded ICC profile is not for the file's colour space;"
		    " it is not used");
	}
    }
    // Reached alike for a profile that is absent, unreadable or of another colour space.
    if (header.colour == Colour::Cmyk && !source) {
	source = OpenCmykFallback();
	if (!source) {
	    error = "a CMYK file needs a CMYK profile: it has none, and no standard one is"
		" installed (Debian: libgs-common)";
	    return false;
	}
    }
    // Nothing to convert: transform stays null and outputProfile empty, which tells the caller to
    // keep the source's pixels and profile. CMYK always has a source by now.
    if (!source || (header.colour != Colour::Cmyk && !toSrgb)) {
	if (source) {
	    cmsCloseProfile(source);
	}
	return true;
    }
    cmsHPROFILE target = outputColour == Colour::Grey ? GreyOfSrgbCurve() : cmsCreate_sRGBProfile();
    // CMYK is read as 8-bit samples whatever header.bits says, and the RGB made from it is 8-bit
    // too.
    int bits = header.colour == Colour::Cmyk ? 8 : header.bits;
    // Without the copy flag Little CMS would leave the alpha bytes of the output unwritten.
    cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | (header.alpha ? cmsFLAGS_COPY_ALPHA : 0);
    transform = cmsCreateTransform(source,
	    PixelType(header.colour, header.alpha, bits, header.cmykInverted),
	    target, PixelType(outputColour, header.alpha, bits, false),
	    INTENT_RELATIVE_COLORIMETRIC, flags);
    outputProfile = outputColour == Colour::Grey ? Save(target) : SrgbProfile();
    // A finished transform no longer needs its profiles, but Save above needed target open.
    cmsCloseProfile(source);
    cmsCloseProfile(target);
    if (!transform) {
	error = "Little CMS cannot convert through the embedded profile";
	return false;
    }
    converted = true;
    return true;
}

void
ColourStep::Convert(
    const uint8_t *inPtr,
    uint8_t *outPtr,
    int width) const
{
    // Needs a Plan that left active() true. The width counts pixels, not bytes.
    cmsDoTransform((cmsHTRANSFORM) transform, inPtr, outPtr, (cmsUInt32Number) width);
}

bool
RasterToGrey(
    Raster &raster,
    const Bytes &icc,
    std::string &error)
{
    if (raster.colourChannels == 1) {
	return true;
    }
    cmsHPROFILE source = icc.empty() ? nullptr
	: cmsOpenProfileFromMem(icc.data(), (cmsUInt32Number) icc.size());
    // An unusable profile is replaced by sRGB without a note, as is a missing one.
    if (source && cmsGetColorSpace(source) != cmsSigRgbData) {
	cmsCloseProfile(source);
	source = nullptr;
    }
    if (!source) {
	source = cmsCreate_sRGBProfile();
    }
    cmsHPROFILE target = GreyOfSrgbCurve();
    cmsHTRANSFORM transform = cmsCreateTransform(source,
	    PixelType(Colour::Rgb, raster.alpha, raster.bits, false), target,
	    PixelType(Colour::Grey, raster.alpha, raster.bits, false),
	    INTENT_RELATIVE_COLORIMETRIC, raster.alpha ? cmsFLAGS_COPY_ALPHA : 0);
    cmsCloseProfile(source);
    cmsCloseProfile(target);
    if (!transform) {
	error = "Little CMS cannot make the grey of the result";
	return false;
    }
    // The grey copy is built apart and moved in at the end, so a failure above leaves the caller's
    // raster untouched. Alpha and sample depth carry over.
    Raster grey;
    grey.width = raster.width;
    grey.height = raster.height;
    grey.colourChannels = 1;
    grey.alpha = raster.alpha;
    grey.bits = raster.bits;
    grey.data.resize(grey.rowBytes() * (size_t) grey.height);
    for (int y = 0; y < raster.height; y++) {
	cmsDoTransform(transform, raster.row(y), grey.row(y), (cmsUInt32Number) raster.width);
    }
    cmsDeleteTransform(transform);
    raster = std::move(grey);
    return true;
}

} // namespace resize
