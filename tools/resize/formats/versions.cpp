/*
 * versions.cpp --
 *
 *	The versions of the libraries the tool runs on, for --version.
 */

#include <cstdio>
#include <string>

#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "format.h"

namespace resize {

std::string
CodecVersions()
{
    int webp = WebPGetDecoderVersion();
    /* "LIBTIFF, Version 4.5.0\n...": the number. */
    std::string tiff = TIFFGetVersion();
    size_t at = tiff.find("Version ");
    tiff = at == std::string::npos ? "?" : tiff.substr(at + 8, tiff.find('\n', at) - at - 8);
    char text[256];
    snprintf(text, sizeof(text), "libjpeg %d, libpng %s, libtiff %s, libwebp %d.%d.%d,"
	    " giflib %d.%d, lcms2 %d.%d", JPEG_LIB_VERSION, png_get_libpng_ver(nullptr),
	    tiff.c_str(), webp >> 16, (webp >> 8) & 0xff, webp & 0xff,
	    GIFLIB_MAJOR, GIFLIB_MINOR, cmsGetEncodedCMMversion() / 1000,
	    cmsGetEncodedCMMversion() % 1000 / 10);
    return text;
}

} // namespace resize
