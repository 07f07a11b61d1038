/*
 * webp.cpp --
 *
 *	WebP through libwebp: decoded whole (libwebp decodes a frame at a
 *	time), ICCP, EXIF and XMP chunks read through the demuxer and
 *	written through the muxer.
 */

#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "format.h"
#include "../metadata.h"

namespace resize {

namespace {

const int defaultQuality = 75;

class WebpLoader : public Loader {
public:
    explicit WebpLoader(FILE *filePtr) : file(filePtr) {}
    ~WebpLoader() override {
	WebPDemuxReleaseIterator(&iter);
	WebPDemuxDelete(demuxPtr);
    }
    bool ReadHeader(int frame, Header &header, std::string &error) override;
    bool ReadRows(RowSink &sink, std::string &error) override;

private:
    FILE *file;
    Bytes data;
    WebPDemuxer *demuxPtr = nullptr;
    WebPIterator iter = {};
    bool alpha = false;
};

bool
ReadAll(FILE *file, Bytes &data)
{
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
	data.insert(data.end(), buffer, buffer + n);
    }
    return !ferror(file);
}

Bytes
Chunk(WebPDemuxer *demuxPtr, const char *fourcc)
{
    Bytes bytes;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demuxPtr, fourcc, 1, &chunk)) {
	bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
	WebPDemuxReleaseChunkIterator(&chunk);
    }
    return bytes;
}

bool
WebpLoader::ReadHeader(
    int frame,
    Header &header,
    std::string &error)
{
    if (!ReadAll(file, data)) {
	error = "read error";
	return false;
    }
    WebPData webp = {data.data(), data.size()};
    demuxPtr = WebPDemux(&webp);
    if (!demuxPtr) {
	error = "not a complete WebP file";
	return false;
    }
    header.frames = (int) WebPDemuxGetI(demuxPtr, WEBP_FF_FRAME_COUNT);
    if (frame >= header.frames) {
	return false;
    }
    if (!WebPDemuxGetFrame(demuxPtr, frame + 1, &iter)) {
	error = "the frame cannot be found";
	return false;
    }
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(iter.fragment.bytes, iter.fragment.size, &features) != VP8_STATUS_OK) {
	error = "the WebP bitstream is damaged";
	return false;
    }
    header.width = features.width;
    header.height = features.height;
    header.bits = 8;
    header.colour = Colour::Rgb;
    alpha = features.has_alpha != 0;
    header.alpha = alpha;
    header.meta.icc = Chunk(demuxPtr, "ICCP");
    Bytes exif = Chunk(demuxPtr, "EXIF");
    /* Some writers keep the APP1 header in the chunk. */
    if (exif.size() > 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) {
	exif.erase(exif.begin(), exif.begin() + 6);
    }
    header.meta.exif = exif;
    header.meta.orientation = ExifOrientation(exif);
    Bytes xmp = Chunk(demuxPtr, "XMP ");
    header.meta.xmp.assign(xmp.begin(), xmp.end());
    return true;
}

bool
WebpLoader::ReadRows(
    RowSink &sink,
    std::string &error)
{
    int width = 0, height = 0;
    uint8_t *pixels = alpha
	? WebPDecodeRGBA(iter.fragment.bytes, iter.fragment.size, &width, &height)
	: WebPDecodeRGB(iter.fragment.bytes, iter.fragment.size, &width, &height);
    if (!pixels) {
	error = "the WebP bitstream is damaged or truncated";
	return false;
    }
    size_t rowBytes = (size_t) width * (alpha ? 4 : 3);
    for (int y = 0; y < height; y++) {
	if (!sink.Row(pixels + (size_t) y * rowBytes)) {
	    break;
	}
    }
    WebPFree(pixels);
    return true;
}

const char *
EncodingError(WebPEncodingError code)
{
    switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
	return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
	return "WebP holds at most 16383 pixels a side";
    default:
	return "libwebp could not encode the image";
    }
}

} // anonymous namespace

