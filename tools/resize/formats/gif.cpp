/*
 * gif.cpp --
 *
 *	GIF through giflib. Any frame can be read: it is placed at its
 *	offset on a transparent canvas of the file's screen size, whatever
 *	its own size. Writing keeps the exact colours when the result has at
 *	most 256 (fully transparent pixels taking one entry), and otherwise
 *	reduces them with libimagequant, dithered.
 */

#include <cstring>
#include <map>

#include <gif_lib.h>
#include <libimagequant.h>

#include "format.h"

namespace resize {

namespace {

/* giflib's words for an error code; it has none for some. */

std::string
Reason(int code)
{
    // The null test matters because a std::string cannot be built from a null pointer.
    const char *text = GifErrorString(code);
    return text ? text : "the GIF data is damaged";
}

// The read callback given to DGifOpen, which stores the FILE in UserData. A count shorter than
// asked tells giflib that the data ended.
int
ReadInput(GifFileType *gifPtr, GifByteType *data, int length)
{
    return (int) fread(data, 1, (size_t) length, (FILE *) gifPtr->UserData);
}

// ReadHeader must succeed before ReadRows, which relies on its gifPtr and frame. All decoding
// happens in ReadHeader; ReadRows only composes rows from the frames held in memory.
class GifLoader : public Loader {
public:
    explicit GifLoader(FILE *filePtr) : file(filePtr) {}
    ~GifLoader() override {
	int error;
	// Null when ReadHeader never ran or could not open the data. Closing frees giflib's frames but
	// leaves the FILE open, since giflib was given only a callback.
	if (gifPtr) {
	    DGifCloseFile(gifPtr, &error);
	}
    }
    bool ReadHeader(int frame, Header &header, std::string &error) override;
    bool ReadRows(RowSink &sink, std::string &error) override;

private:
    FILE *file;
    GifFileType *gifPtr = nullptr;
    int frame = 0;
};

bool
GifLoader::ReadHeader(
    int frameIndex,
    Header &header,
    std::string &error)
{
    int code = 0;
    gifPtr = DGifOpen(file, ReadInput, &code);
    if (!gifPtr) {
	error = Reason(code);
	return false;
    }
    // Decodes every frame at once. A failure after at least one frame is not an error here:
    // loading goes on and the reason goes into damage.
    if (DGifSlurp(gifPtr) != GIF_OK) {
	/* Frames read before the damage are still there. */
	if (gifPtr->ImageCount == 0) {
	    error = Reason(gifPtr->Error);
	    return false;
	}
	damage = Reason(gifPtr->Error);
	/* The last frame is the one that was cut short. */
    }
    header.frames = gifPtr->ImageCount;
    // Frames count from 0, so a file of 3 accepts 0 to 2. The error stays empty, which marks this
    // case for the caller.
    if (frameIndex >= header.frames) {
	return false;
    }
    frame = frameIndex;
    // Each edge falls back to the frame's own size when the screen gives 0. ReadRows repeats this
    // choice and must agree with it, or its rows would not have the announced width and number.
    header.width = gifPtr->SWidth > 0 ? gifPtr->SWidth : gifPtr->SavedImages[frame].ImageDesc.Width;
    header.height = gifPtr->SHeight > 0 ? gifPtr->SHeight
	: gifPtr->SavedImages[frame].ImageDesc.Height;
    if (header.width <= 0 || header.height <= 0) {
	error = "the image has no pixels";
	return false;
    }
    header.colour = Colour::Rgb;
    header.bits = 8;
    // Alpha is always announced, because canvas outside the frame stays transparent even if the
    // frame itself is opaque.
    header.alpha = true;
    return true;
}

bool
GifLoader::ReadRows(
    RowSink &sink,
    std::string &error)
{
    const SavedImage &image = gifPtr->SavedImages[frame];
    const GifImageDesc &desc = image.ImageDesc;
    // A frame's own colour table takes precedence over the file's shared one.
    const ColorMapObject *mapPtr = desc.ColorMap ? desc.ColorMap : gifPtr->SColorMap;
    if (!mapPtr || !image.RasterBits) {
	error = "the frame has no colour table";
	return false;
    }
    GraphicsControlBlock gcb;
    // A frame without a graphics control block keeps this value, -1, which no index from 0 to 255
    // can equal.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gifPtr, frame, &gcb);
    int width = gifPtr->SWidth > 0 ? gifPtr->SWidth : desc.Width;
    int height = gifPtr->SHeight > 0 ? gifPtr->SHeight : desc.Height;
    Bytes row((size_t) width * 4);
    for (int y = 0; y < height; y++) {
	// The buffer is reused for each row, so it is cleared to transparent black first; pixels
	// skipped below keep that value.
	std::fill(row.begin(), row.end(), 0);
	// Row within the frame. With Top 10 and Height 5, canvas row 12 is frame row 2, and rows 0 to
	// 9 and 15 onward stay transparent.
	int sy = y - desc.Top;
	if (sy >= 0 && sy < desc.Height) {
	    for (int sx = 0; sx < desc.Width; sx++) {
		int x = sx + desc.Left;
		// Clips a frame that reaches past the canvas: with Left 8 on a canvas 10 wide, columns 2
		// and up are dropped.
		if (x < 0 || x >= width) {
		    continue;
		}
		int index = image.RasterBits[(size_t) sy * (size_t) desc.Width + (size_t) sx];
		// An index past the end of the colour table is treated as transparent, which also keeps
		// the lookup below in bounds.
		if (index == gcb.TransparentColor || index >= mapPtr->ColorCount) {
		    continue;
		}
		const GifColorType &c = mapPtr->Colors[index];
		uint8_t *p = row.data() + (size_t) x * 4;
		p[0] = c.Red;
		p[1] = c.Green;
		p[2] = c.Blue;
		p[3] = 255;
	    }
	}
	// A sink that wants no more rows ends the loop, but that is no decoding error, so the result
	// is still true.
	if (!sink.Row(row.data())) {
	    break;
	}
    }
    return true;
}

// The write callback of EGifOpen; UserData is the output buffer of SaveGif. Returning the full
// length reports success.
int
WriteOutput(GifFileType *gifPtr, const GifByteType *data, int length)
{
    Bytes *outPtr = (Bytes *) gifPtr->UserData;
    outPtr->insert(outPtr->end(), data, data + length);
    return length;
}

/*
 * ExactPalette --
 *	Indexes the pixels by their exact colours, fully transparent ones
 *	sharing one entry.
 * Results:
 *	false when there are more than 256 entries.
 */

bool
ExactPalette(
    const Bytes &rgba,
    size_t count,
    std::vector<GifColorType> &palette,
    int &transparent,
    Bytes &indices)
{
    std::map<uint32_t, int> seen;
    transparent = -1;
    indices.resize(count);
    for (size_t i = 0; i < count; i++) {
	const uint8_t *p = rgba.data() + i * 4;
	// Only alpha 0 counts as transparent; any other alpha is ignored and the pixel is indexed by
	// its colour.
	if (p[3] == 0) {
	    if (transparent < 0) {
		if (palette.size() == 256) {
		    return false;
		}
		transparent = (int) palette.size();
		// This black entry is not recorded in seen, so opaque black gets an entry of its own and
		// is never drawn as transparent.
		palette.push_back(GifColorType{0, 0, 0});
	    }
	    indices[i] = (uint8_t) transparent;
	    continue;
	}
	// Packs the colour into 24 bits: 255, 128, 0 becomes 0xFF8000.
	uint32_t key = (uint32_t) p[0] << 16 | (uint32_t) p[1] << 8 | p[2];
	auto found = seen.find(key);
	if (found == seen.end()) {
	    // Fails only when a new entry is needed beyond 256. Exactly 256 colours pass, but 256 and
	    // a transparent pixel do not. The palette is then left partly filled, and Quantise clears
	    // it.
	    if (palette.size() == 256) {
		return false;
	    }
	    found = seen.emplace(key, (int) palette.size()).first;
	    palette.push_back(GifColorType{p[0], p[1], p[2]});
	}
	indices[i] = (uint8_t) found->second;
    }
    return true;
}

/*
 * Quantise --
 *	libimagequant's palette of at most 256 entries, dithered.
 */

bool
Quantise(
    Bytes &rgba,
    int width,
    int height,
    std::vector<GifColorType> &palette,
    int &transparent,
    Bytes &indices)
{
    liq_attr *attrPtr = liq_attr_create();
    // The image refers to the pixels in rgba, so that buffer must stay in place until the image is
    // destroyed.
    liq_image *imagePtr = attrPtr ? liq_image_create_rgba(attrPtr, rgba.data(), width, height, 0)
	: nullptr;
    liq_result *resultPtr = nullptr;
    bool ok = imagePtr && liq_image_quantize(imagePtr, attrPtr, &resultPtr) == LIQ_OK;
    if (ok) {
	// Dithering has to be set before the remapping that applies it. The palette is fetched after
	// remapping, which may still adjust its colours.
	liq_set_dithering_level(resultPtr, 1.0f);
	indices.resize((size_t) width * (size_t) height);
	ok = liq_write_remapped_image(resultPtr, imagePtr, indices.data(), indices.size()) == LIQ_OK;
    }
    if (ok) {
	const liq_palette *liqPtr = liq_get_palette(resultPtr);
	transparent = -1;
	palette.clear();
	for (unsigned i = 0; i < liqPtr->count; i++) {
	    const liq_color &c = liqPtr->entries[i];
	    // GIF has a single transparent index, so the first entry with alpha under 128 takes that
	    // role.
	    if (c.a < 128 && transparent < 0) {
		transparent = (int) i;
	    }
	    palette.push_back(GifColorType{c.r, c.g, c.b});
	}
    }
    // Any of the three may be null after a failure, so each is tested; this cleanup serves success
    // and failure alike.
    if (resultPtr) {
	liq_result_destroy(resultPtr);
    }
    if (imagePtr) {
	liq_image_destroy(imagePtr);
    }
    if (attrPtr) {
	liq_attr_destroy(attrPtr);
    }
    return ok;
}

} // anonymous namespace

bool
IsGif(const uint8_t *head, size_t n)
{
    // The length test comes first so that memcmp never reads past a short head.
    return n >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

std::unique_ptr<Loader>
NewGifLoader(FILE *file)
{
    return std::unique_ptr<Loader>(new GifLoader(file));
}

/*
 * SaveGif --
 *	One frame; fully transparent pixels take the transparent entry, any
 *	other alpha is dropped (the caller notes that). A note says when
 *	colours had to be reduced.
 */

bool
SaveGif(
    const Raster &raster,
    const Metadata &,
    const SaveOptions &options,
    Bytes &out,
    std::string &error)
{
    size_t count = (size_t) raster.width * (size_t) raster.height;
    int samples = raster.samples();
    Bytes rgba(count * 4);
    // Widens the pixels to RGBA, repeating a grey sample three times. Samples are read as single
    // bytes, so the raster must be 8-bit.
    for (size_t i = 0; i < count; i++) {
	const uint8_t *s = raster.data.data() + i * (size_t) samples;
	uint8_t *d = rgba.data() + i * 4;
	bool grey = raster.colourChannels == 1;
	d[0] = s[0];
	d[1] = grey ? s[0] : s[1];
	d[2] = grey ? s[0] : s[2];
	uint8_t alpha = raster.alpha ? s[samples - 1] : 255;
	// Alpha becomes all or nothing: 0 stays 0, while 1 or 40 becomes 255.
	d[3] = alpha == 0 ? 0 : 255;
	if (alpha == 0) {
	    d[0] = d[1] = d[2] = 0;
	}
    }
    std::vector<GifColorType> palette;
    int transparent = -1;
    Bytes indices;
    if (!ExactPalette(rgba, count, palette, transparent, indices)) {
	if (!Quantise(rgba, raster.width, raster.height, palette, transparent, indices)) {
	    error = "libimagequant could not reduce the colours";
	    return false;
	}
	if (options.notesPtr) {
	    options.notesPtr->push_back("GIF holds at most 256 colours: the result's were"
		    " reduced to " + std::to_string(palette.size()) + ", dithered");
	}
    }
    // GIF colour tables have a power of two entries. Five colours need 3 bits, so the table is
    // padded with black to 8; a single colour still gets 2 entries.
    int bits = GifBitSize((int) palette.size());
    palette.resize((size_t) 1 << bits, GifColorType{0, 0, 0});
    ColorMapObject *mapPtr = GifMakeMapObject((int) palette.size(), palette.data());
    int code = 0;
    GifFileType *gifPtr = EGifOpen(&out, WriteOutput, &code);
    if (!gifPtr || !mapPtr) {
	GifFreeMapObject(mapPtr);
	error = Reason(code);
	return false;
    }
    bool ok = true;
    // Transparency needs GIF89a, and the version must be chosen before the screen descriptor
    // writes the file header.
    if (transparent >= 0) {
	EGifSetGifVersion(gifPtr, true);
    }
    ok = EGifPutScreenDesc(gifPtr, raster.width, raster.height, bits, 0, mapPtr) == GIF_OK;
    // The control block applies to the image that follows it, so it must precede the image
    // descriptor.
    if (ok && transparent >= 0) {
	GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, transparent};
	GifByteType extension[4];
	size_t length = EGifGCBToExtension(&gcb, extension);
	ok = EGifPutExtension(gifPtr, GRAPHICS_EXT_FUNC_CODE, (int) length, extension) == GIF_OK;
    }
    // The null map makes the frame use the global table written with the screen descriptor.
    ok = ok && EGifPutImageDesc(gifPtr, 0, 0, raster.width, raster.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < raster.height; y++) {
	ok = EGifPutLine(gifPtr, indices.data() + (size_t) y * (size_t) raster.width, raster.width) == GIF_OK;
    }
    // Read before closing, which frees gifPtr.
    if (!ok) {
	error = Reason(gifPtr->Error);
    }
    // Closing writes the end of the file, so its failure fails the save too, but an earlier error
    // message is kept.
    if (EGifCloseFile(gifPtr, &code) != GIF_OK && ok) {
	ok = false;
	error = Reason(code);
    }
    // giflib made its own copy for the screen descriptor, so this map is still ours to free.
    GifFreeMapObject(mapPtr);
    return ok;
}

} // namespace resize
