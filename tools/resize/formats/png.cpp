/*
 * png.cpp --
 *
 *	PNG through libpng: grey stays grey, 16 bits stay 16, palettes and
 *	tRNS become alpha; rows stream from non-interlaced files, interlaced
 *	ones are read whole, as libpng needs. iCCP, eXIf, XMP (iTXt) and
 *	pHYs read and written.
 */

#include <csetjmp>
#include <algorithm>
#include <cstring>

#include <png.h>

#include "format.h"
#include "../metadata.h"

namespace resize {

namespace {

// Decodes PNG files row by row for a RowSink and encodes a Raster into a byte vector, with libpng
// doing the work on both sides. On loading, ReadHeader opens the stream and fixes the row layout;
// ReadRows then relies on the sizes it left behind, so it must come second. libpng reports fatal
// errors by longjmp, so the reading and encoding calls sit in small methods, each with a setjmp of
// its own that turns the jump into false. The message travels separately, in the ErrorState that
// PngError fills before it jumps.
const char xmpKeyword[] = "XML:com.adobe.xmp";
const double metresPerInch = 0.0254;

// libpng's callbacks reach this through the error pointer, so it must outlive the png_struct it
// was given to. With notesPtr NULL, warnings are dropped.
struct ErrorState {
    std::string message;
    std::vector<std::string> *notesPtr;
};

// The text is stored before the jump because the setjmp side learns nothing but that something
// failed. This must not return: libpng does not expect control back from its error function.
[[noreturn]] void
PngError(
    png_structp pngPtr,
    png_const_charp message)
{
    ErrorState *statePtr = (ErrorState *) png_get_error_ptr(pngPtr);
    statePtr->message = message;
    png_longjmp(pngPtr, 1);
}

void
PngWarning(
    png_structp pngPtr,
    png_const_charp message)
{
    ErrorState *statePtr = (ErrorState *) png_get_error_ptr(pngPtr);
    if (statePtr->notesPtr) {
	statePtr->notesPtr->push_back(message);
    }
}

/* Reads through stdio, so that a short file has a message of its own. */

void
ReadFromFile(
    png_structp pngPtr,
    png_bytep data,
    png_size_t length)
{
    FILE *file = (FILE *) png_get_io_ptr(pngPtr);
    // A short count is fatal, since libpng asks for exactly the bytes it needs next. png_error
    // leaves through PngError, so control does not come back here.
    if (fread(data, 1, length, file) != length) {
	png_error(pngPtr, ferror(file) ? "read error" : "unexpected end of file");
    }
}

class PngLoader : public Loader {
public:
    // If creation fails, pngPtr or infoPtr stays null and ReadHeader reports it, as a constructor
    // has no error string to fill. libpng keeps the address of state, so a loader must stay where
    // it was built.
    explicit PngLoader(FILE *filePtr) : file(filePtr) {
	state.notesPtr = &notes;
	pngPtr = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
	infoPtr = pngPtr ? png_create_info_struct(pngPtr) : nullptr;
    }
    ~PngLoader() override {
	// libpng accepts null structs here, so a half-made loader can be destroyed as well. The FILE
	// is left open for its owner.
	png_destroy_read_struct(&pngPtr, &infoPtr, nullptr);
    }
    bool ReadHeader(int frame, Header &header, std::string &error) override;
    bool ReadRows(RowSink &sink, std::string &error) override;

private:
    bool ReadInfo(Header &header);
    bool ReadAll();
    bool ReadOne(uint8_t *rowPtr);
    bool ReadEnd();
    void TakeMetadata(Metadata &meta);