bool
IsWebp(const uint8_t *head, size_t n)
{
    return n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

std::unique_ptr<Loader>
NewWebpLoader(FILE *file)
{
    return std::unique_ptr<Loader>(new WebpLoader(file));
}

/*
 * SaveWebp --
 *	Lossy WebP at the quality asked for (75 by default), grey written
 *	as RGB, with ICC, EXIF and XMP chunks.
 */

bool
SaveWebp(
    const Raster &raster,
    const Metadata &meta,
    const SaveOptions &options,
    Bytes &out,
    std::string &error)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT,
	    (float) (options.quality ? options.quality : defaultQuality))
	    || !WebPPictureInit(&picture)) {
	error = "libwebp is not the version this was built with";
	return false;
    }
    /* Keep the colour under transparent pixels: the alpha-weighted
     * result is meant as it is, and straight colour may be used. */
    config.exact = 1;
    picture.width = raster.width;
    picture.height = raster.height;
    picture.use_argb = 1;
    Bytes expanded;
    const uint8_t *pixels = raster.data.data();
    int samples = raster.samples();
    if (raster.colourChannels == 1) {
	/* WebP has no grey: each grey sample becomes three. */
	samples = raster.alpha ? 4 : 3;
	expanded.resize((size_t) raster.width * (size_t) raster.height * (size_t) samples);
	size_t count = (size_t) raster.width * (size_t) raster.height;
	for (size_t i = 0; i < count; i++) {
	    uint8_t *p = expanded.data() + i * (size_t) samples;
	    p[0] = p[1] = p[2] = raster.data[i * (size_t) raster.samples()];
	    if (raster.alpha) {
		p[3] = raster.data[i * 2 + 1];
	    }
	}
	pixels = expanded.data();
    }
    int ok = samples == 4 ? WebPPictureImportRGBA(&picture, pixels, raster.width * 4)
	: WebPPictureImportRGB(&picture, pixels, raster.width * 3);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!ok || !WebPEncode(&config, &picture)) {
	error = EncodingError(picture.error_code);
	WebPPictureFree(&picture);
	WebPMemoryWriterClear(&writer);
	return false;
    }
    WebPPictureFree(&picture);
    if (meta.icc.empty() && meta.exif.empty() && meta.xmp.empty()) {
	out.assign(writer.mem, writer.mem + writer.size);
	WebPMemoryWriterClear(&writer);
	return true;
    }
    WebPMux *muxPtr = WebPMuxNew();
    WebPData image = {writer.mem, writer.size};
    WebPData icc = {meta.icc.data(), meta.icc.size()};
    WebPData exif = {meta.exif.data(), meta.exif.size()};
    WebPData xmp = {(const uint8_t *) meta.xmp.data(), meta.xmp.size()};
    bool muxed = muxPtr && WebPMuxSetImage(muxPtr, &image, 1) == WEBP_MUX_OK
	&& (meta.icc.empty() || WebPMuxSetChunk(muxPtr, "ICCP", &icc, 1) == WEBP_MUX_OK)
	&& (meta.exif.empty() || WebPMuxSetChunk(muxPtr, "EXIF", &exif, 1) == WEBP_MUX_OK)
	&& (meta.xmp.empty() || WebPMuxSetChunk(muxPtr, "XMP ", &xmp, 1) == WEBP_MUX_OK);
    WebPData assembled = {nullptr, 0};
    muxed = muxed && WebPMuxAssemble(muxPtr, &assembled) == WEBP_MUX_OK;
    if (muxed) {
	out.assign(assembled.bytes, assembled.bytes + assembled.size);
    } else {
	error = "libwebp could not add the metadata";
    }
    WebPDataClear(&assembled);
    WebPMuxDelete(muxPtr);
    WebPMemoryWriterClear(&writer);
    return muxed;
}

} // namespace resize
