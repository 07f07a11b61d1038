/*
 * jpeg.cpp --
 *
 *	JPEG through libjpeg-turbo: rows decoded one at a time, grey kept
 *	grey, CMYK (and Adobe's inverted CMYK, known by its APP14 marker)
 *	handed on as CMYK for the colour step; EXIF, XMP, ICC and the JFIF
 *	density read and written. libjpeg's warnings are sorted into damage
 *	(data it had to replace) and notes (bytes it skipped, every pixel
 *	decoded).
 */

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "format.h"
#include "../metadata.h"

namespace resize {

namespace {

const char exifSignature[] = "Exif\0\0";		/* 6 bytes. */
const char xmpSignature[] = "http://ns.adobe.com/xap/1.0/";	/* And a NUL. */
const size_t maxMarkerData = 65533;
const int defaultQuality = 75;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    std::string *damagePtr;		/* Where damage goes; may be NULL. */
    std::vector<std::string> *notesPtr;	/* Where notes go; may be NULL. */
};

std::string
MessageOf(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    return text;
}

/*
 * ErrorExit --
 *	libjpeg's fatal errors: back to the setjmp of the call in progress.
 */

[[noreturn]] void
ErrorExit(j_common_ptr cinfo)
{
    ErrorManager *errPtr = (ErrorManager *) cinfo->err;
    longjmp(errPtr->jump, 1);
}

/*
 * EmitMessage --
 *	Sorts libjpeg's warnings (level -1): bytes skipped before a marker
 *	lose no pixel and become a note; anything else means the decoder
 *	filled in data, which is damage. Trace messages are dropped.
 */

void
EmitMessage(
    j_common_ptr cinfo,
    int level)
{
    if (level >= 0) {
	return;
    }
    ErrorManager *errPtr = (ErrorManager *) cinfo->err;
    cinfo->err->num_warnings++;
    std::string text = MessageOf(cinfo);
    if (cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA) {
	if (errPtr->notesPtr) {
	    errPtr->notesPtr->push_back(text);
	}
    } else if (errPtr->damagePtr && errPtr->damagePtr->empty()) {
	*errPtr->damagePtr = text;
    }
}

void
InitErrors(
    ErrorManager &err,
    std::string *damagePtr,
    std::vector<std::string> *notesPtr)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.damagePtr = damagePtr;
    err.notesPtr = notesPtr;
}

class JpegLoader : public Loader {
public:
    explicit JpegLoader(FILE *filePtr) : file(filePtr) {
	InitErrors(err, &damage, &notes);
	cinfo.err = &err.pub;
	jpeg_create_decompress(&cinfo);
    }
    ~JpegLoader() override {
	jpeg_destroy_decompress(&cinfo);
    }
    bool ReadHeader(int frame, Header &header, std::string &error) override;
    bool ReadRows(RowSink &sink, std::string &error) override;

private:
    bool ReadMarkers();
    bool DecodeRows(RowSink &sink);
    void TakeMetadata(Header &header);

    FILE *file;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    Bytes row;
};

/*
 * JpegLoader::ReadMarkers --
 *	Reads the header with the markers kept that carry metadata.
 * Results:
 *	false after a fatal libjpeg error.
 */

bool
JpegLoader::ReadMarkers()
{
    if (setjmp(err.jump)) {
	return false;
    }
    jpeg_stdio_src(&cinfo, file);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    return true;
}

void
JpegLoader::TakeMetadata(
    Header &header)
{
    Metadata &meta = header.meta;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
	if (m->marker != JPEG_APP0 + 1) {
	    continue;
	}
	if (m->data_length > 6 && std::memcmp(m->data, exifSignature, 6) == 0
		&& meta.exif.empty()) {
	    meta.exif.assign(m->data + 6, m->data + m->data_length);
	} else if (m->data_length > sizeof(xmpSignature)
		&& std::memcmp(m->data, xmpSignature, sizeof(xmpSignature)) == 0) {
	    meta.xmp.assign((const char *) m->data + sizeof(xmpSignature),
		    m->data_length - sizeof(xmpSignature));
	}
    }
    JOCTET *iccPtr = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&cinfo, &iccPtr, &iccLength)) {
	meta.icc.assign(iccPtr, iccPtr + iccLength);
	free(iccPtr);
    }
    if (cinfo.saw_JFIF_marker && cinfo.density_unit != 0) {
	meta.resolutionUnit = cinfo.density_unit == 1 ? 1 : 2;
	meta.xResolution = cinfo.X_density;
	meta.yResolution = cinfo.Y_density;
    }
    meta.orientation = ExifOrientation(meta.exif);
}

bool
JpegLoader::ReadHeader(
    int frame,
    Header &header,
    std::string &error)
{
    header.frames = 1;
    if (frame != 0) {
	return false;
    }
    if (!ReadMarkers()) {
	error = MessageOf((j_common_ptr) &cinfo);
	return false;
    }
    header.width = (int) cinfo.image_width;
    header.height = (int) cinfo.image_height;
    header.bits = 8;
    header.alpha = false;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
	header.colour = Colour::Grey;
	cinfo.out_color_space = JCS_GRAYSCALE;
	break;
    case JCS_CMYK:
    case JCS_YCCK:
	header.colour = Colour::Cmyk;
	cinfo.out_color_space = JCS_CMYK;
	/* Adobe's applications write CMYK inverted, and mark it by APP14. */
	header.cmykInverted = cinfo.saw_Adobe_marker;
	break;
    default:
	header.colour = Colour::Rgb;
	cinfo.out_color_space = JCS_RGB;
	break;
    }
    TakeMetadata(header);
    row.resize((size_t) header.width * (size_t) ColourSamples(header.colour));
    return true;
}

