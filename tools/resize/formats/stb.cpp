/*
 * stb.cpp --
 *
 *	PNM (binary P5 and P6, 8 and 16 bits) and BMP read through stb_image,
 *	BMP written through stb_image_write, and PNM written directly: a
 *	header line and the samples.
 */

#include <cstring>

#include <stb_image.h>
#include <stb_image_write.h>

#include "format.h"

namespace resize {

namespace {

/*
 * SixteenBitsSwapped --
 *	Whether this stb_image hands 16-bit PNM samples over in the file's
 *	big-endian byte order instead of as numbers (stb_image 2.27, Debian
 *	12's, does): asked once of a one-pixel file.
 */

bool
SixteenBitsSwapped()
{
    static const bool swapped = [] {
	// The probe's one sample is the number 0x0102. If a little-endian host sees 0x0201, the bytes
	// were left in file order and need a swap. A failed load counts as not swapped.
	static const unsigned char probe[] = "P5 1 1 65535\n\x01\x02";
	int w, h, n;
	// sizeof counts the literal's closing NUL, which is not part of the image, hence the - 1.
	stbi_us *pixels = stbi_load_16_from_memory(probe, (int) sizeof(probe) - 1, &w, &h, &n, 1);
	bool result = pixels && pixels[0] == 0x0201;
	stbi_image_free(pixels);
	return result;
    }();
    return swapped;
}

std::string
Reason()
{
    const char *text = stbi_failure_reason();
    // The library may have no reason to give, and a std::string cannot be built from NULL.
    return text ? text : "stb_image cannot read the file";
}

// ReadHeader has to run first: it stores the size, the channel count and the two flags by which
// ReadRows picks a decoder and steps through the rows. The FILE is not closed here.
class StbLoader : public Loader {
public:
    explicit StbLoader(FILE *filePtr) : file(filePtr) {}
    bool ReadHeader(int frame, Header &header, std::string &error) override;
    bool ReadRows(RowSink &sink, std::string &error) override;

private:
    FILE *file;
    int width = 0, height = 0, samples = 0;
    bool sixteen = false;
    bool pnm = false;
};

bool
StbLoader::ReadHeader(
    int frame,
    Header &header,
    std::string &error)
{
    header.frames = 1;
    if (frame != 0) {
	return false;
    }
    if (!stbi_info_from_file(file, &width, &height, &samples)) {
	error = Reason();
	return false;
    }
    // Like stbi_info_from_file, this puts the file position back, so the two bytes read next are
    // the file's first.
    sixteen = stbi_is_16_bit_from_file(file) != 0;
    uint8_t head[2] = {0, 0};
    pnm = fread(head, 1, 2, file) == 2 && head[0] == 'P';
    rewind(file);
    header.width = width;
    header.height = height;
    header.bits = sixteen ? 16 : 8;
    // stb_image counts channels as 1 grey, 2 grey with alpha, 3 RGB, 4 RGBA.
    header.colour = samples <= 2 ? Colour::Grey : Colour::Rgb;
    header.alpha = samples == 2 || samples == 4;
    return true;
}

bool
StbLoader::ReadRows(
    RowSink &sink,
    std::string &error)
{
    int w, h, n;
    // Asking for the file's own channel count avoids a conversion, so the rows agree with the
    // header. The whole image is in memory before the first row goes out.
    void *pixels = sixteen ? (void *) stbi_load_from_file_16(file, &w, &h, &n, samples)
	: (void *) stbi_load_from_file(file, &w, &h, &n, samples);
    if (!pixels) {
	error = Reason();
	return false;
    }
    // A row of 100 RGB pixels at 16 bits is 100 * 3 * 2 = 600 bytes.
    size_t rowBytes = (size_t) width * (size_t) samples * (sixteen ? 2u : 1u);
    if (sixteen && pnm && SixteenBitsSwapped()) {
	stbi_us *samplesPtr = (stbi_us *) pixels;
	size_t count = (size_t) width * (size_t) height * (size_t) samples;
	for (size_t i = 0; i < count; i++) {
	    // 0x0201 becomes 0x02 | 0x20100; the cast drops the high part and leaves 0x0102.
	    samplesPtr[i] = (stbi_us) (samplesPtr[i] >> 8 | samplesPtr[i] << 8);
	}
    }
    for (int y = 0; y < height; y++) {
	if (!sink.Row((const uint8_t *) pixels + (size_t) y * rowBytes)) {
	    break;
	}
    }
    // An early stop by the sink leaves the loop by break, so the buffer is freed on that path too.
    stbi_image_free(pixels);
    return true;
}

// stb_image_write delivers the file in many small pieces; context is the vector that SaveBmp
// passed in.
void
AppendBytes(void *context, void *data, int size)
{
    Bytes *outPtr = (Bytes *) context;
    outPtr->insert(outPtr->end(), (uint8_t *) data, (uint8_t *) data + size);
}

} // anonymous namespace

bool
IsPnm(const uint8_t *head, size_t n)
{
    // The byte after the magic must be white space or the start of a comment, so text that merely
    // begins with P5 is not accepted.
    return n >= 3 && head[0] == 'P' && (head[1] == '5' || head[1] == '6')
	&& (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r'
	    || head[2] == '#');
}

bool
IsBmp(const uint8_t *head, size_t n)
{
    return n >= 2 && head[0] == 'B' && head[1] == 'M';
}

std::unique_ptr<Loader>
NewStbLoader(FILE *file)
{
    return std::unique_ptr<Loader>(new StbLoader(file));
}

/*
 * SavePnm --
 *	P5 for grey, P6 for colour (a grey raster as P6 repeats each
 *	sample); 16-bit samples big-endian with a maximum of 65535.
 */

bool
SavePnm(
    const Raster &raster,
    const Metadata &,
    const SaveOptions &,
    Bytes &out,
    std::string &)
{
    bool grey = raster.colourChannels == 1;
    std::string header = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(raster.width)
	+ " " + std::to_string(raster.height) + "\n" + (raster.bits == 16 ? "65535" : "255")
	+ "\n";
    out.assign(header.begin(), header.end());
    // count leaves out alpha, while the 8-bit branch copies raster.data whole, so the raster must
    // arrive without an alpha channel.
    size_t count = (size_t) raster.width * (size_t) raster.height * (size_t) raster.colourChannels;
    out.reserve(out.size() + count * (size_t) (raster.bits / 8));
    if (raster.bits == 8) {
	out.insert(out.end(), raster.data.begin(), raster.data.end());
    } else {
	const uint16_t *samples = (const uint16_t *) raster.data.data();
	for (size_t i = 0; i < count; i++) {
	    // Shifting gives the high byte first on any host: 0x0102 is written as 01 02.
	    out.push_back((uint8_t) (samples[i] >> 8));
	    out.push_back((uint8_t) samples[i]);
	}
    }
    return true;
}

bool
SaveBmp(
    const Raster &raster,
    const Metadata &,
    const SaveOptions &,
    Bytes &out,
    std::string &error)
{
    // The samples are passed on as single bytes, so the raster must be 8-bit. AppendBytes adds to
    // out, which must therefore be empty.
    if (!stbi_write_bmp_to_func(AppendBytes, &out, raster.width, raster.height,
	    raster.samples(), raster.data.data())) {
	error = "stb_image_write could not encode the image";
	return false;
    }
    return true;
}

} // namespace resize