    FILE *file;
    ErrorState state;
    png_structp pngPtr;
    png_infop infoPtr;
    bool interlaced = false;
    // Bytes per row after the transformations, not as packed in the file.
    size_t rowBytes = 0;
    int height = 0;
    // One row for a plain file, the whole image for an interlaced one. The pointers in rows lead
    // into it, so it must not be resized while they are in use.
    Bytes pixels;
    std::vector<png_bytep> rows;
};

bool
PngLoader::ReadInfo(
    Header &header)
{
    if (setjmp(png_jmpbuf(pngPtr))) {
	return false;
    }
    png_set_read_fn(pngPtr, file, ReadFromFile);
    /* Very large images are this tool's job; libpng's 1000000 is not. */
    png_set_user_limits(pngPtr, 0x7fffffff, 0x7fffffff);
    png_read_info(pngPtr, infoPtr);
    int depth = png_get_bit_depth(pngPtr, infoPtr);
    int type = png_get_color_type(pngPtr, infoPtr);
    bool trns = png_get_valid(pngPtr, infoPtr, PNG_INFO_tRNS) != 0;
    // The transformations must be asked for between png_read_info and png_read_update_info.
    // Together they leave samples of 8 or 16 bits: a 4-bit palette image with tRNS comes out as
    // 8-bit RGBA, a 1-bit grey one as 8-bit grey.
    if (type == PNG_COLOR_TYPE_PALETTE) {
	png_set_palette_to_rgb(pngPtr);
    }
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) {
	png_set_expand_gray_1_2_4_to_8(pngPtr);
    }
    if (trns) {
	png_set_tRNS_to_alpha(pngPtr);
    }
    if (depth == 16) {
	/* PNG is big-endian; the stream takes native samples. */
	const uint16_t one = 1;
	if (*(const uint8_t *) &one == 1) {
	    png_set_swap(pngPtr);
	}
    }
    interlaced = png_get_interlace_type(pngPtr, infoPtr) != PNG_INTERLACE_NONE;
    if (interlaced) {
	png_set_interlace_handling(pngPtr);
    }
    // Brings infoPtr up to date with the transformations; without it png_get_rowbytes would give
    // the file's packed size. A row of 10 pixels in 16-bit RGBA then counts 80 bytes.
    png_read_update_info(pngPtr, infoPtr);
    header.width = (int) png_get_image_width(pngPtr, infoPtr);
    header.height = (int) png_get_image_height(pngPtr, infoPtr);
    // depth and type still describe the file. The palette type (3) contains the colour bit (2) and
    // so counts as RGB; its alpha can come only from tRNS.
    header.bits = depth == 16 ? 16 : 8;
    header.colour = (type & PNG_COLOR_MASK_COLOR) ? Colour::Rgb : Colour::Grey;
    header.alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    rowBytes = png_get_rowbytes(pngPtr, infoPtr);
    height = header.height;
    TakeMetadata(header.meta);
    return true;
}

void
PngLoader::TakeMetadata(
    Metadata &meta)
{
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 length;
    // The pointers libpng hands out belong to infoPtr, so each block is copied into meta.
    if (png_get_iCCP(pngPtr, infoPtr, &name, &compression, &profile, &length)) {
	meta.icc.assign(profile, profile + length);
    }
    png_bytep exif;
    png_uint_32 exifLength;
    if (png_get_eXIf_1(pngPtr, infoPtr, &exifLength, &exif) && exifLength > 0) {
	meta.exif.assign(exif, exif + exifLength);
	meta.orientation = ExifOrientation(meta.exif);
    }
    png_textp texts;
    int count = 0;
    if (png_get_text(pngPtr, infoPtr, &texts, &count)) {
	for (int i = 0; i < count; i++) {
	    if (std::strcmp(texts[i].key, xmpKeyword) == 0 && texts[i].text) {
		// For an iTXt chunk libpng puts the length in itxt_length and leaves text_length 0; for
		// the older text chunks it is the other way round.
		meta.xmp.assign(texts[i].text, texts[i].itxt_length ? texts[i].itxt_length
			: texts[i].text_length);
	    }
	}
    }
    png_uint_32 x, y;
    int unit;
    if (png_get_pHYs(pngPtr, infoPtr, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
	// pHYs counts pixels per metre and unit 2 means per centimetre, so 2835 becomes 28.35. With an
	// unknown unit the chunk gives only an aspect ratio and is passed over.
	meta.resolutionUnit = 2;
	meta.xResolution = x / 100.0;
	meta.yResolution = y / 100.0;
    }
}

bool
PngLoader::ReadHeader(
    int frame,
    Header &header,
    std::string &error)
{
    header.frames = 1;
    // Any frame but the first gives false with error untouched; header.frames is already set, so
    // the caller can tell this from a broken file.
    if (frame != 0) {
	return false;
    }
    if (!pngPtr || !infoPtr) {
	error = "out of memory";
	return false;
    }
    if (!ReadInfo(header)) {
	error = state.message;
	return false;
    }
    return true;
}

bool
PngLoader::ReadAll()
{
    /* Made before setjmp: a longjmp would skip a local's destructor. */
    rows.resize((size_t) height);
    // pixels must have its full size by now. The offsets are computed in size_t, since y *
    // rowBytes can exceed an int on large images.
    for (int y = 0; y < height; y++) {
	rows[(size_t) y] = pixels.data() + (size_t) y * rowBytes;
    }
    if (setjmp(png_jmpbuf(pngPtr))) {
	return false;
    }
    png_read_image(pngPtr, rows.data());
    return true;
}

bool
PngLoader::ReadOne(
    uint8_t *rowPtr)
{
    // Taken anew for each row: a jump target is valid only while the function that called setjmp
    // is still running.
    if (setjmp(png_jmpbuf(pngPtr))) {
	return false;
    }
    png_read_row(pngPtr, rowPtr, nullptr);
    return true;
}

/* Reads to IEND, so that damage after the image data is found too. */

bool
PngLoader::ReadEnd()
{
    if (setjmp(png_jmpbuf(pngPtr))) {
	return false;
    }
    png_read_end(pngPtr, nullptr);
    return true;
}

bool
PngLoader::ReadRows(
    RowSink &sink,
    std::string &error)
{
    // An interlaced file is decoded through IEND before the first row is handed over, so a damaged
    // one delivers nothing. In the plain case below, rows before the fault have already reached
    // the sink.
    if (interlaced) {
	pixels.resize(rowBytes * (size_t) height);
	if (!ReadAll() || !ReadEnd()) {
	    error = state.message;
	    return false;
	}
	for (int y = 0; y < height; y++) {
	    if (!sink.Row(pixels.data() + (size_t) y * rowBytes)) {
		break;
	    }
	}
	return true;
    }
    pixels.resize(rowBytes);
    for (int y = 0; y < height; y++) {
	if (!ReadOne(pixels.data())) {
	    error = state.message;
	    return false;
	}
	// A sink that returns false wants no more rows. That counts as success, and the rest of the
	// file, ReadEnd included, is skipped.
	if (!sink.Row(pixels.data())) {
	    return true;
	}
    }
    if (!ReadEnd()) {
	error = state.message;
	return false;
    }
    return true;
}

void
WriteToBytes(
    png_structp pngPtr,
    png_bytep data,
    png_size_t length)
{
    Bytes *outPtr = (Bytes *) png_get_io_ptr(pngPtr);
    // Appends to what is there, so the vector must be empty when encoding starts.
    outPtr->insert(outPtr->end(), data, data + length);
}

void
FlushNothing(png_structp)
{
}

// Kept apart from SavePng so that a jump lands here and SavePng still gets to destroy the structs.
bool
Encode(
    png_structp pngPtr,
    png_infop infoPtr,
    const Raster &raster,
    const Metadata &meta,
    Bytes &out)
{
    if (setjmp(png_jmpbuf(pngPtr))) {
	return false;
    }
    png_set_write_fn(pngPtr, &out, WriteToBytes, FlushNothing);
    int type = raster.colourChannels == 1
	    ? (raster.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
	    : (raster.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    png_set_IHDR(pngPtr, infoPtr, (png_uint_32) raster.width, (png_uint_32) raster.height,
	    raster.bits, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
	    PNG_FILTER_TYPE_DEFAULT);
    if (!meta.icc.empty()) {
	png_set_iCCP(pngPtr, infoPtr, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
		meta.icc.data(), (png_uint_32) meta.icc.size());
    }
    if (!meta.exif.empty()) {
	png_set_eXIf_1(pngPtr, infoPtr, (png_uint_32) meta.exif.size(),
		(png_bytep) meta.exif.data());
    }
    png_text text;
    std::memset(&text, 0, sizeof(text));
    if (!meta.xmp.empty()) {
	text.compression = PNG_ITXT_COMPRESSION_NONE;
	text.key = (png_charp) xmpKeyword;
	text.text = (png_charp) meta.xmp.c_str();
	text.itxt_length = meta.xmp.size();
	text.lang = (png_charp) "";
	text.lang_key = (png_charp) "";
	png_set_text(pngPtr, infoPtr, &text, 1);
    }
    if (meta.resolutionUnit != 0) {
	// Unit 1 is per inch, 2 per centimetre. 72 per inch is 72 / 0.0254 = 2834.6, rounded to 2835
	// per metre; 28.35 per centimetre times 100 gives the same.
	double perMetre = meta.resolutionUnit == 1 ? 1.0 / metresPerInch : 100.0;
	png_set_pHYs(pngPtr, infoPtr, (png_uint_32) (meta.xResolution * perMetre + 0.5),
		(png_uint_32) (meta.yResolution * perMetre + 0.5), PNG_RESOLUTION_METER);
    }
    png_write_info(pngPtr, infoPtr);
    // Raster samples are in host order and PNG wants the high byte first, so a little-endian host
    // has to swap. libpng takes write transformations after png_write_info.
    if (raster.bits == 16) {
	const uint16_t one = 1;
	if (*(const uint8_t *) &one == 1) {
	    png_set_swap(pngPtr);
	}
    }
    for (int y = 0; y < raster.height; y++) {
	png_write_row(pngPtr, (png_const_bytep) raster.row(y));
    }
    png_write_end(pngPtr, infoPtr);
    return true;
}

} // anonymous namespace

bool
IsPng(const uint8_t *head, size_t n)
{
    return n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
}

std::unique_ptr<Loader>
NewPngLoader(FILE *file)
{
    return std::unique_ptr<Loader>(new PngLoader(file));
}

bool
SavePng(
    const Raster &raster,
    const Metadata &meta,
    const SaveOptions &,
    Bytes &out,
    std::string &error)
{
    ErrorState state;
    state.notesPtr = nullptr;
    png_structp pngPtr = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state,
	    PngError, PngWarning);
    png_infop infoPtr = pngPtr ? png_create_info_struct(pngPtr) : nullptr;
    // infoPtr is null too when pngPtr is, so it alone tells a failed creation from a failed
    // Encode. After a failure out may hold part of a file.
    bool ok = infoPtr && Encode(pngPtr, infoPtr, raster, meta, out);
    if (!ok) {
	error = infoPtr ? state.message : "out of memory";
    }
    png_destroy_write_struct(&pngPtr, &infoPtr);
    return ok;
}

} // namespace resize
