/*
 * tiff.cpp --
 *
 *	TIFF through libtiff. Grey, RGB and CMYK pages of 8 or 16 bits in
 *	contiguous strips or tiles stream a strip or a band of tiles at a
 *	time; any other page goes through libtiff's RGBA reader. Any page
 *	can be read (-frame), each with its own size. ICC, XMP, the
 *	orientation and the resolution are read and written.
 */

#include <cstdarg>
#include <algorithm>
#include <cstring>

#include <sys/stat.h>
#include <tiffio.h>

#include "format.h"

namespace resize {

namespace {

/* Where libtiff's messages for one file go: handlers per file. */

struct Messages {
    // The first message libtiff gave for this file; empty while it has reported nothing.
    std::string error;
};

int
OnError(TIFF *, void *userData, const char *module, const char *format, va_list args)
{
    Messages *messagesPtr = (Messages *) userData;
    char text[512];
    vsnprintf(text, sizeof(text), format, args);
    // Later messages are dropped, so that a follow-on error does not hide its cause. Text beyond
    // 511 characters has been cut off by vsnprintf.
    if (messagesPtr && messagesPtr->error.empty()) {
	messagesPtr->error = text;
    }
    (void) module;
    // Non-zero tells libtiff the message is dealt with, which keeps its global handler from
    // printing it as well.
    return 1;
}

int
OnWarning(TIFF *, void *, const char *, const char *, va_list)
{
    /* Unknown tags and the like: nothing a pixel depends on. */
    return 1;
}

/* stdio as libtiff's I/O, for files and for standard input in memory. */

tsize_t FileRead(thandle_t h, tdata_t data, tsize_t n) {
    // A short count is passed on as it is; libtiff compares it with what it asked for.
    return (tsize_t) fread(data, 1, (size_t) n, (FILE *) h);
}
tsize_t FileWrite(thandle_t, tdata_t, tsize_t) {
    // This set of callbacks serves reading only, so a write is refused.
    return -1;
}
toff_t FileSeek(thandle_t h, toff_t offset, int whence) {
    if (fseeko((FILE *) h, (off_t) offset, whence) != 0) {
	return (toff_t) -1;
    }
    // libtiff wants the new position, while fseeko returns only success or failure.
    return (toff_t) ftello((FILE *) h);
}
int FileClose(thandle_t) {
    // TIFFClose calls this, but neither handle is libtiff's to close: the FILE belongs to the
    // loader's caller and the memory file to SaveTiff.
    return 0;
}
toff_t FileSize(thandle_t h) {
    FILE *file = (FILE *) h;
    // The position is saved and put back, as libtiff does not expect a size query to move it.
    off_t here = ftello(file);
    fseeko(file, 0, SEEK_END);
    off_t size = ftello(file);
    fseeko(file, here, SEEK_SET);
    return (toff_t) size;
}
int NoMap(thandle_t, tdata_t *, toff_t *) {
    // Zero means no mapping is to be had, and libtiff falls back on the read and seek callbacks.
    return 0;
}
void NoUnmap(thandle_t, tdata_t, toff_t) {
}

/* A growing memory file for the writer. */

struct MemoryFile {
    // Borrowed from SaveTiff, which hands in the caller's output vector.
    Bytes *bytesPtr;
    // May lie beyond the end after a seek.
    size_t position;
};

tsize_t MemRead(thandle_t h, tdata_t data, tsize_t n) {
    MemoryFile *m = (MemoryFile *) h;
    // Past the end nothing is available; the test also keeps the unsigned subtraction from
    // wrapping.
    size_t available = m->position < m->bytesPtr->size() ? m->bytesPtr->size() - m->position : 0;
    size_t count = std::min(available, (size_t) n);
    std::memcpy(data, m->bytesPtr->data() + m->position, count);
    m->position += count;
    return (tsize_t) count;
}
tsize_t MemWrite(thandle_t h, tdata_t data, tsize_t n) {
    MemoryFile *m = (MemoryFile *) h;
    // The file grows only when a write passes its end, and resize fills any gap with zeros: 8
    // bytes written at position 100 of a 40-byte file make it 108 long. Writes inside the file
    // overwrite, which libtiff needs to fill in the header's directory offset afterwards.
    if (m->position + (size_t) n > m->bytesPtr->size()) {
	m->bytesPtr->resize(m->position + (size_t) n);
    }
    std::memcpy(m->bytesPtr->data() + m->position, data, (size_t) n);
    m->position += (size_t) n;
    return n;
}
toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
    MemoryFile *m = (MemoryFile *) h;
    size_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : m->bytesPtr->size();
    m->position = base + (size_t) offset;
    return (toff_t) m->position;
}
toff_t MemSize(thandle_t h) {
    return (toff_t) ((MemoryFile *) h)->bytesPtr->size();
}

// Joins one of the two callback sets with the message handlers. handle must be a FILE when memory
// is false and a MemoryFile when it is true. Both handle and messagesPtr must outlive the TIFF,
// since the callbacks use them until TIFFClose. Returns NULL on failure, with the reason in
// messagesPtr.
TIFF *
Open(
    const char *mode,
    thandle_t handle,
    bool memory,
    Messages *messagesPtr)
{
    TIFFOpenOptions *optionsPtr = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(optionsPtr, OnError, messagesPtr);
    TIFFOpenOptionsSetWarningHandlerExtR(optionsPtr, OnWarning, messagesPtr);
    TIFF *tiffPtr = memory
	? TIFFClientOpenExt("memory", mode, handle, MemRead, MemWrite, MemSeek, FileClose,
		MemSize, NoMap, NoUnmap, optionsPtr)
	: TIFFClientOpenExt("file", mode, handle, FileRead, FileWrite, FileSeek, FileClose,
		FileSize, NoMap, NoUnmap, optionsPtr);
    // The TIFF has taken over the handlers by now, so the options can go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(optionsPtr);
    return tiffPtr;
}

class TiffLoader : public Loader {
public:
    explicit TiffLoader(FILE *filePtr) : file(filePtr) {}
    // The destructor body runs before the members are destroyed, so messages still exists if
    // TIFFClose reports something.
    ~TiffLoader() override {
	if (tiffPtr) {
	    TIFFClose(tiffPtr);
	}
    }
    bool ReadHeader(int frame, Header &header, std::string &error) override;
    bool ReadRows(RowSink &sink, std::string &error) override;

private:
    void TakeMetadata(Metadata &meta);
    bool ReadStrips(RowSink &sink);
    bool ReadTiles(RowSink &sink);
    bool ReadRgba(RowSink &sink, std::string &error);