bool
JpegLoader::ReadRows(
    RowSink &sink,
    std::string &error)
{
    if (!DecodeRows(sink)) {
	error = MessageOf((j_common_ptr) &cinfo);
	return false;
    }
    return true;
}

/*
 * JpegLoader::DecodeRows --
 *	Hands the sink every row, or stops where it asks. No C++ object
 *	lives here: a longjmp would skip its destructor.
 * Results:
 *	false after a fatal libjpeg error.
 */

bool
JpegLoader::DecodeRows(
    RowSink &sink)
{
    if (setjmp(err.jump)) {
	return false;
    }
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
	JSAMPROW rows[1] = {row.data()};
	jpeg_read_scanlines(&cinfo, rows, 1);
	if (!sink.Row(row.data())) {
	    jpeg_abort_decompress(&cinfo);
	    return true;
	}
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

struct Compressor {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    unsigned char *outPtr = nullptr;
    unsigned long outSize = 0;
    Compressor() {
	InitErrors(err, nullptr, nullptr);
	cinfo.err = &err.pub;
	jpeg_create_compress(&cinfo);
    }
    ~Compressor() {
	jpeg_destroy_compress(&cinfo);
	free(outPtr);
    }
};

void
WriteMarker(
    j_compress_ptr cinfo,
    const char *signature,
    size_t signatureLength,
    const uint8_t *data,
    size_t length,
    const char *what,
    std::vector<std::string> *notesPtr)
{
    if (signatureLength + length > maxMarkerData) {
	if (notesPtr) {
	    notesPtr->push_back(std::string(what) + " of " + std::to_string(length)
		    + " bytes does not fit a JPEG marker and is not written");
	}
	return;
    }
    Bytes marker(signature, signature + signatureLength);
    marker.insert(marker.end(), data, data + length);
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, marker.data(), (unsigned) marker.size());
}

bool
Compress(
    Compressor &c,
    const Raster &raster,
    const Metadata &meta,
    int quality,
    std::vector<std::string> *notesPtr)
{
    if (setjmp(c.err.jump)) {
	return false;
    }
    jpeg_mem_dest(&c.cinfo, &c.outPtr, &c.outSize);
    c.cinfo.image_width = (JDIMENSION) raster.width;
    c.cinfo.image_height = (JDIMENSION) raster.height;
    c.cinfo.input_components = raster.colourChannels;
    c.cinfo.in_color_space = raster.colourChannels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    if (meta.resolutionUnit != 0) {
	c.cinfo.density_unit = (UINT8) meta.resolutionUnit;
	c.cinfo.X_density = (UINT16) std::min(65535.0, meta.xResolution + 0.5);
	c.cinfo.Y_density = (UINT16) std::min(65535.0, meta.yResolution + 0.5);
    }
    jpeg_start_compress(&c.cinfo, TRUE);
    if (!meta.exif.empty()) {
	WriteMarker(&c.cinfo, exifSignature, 6, meta.exif.data(), meta.exif.size(), "EXIF",
		notesPtr);
    }
    if (!meta.icc.empty()) {
	jpeg_write_icc_profile(&c.cinfo, meta.icc.data(), (unsigned) meta.icc.size());
    }
    if (!meta.xmp.empty()) {
	WriteMarker(&c.cinfo, xmpSignature, sizeof(xmpSignature),
		(const uint8_t *) meta.xmp.data(), meta.xmp.size(), "XMP", notesPtr);
    }
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
	JSAMPROW rows[1] = {(JSAMPROW) raster.row((int) c.cinfo.next_scanline)};
	jpeg_write_scanlines(&c.cinfo, rows, 1);
    }
    jpeg_finish_compress(&c.cinfo);
    return true;
}

} // anonymous namespace

bool
IsJpeg(const uint8_t *head, size_t n)
{
    return n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

std::unique_ptr<Loader>
NewJpegLoader(FILE *file)
{
    return std::unique_ptr<Loader>(new JpegLoader(file));
}

/*
 * SaveJpeg --
 *	Encodes a grey or RGB 8-bit raster at the quality asked for
 *	(libjpeg's 75 by default), with its metadata.
 */

bool
SaveJpeg(
    const Raster &raster,
    const Metadata &meta,
    const SaveOptions &options,
    Bytes &out,
    std::string &error)
{
    Compressor c;
    if (!Compress(c, raster, meta, options.quality ? options.quality : defaultQuality,
	    options.notesPtr)) {
	error = MessageOf((j_common_ptr) &c.cinfo);
	return false;
    }
    out.assign(c.outPtr, c.outPtr + c.outSize);
    return true;
}

} // namespace resize
