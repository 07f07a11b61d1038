/*
 * registry.cpp --
 *
 *	The table of formats: which are written, under which names and
 *	extensions, what they keep of alpha, and which loader reads a file
 *	by its first bytes.
 */

#include <algorithm>
#include <cctype>
#include <cstring>

#include "format.h"

namespace resize {

namespace {

// Finds the saver or the refusal that belongs to a name or extension, and the loader that can read
// a given file. The lookups lower-case their argument and walk function-local static tables, so
// the pointers they return stay valid until the program ends. A name that no entry carries is
// tried again as an extension, with a dot put before it. Reading goes another way: OpenLoader
// matches the file's first bytes against its own list of test and constructor pairs.
std::string
Lower(const std::string &text)
{
    std::string result(text);
    for (char &c : result) {
	c = (char) std::tolower((unsigned char) c);
    }
    return result;
}

} // anonymous namespace

const std::vector<FormatInfo> &
WrittenFormats()
{
    // Names and extensions must be lower case here, because the lookups lower only their argument.
    // PPM and PGM share SavePnm, which picks P5 or P6 from the raster.
    static const std::vector<FormatInfo> formats = {
	{"jpeg", "JPEG", {".jpg", ".jpeg", ".jpe", ".jfif"}, AlphaKeeps::None, false, false, SaveJpeg},
	{"png", "PNG", {".png"}, AlphaKeeps::Full, true, false, SavePng},
	{"tiff", "TIFF", {".tif", ".tiff"}, AlphaKeeps::Full, true, false, SaveTiff},
	{"webp", "WebP", {".webp"}, AlphaKeeps::Full, false, false, SaveWebp},
	{"ppm", "PPM", {".ppm", ".pnm"}, AlphaKeeps::None, true, false, SavePnm},
	{"pgm", "PGM", {".pgm"}, AlphaKeeps::None, true, true, SavePnm},
	{"gif", "GIF", {".gif"}, AlphaKeeps::Binary, false, false, SaveGif},
	{"bmp", "BMP", {".bmp"}, AlphaKeeps::None, false, false, SaveBmp},
    };
    return formats;
}

const std::vector<RefusedFormat> &
RefusedFormats()
{
    static const std::vector<RefusedFormat> formats = {
	{"tga", "TGA", {".tga"}}, {"ico", "ICO", {".ico"}}, {"xpm", "XPM", {".xpm"}},
	{"pcx", "PCX", {".pcx"}}, {"sgi", "SGI", {".sgi", ".rgb", ".rgba", ".bw"}},
	{"sun", "Sun raster", {".ras", ".sun"}}, {"xbm", "XBM", {".xbm"}},
    };
    return formats;
}

std::string
WrittenLabels()
{
    /* PPM and PGM are one family in messages. */
    static const char *labels[] = {"JPEG", "PNG", "TIFF", "WebP", "PNM", "GIF", "BMP"};
    std::string text;
    size_t n = sizeof(labels) / sizeof(labels[0]);
    for (size_t i = 0; i < n; i++) {
	text += labels[i];
	// With seven labels, i = 0 to 4 are followed by a comma, i = 5 by "and", and i = 6 by nothing:
	// "..., PNM, GIF and BMP". The list is separate from the table above, so a new format has to
	// be added to both.
	text += i + 2 < n ? ", " : i + 2 == n ? " and " : "";
    }
    return text;
}

const FormatInfo *
FormatByExtension(const std::string &extension)
{
    // The extension comes with its dot: ".JPG" is lowered to ".jpg" and finds the JPEG entry. An
    // empty string equals no entry and gives NULL.
    std::string lower = Lower(extension);
    for (const FormatInfo &format : WrittenFormats()) {
	for (const char *ext : format.extensions) {
	    if (lower == ext) {
		return &format;
	    }
	}
    }
    return nullptr;
}

const FormatInfo *
FormatByName(const std::string &name)
{
    std::string lower = Lower(name);
    for (const FormatInfo &format : WrittenFormats()) {
	if (lower == format.name) {
	    return &format;
	}
    }
    if (lower == "pnm") {
	// Goes one level deep at most, since the loop finds "ppm".
	return FormatByName("ppm");
    }
    /* Extensions serve as names too: jpg, tif, ... */
    return lower.empty() ? nullptr : FormatByExtension("." + lower);
}

const RefusedFormat *
RefusedByExtension(const std::string &extension)
{
    std::string lower = Lower(extension);
    for (const RefusedFormat &format : RefusedFormats()) {
	for (const char *ext : format.extensions) {
	    if (lower == ext) {
		return &format;
	    }
	}
    }
    return nullptr;
}

const RefusedFormat *
RefusedByName(const std::string &name)
{
    std::string lower = Lower(name);
    for (const RefusedFormat &format : RefusedFormats()) {
	if (lower == format.name) {
	    return &format;
	}
    }
    // "rgba" is no entry's name, but as ".rgba" it finds SGI.
    return lower.empty() ? nullptr : RefusedByExtension("." + lower);
}

std::unique_ptr<Loader>
OpenLoader(
    FILE *file,				/* At its start. */
    const char *&formatName)		/* Set to the format's name. */
{
    uint8_t head[16];
    // A file under 16 bytes leaves the tail of head unset, so each test gets n and has to check it
    // before looking at a byte.
    size_t n = fread(head, 1, sizeof(head), file);
    // The loader must start at the first byte. rewind also clears the end-of-file flag that a very
    // short file has just set.
    rewind(file);
    struct Entry {
	bool (*is)(const uint8_t *, size_t);
	std::unique_ptr<Loader> (*open)(FILE *);
	const char *name;
    };
    static const Entry entries[] = {
	{IsJpeg, NewJpegLoader, "jpeg"}, {IsPng, NewPngLoader, "png"},
	{IsTiff, NewTiffLoader, "tiff"}, {IsWebp, NewWebpLoader, "webp"},
	{IsGif, NewGifLoader, "gif"}, {IsBmp, NewStbLoader, "bmp"},
	{IsPnm, NewStbLoader, "ppm"},
    };
    // The first test that accepts the bytes decides, so order counts if two could match.
    for (const Entry &entry : entries) {
	if (entry.is(head, n)) {
	    formatName = entry.name;
	    // One entry serves both PNM kinds, so P5 is renamed here. head[1] is set, as IsPnm demands
	    // at least three bytes.
	    if (std::strcmp(entry.name, "ppm") == 0 && head[1] == '5') {
		formatName = "pgm";
	    }
	    return entry.open(file);
	}
    }
    formatName = "";
    return nullptr;
}

} // namespace resize