    FILE *file;
    TIFF *tiffPtr = nullptr;
    Messages messages;
    bool direct = false;		/* Samples as stored, not RGBA. */
    int width = 0, height = 0;
    size_t rowBytes = 0;
};

void
TiffLoader::TakeMetadata(
    Metadata &meta)
{
    uint32_t count = 0;
    void *dataPtr = nullptr;
    // The data belongs to libtiff and lasts only as long as the current directory, so it is copied
    // at once.
    if (TIFFGetField(tiffPtr, TIFFTAG_ICCPROFILE, &count, &dataPtr) && dataPtr) {
	meta.icc.assign((const uint8_t *) dataPtr, (const uint8_t *) dataPtr + count);
    }
    if (TIFFGetField(tiffPtr, TIFFTAG_XMLPACKET, &count, &dataPtr) && dataPtr) {
	meta.xmp.assign((const char *) dataPtr, count);
    }
    uint16_t orientation = 1;
    // A missing tag or a value outside 1 to 8 leaves meta.orientation as it was.
    if (TIFFGetField(tiffPtr, TIFFTAG_ORIENTATION, &orientation)
	    && orientation >= 1 && orientation <= 8) {
	meta.orientation = orientation;
    }
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiffPtr, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Both resolutions must be present and positive. Without a unit they give only a ratio and are
    // ignored; a missing unit tag means inches.
    if (TIFFGetField(tiffPtr, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tiffPtr,
	    TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0 && unit != RESUNIT_NONE) {
	meta.resolutionUnit = unit == RESUNIT_CENTIMETER ? 2 : 1;
	meta.xResolution = x;
	meta.yResolution = y;
    }
}

bool
TiffLoader::ReadHeader(
    int frame,
    Header &header,
    std::string &error)
{
    // The "m" turns memory mapping off, in line with NoMap.
    tiffPtr = Open("rm", (thandle_t) file, false, &messages);
    if (!tiffPtr) {
	error = messages.error.empty() ? "not a TIFF file libtiff reads" : messages.error;
	return false;
    }
    header.frames = (int) TIFFNumberOfDirectories(tiffPtr);
    // Pages count from 0. Past the last one the result is false with error untouched, while
    // header.frames already tells how many there are.
    if (frame >= header.frames) {
	return false;
    }
    if (!TIFFSetDirectory(tiffPtr, (tdir_t) frame)) {
	error = messages.error;
	return false;
    }
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t format = SAMPLEFORMAT_UINT, extraCount = 0;
    uint16_t *extraPtr = nullptr;
    TIFFGetField(tiffPtr, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiffPtr, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tiffPtr, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiffPtr, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiffPtr, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiffPtr, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiffPtr, TIFFTAG_EXTRASAMPLES, &extraCount, &extraPtr);
    // Without the tag the sample count decides: three or more are taken as RGB, fewer as grey with
    // 0 as black.
    if (!TIFFGetField(tiffPtr, TIFFTAG_PHOTOMETRIC, &photometric)) {
	photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    // Sizes are kept as int from here on, so anything above 0x7fffffff has to be refused before
    // the casts.
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) {
	error = "the page has no pixels";
	return false;
    }
    width = (int) w;
    height = (int) h;
    header.width = width;
    header.height = height;
    // Has to come before the orientation tag is overwritten further down, or the page's own
    // orientation would be lost.
    TakeMetadata(header.meta);

    /* Samples as stored where the stream takes them; alpha unassociated. */
    bool unassociated = extraCount == 1 && extraPtr && extraPtr[0] == EXTRASAMPLE_UNASSALPHA;
    // In an RGB page with alpha, samples is 4 and extraCount 1, which leaves 3 colour samples.
    int colourSamples = samples - extraCount;
    // Everything must fit for the rows to pass unconverted: interleaved unsigned samples of 8 or
    // 16 bits, at most one extra sample, and a known colour model. CMYK passes at 8 bits only, and
    // grey with 0 as white does not pass.
    direct = planar == PLANARCONFIG_CONTIG && format == SAMPLEFORMAT_UINT
	    && (bits == 8 || bits == 16) && (extraCount == 0 || unassociated)
	    && ((photometric == PHOTOMETRIC_MINISBLACK && colourSamples == 1)
		|| (photometric == PHOTOMETRIC_RGB && colourSamples == 3)
		|| (photometric == PHOTOMETRIC_SEPARATED && samples == 4 && bits == 8));
    if (direct) {
	header.bits = bits;
	header.alpha = extraCount == 1;
	header.colour = photometric == PHOTOMETRIC_MINISBLACK ? Colour::Grey
		: photometric == PHOTOMETRIC_RGB ? Colour::Rgb : Colour::Cmyk;
	// 600 pixels of 16-bit RGB take 600 * 3 * 2 = 3600 bytes.
	rowBytes = (size_t) width * samples * (bits / 8);
    } else {
	header.bits = 8;
	header.colour = Colour::Rgb;
	header.alpha = extraCount > 0 || photometric == PHOTOMETRIC_PALETTE;
	rowBytes = (size_t) width * 4;
	/* libtiff's RGBA reader would turn the page itself; the stream does that. */
	TIFFSetField(tiffPtr, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    }
    return true;
}

/*
 * TiffLoader::ReadStrips --
 *	Rows one at a time; libtiff decodes a strip at a time. A row it
 *	cannot decode is damage, delivered as zeros.
 */

bool
TiffLoader::ReadStrips(
    RowSink &sink)
{
    // libtiff writes a full scanline by its own count and the sink reads rowBytes, so the buffer
    // takes the larger of the two.
    Bytes row(std::max((size_t) TIFFScanlineSize(tiffPtr), rowBytes));
    for (int y = 0; y < height; y++) {
	// A failed row does not end the loop: the first failure is noted in damage and later rows are
	// still tried, so the sink gets its full number of rows.
	if (TIFFReadScanline(tiffPtr, row.data(), (uint32_t) y, 0) < 0) {
	    if (damage.empty()) {
		damage = messages.error.empty() ? "a strip could not be decoded" : messages.error;
	    }
	    std::fill(row.begin(), row.end(), 0);
	}
	if (!sink.Row(row.data())) {
	    break;
	}
    }
    return true;
}

/*
 * TiffLoader::ReadTiles --
 *	A band of tiles at a time, its rows then delivered one by one.
 */

bool
TiffLoader::ReadTiles(
    RowSink &sink)
{
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiffPtr, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiffPtr, TIFFTAG_TILELENGTH, &tileHeight);
    // A zero size would keep the loops below from ever advancing.
    if (tileWidth == 0 || tileHeight == 0) {
	damage = "the tiles have no size";
	return true;
    }
    // Divides exactly, since rowBytes is width times the bytes of one pixel.
    size_t pixelBytes = rowBytes / (size_t) width;
    Bytes tile((size_t) TIFFTileSize(tiffPtr));
    Bytes band(rowBytes * tileHeight);
    for (uint32_t top = 0; top < (uint32_t) height; top += tileHeight) {
	// Cleared for each band, so a tile that fails to decode shows as zeros and not as pixels of
	// the band above.
	std::fill(band.begin(), band.end(), 0);
	for (uint32_t left = 0; left < (uint32_t) width; left += tileWidth) {
	    if (TIFFReadTile(tiffPtr, tile.data(), left, top, 0, 0) < 0) {
		if (damage.empty()) {
		    damage = messages.error.empty() ? "a tile could not be decoded" : messages.error;
		}
		continue;
	    }
	    // Tiles at the right edge reach past the image. With a width of 1000 and tiles of 256, the
	    // tile at left = 768 supplies 232 columns; its rows in memory are still a full tileWidth
	    // apart.
	    size_t columns = std::min<size_t>(tileWidth, (size_t) width - left);
	    for (uint32_t r = 0; r < tileHeight; r++) {
		std::memcpy(band.data() + r * rowBytes + left * pixelBytes,
			tile.data() + (size_t) r * tileWidth * pixelBytes, columns * pixelBytes);
	    }
	}
	// The last band is cut in the same way: at height 1000, top = 768 leaves 232 rows to deliver,
	// though band always has room for a whole tile.
	uint32_t rows = std::min<uint32_t>(tileHeight, (uint32_t) height - top);
	for (uint32_t r = 0; r < rows; r++) {
	    if (!sink.Row(band.data() + r * rowBytes)) {
		return true;
	    }
	}
    }
    return true;
}

/*
 * TiffLoader::ReadRgba --
 *	Pages of other layouts (palettes, YCbCr, bit depths below 8, ...)
 *	through libtiff's RGBA reader, which holds the page.
 */

bool
TiffLoader::ReadRgba(
    RowSink &sink,
    std::string &error)
{
    // Four bytes per pixel for the whole page, so a page of 10000 by 10000 needs 400 MB.
    std::vector<uint32_t> pixels((size_t) width * (size_t) height);
    if (!TIFFReadRGBAImageOriented(tiffPtr, (uint32_t) width, (uint32_t) height,
	    pixels.data(), ORIENTATION_TOPLEFT, 0)) {
	error = messages.error.empty() ? "libtiff cannot read this page" : messages.error;
	return false;
    }
    Bytes row(rowBytes);
    for (int y = 0; y < height; y++) {
	const uint32_t *p = pixels.data() + (size_t) y * (size_t) width;
	for (int x = 0; x < width; x++) {
	    // libtiff packs each pixel into a 32-bit number; its macros pick the channels out by
	    // shifting, which gives the same byte order on any host.
	    row[(size_t) x * 4] = (uint8_t) TIFFGetR(p[x]);
	    row[(size_t) x * 4 + 1] = (uint8_t) TIFFGetG(p[x]);
	    row[(size_t) x * 4 + 2] = (uint8_t) TIFFGetB(p[x]);
	    row[(size_t) x * 4 + 3] = (uint8_t) TIFFGetA(p[x]);
	}
	if (!sink.Row(row.data())) {
	    break;
	}
    }
    return true;
}

bool
TiffLoader::ReadRows(
    RowSink &sink,
    std::string &error)
{
    // direct was set by ReadHeader. Only the RGBA path can fail outright; strips and tiles that do
    // not decode are recorded in damage and the call still returns true.
    if (!direct) {
	return ReadRgba(sink, error);
    }
    return TIFFIsTiled(tiffPtr) ? ReadTiles(sink) : ReadStrips(sink);
}

} // anonymous namespace

bool
IsTiff(const uint8_t *head, size_t n)
{
    // The two byte orders, each with the version number 42. BigTIFF carries 43 and is not matched.
    return n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0);
}

std::unique_ptr<Loader>
NewTiffLoader(FILE *file)
{
    return std::unique_ptr<Loader>(new TiffLoader(file));
}

/*
 * SaveTiff --
 *	Grey or RGB, 8 or 16 bits, unassociated alpha, Deflate-compressed
 *	strips, with ICC, XMP, the orientation and the resolution.
 */

bool
SaveTiff(
    const Raster &raster,
    const Metadata &meta,
    const SaveOptions &,
    Bytes &out,
    std::string &error)
{
    Messages messages;
    // Declared before the TIFF is opened, as are the messages, because both are used until
    // TIFFClose. Writing starts at position 0 of out and does not shorten it, so out should be
    // empty.
    MemoryFile memory = {&out, 0};
    TIFF *tiffPtr = Open("w", (thandle_t) &memory, true, &messages);
    if (!tiffPtr) {
	error = messages.error;
	return false;
    }
    uint16_t samples = (uint16_t) raster.samples();
    TIFFSetField(tiffPtr, TIFFTAG_IMAGEWIDTH, (uint32_t) raster.width);
    TIFFSetField(tiffPtr, TIFFTAG_IMAGELENGTH, (uint32_t) raster.height);
    TIFFSetField(tiffPtr, TIFFTAG_BITSPERSAMPLE, (uint16_t) raster.bits);
    TIFFSetField(tiffPtr, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiffPtr, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiffPtr, TIFFTAG_PHOTOMETRIC,
	    raster.colourChannels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    if (raster.alpha) {
	uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
	// libtiff copies the array, so it may go out of scope right after.
	TIFFSetField(tiffPtr, TIFFTAG_EXTRASAMPLES, (uint16_t) 1, extra);
    }
    TIFFSetField(tiffPtr, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // The predictor tag belongs to the Deflate codec and is known only once the compression has
    // been set.
    TIFFSetField(tiffPtr, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tiffPtr, TIFFTAG_ORIENTATION, (uint16_t) meta.orientation);
    // The default is worked out from the length of a scanline, so width, bits and samples must be
    // set before this.
    TIFFSetField(tiffPtr, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiffPtr, 0));
    if (!meta.icc.empty()) {
	TIFFSetField(tiffPtr, TIFFTAG_ICCPROFILE, (uint32_t) meta.icc.size(), meta.icc.data());
    }
    if (!meta.xmp.empty()) {
	TIFFSetField(tiffPtr, TIFFTAG_XMLPACKET, (uint32_t) meta.xmp.size(), meta.xmp.data());
    }
    if (meta.resolutionUnit != 0) {
	// Mapped by name, because TIFF's own codes for inch and centimetre are 2 and 3, not the 1 and
	// 2 used in Metadata.
	TIFFSetField(tiffPtr, TIFFTAG_RESOLUTIONUNIT,
		meta.resolutionUnit == 1 ? RESUNIT_INCH : RESUNIT_CENTIMETER);
	TIFFSetField(tiffPtr, TIFFTAG_XRESOLUTION, (float) meta.xResolution);
	TIFFSetField(tiffPtr, TIFFTAG_YRESOLUTION, (float) meta.yResolution);
    }
    bool ok = true;
    // Rows go in order from the top, and the first one that fails ends the loop.
    for (int y = 0; y < raster.height && ok; y++) {
	ok = TIFFWriteScanline(tiffPtr, (void *) raster.row(y), (uint32_t) y, 0) >= 0;
    }
    // Written explicitly because TIFFClose returns nothing and could not report a failure here.
    ok = ok && TIFFWriteDirectory(tiffPtr);
    // Called on failure too, to release the TIFF; out may then hold an incomplete file.
    TIFFClose(tiffPtr);
    if (!ok) {
	error = messages.error.empty() ? "libtiff could not write the image" : messages.error;
    }
    return ok;
}

} // namespace resize
