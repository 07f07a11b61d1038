/*
 * pipeline.cpp --
 *
 *	The steps of one file, each a function with one job, run in order by
 *	RunJob.
 */

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "colour.h"
#include "metadata.h"
#include "upright.h"
#include "output.h"
#include "overlap.h"
#include "pipeline.h"
#include "rules.h"

namespace resize {

namespace {

const char damagedHint[] = "-damaged ok writes what was decoded";

/* Pictures from this size on decode and resize in two threads. */
const unsigned long long overlapPixels = 1000000;

/* An input file open for reading; standard input is read into memory. */

struct Input {
    FILE *file = nullptr;
    Bytes memory;
    ~Input() {
	if (file) {
	    fclose(file);
	}
    }
};

std::string
Quoted(const std::string &name)
{
    return "\"" + name + "\"";
}

/*
 * OpenInput --
 *	Opens a file, or standard input for "-".
 * Results:
 *	false with the reason: the system's, or that it is a directory or
 *	empty.
 */

bool
OpenInput(
    const std::string &name,
    Input &input,
    std::string &reason)
{
    if (name == "-") {
	uint8_t buffer[65536];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), stdin)) > 0) {
	    input.memory.insert(input.memory.end(), buffer, buffer + n);
	}
	if (input.memory.empty()) {
	    reason = "standard input is empty";
	    return false;
	}
	input.file = fmemopen(input.memory.data(), input.memory.size(), "rb");
	if (!input.file) {
	    reason = SystemReason(errno);
	    return false;
	}
	return true;
    }
    struct stat info;
    if (stat(name.c_str(), &info) != 0) {
	reason = SystemReason(errno);
	return false;
    }
    if (S_ISDIR(info.st_mode)) {
	reason = "it is a directory";
	return false;
    }
    input.file = fopen(name.c_str(), "rb");
    if (!input.file) {
	reason = SystemReason(errno);
	return false;
    }
    if (S_ISREG(info.st_mode) && info.st_size == 0) {
	reason = "the file is empty";
	return false;
    }
    return true;
}

/*
 * ReadHeader --
 *	Chooses the loader by content and reads the header of the frame
 *	asked for.
 * Results:
 *	The loader, or NULL with report.error set.
 */

std::unique_ptr<Loader>
ReadHeader(
    const Job &job,
    const Options &options,
    FILE *file,
    Header &header,
    const char *&formatName,
    Report &report)
{
    std::unique_ptr<Loader> loader = OpenLoader(file, formatName);
    if (!loader) {
	report.error = "cannot read " + Quoted(job.input) + ": not an image in a format read"
	    " here (" + WrittenLabels() + ")";
	return nullptr;
    }
    std::string reason;
    if (!loader->ReadHeader(options.frame, header, reason)) {
	if (!reason.empty()) {
	    report.error = "cannot read " + Quoted(job.input) + ": " + reason;
	} else if (header.frames <= 1) {
	    report.error = "cannot read frame " + std::to_string(options.frame) + " of "
		+ Quoted(job.input) + ": the file holds a single image";
	} else {
	    const char *unit = std::strcmp(formatName, "tiff") == 0 ? "pages" : "frames";
	    report.error = "cannot read frame " + std::to_string(options.frame) + " of "
		+ Quoted(job.input) + ": it has " + std::to_string(header.frames) + " " + unit
		+ " (0 to " + std::to_string(header.frames - 1) + ")";
	}
	return nullptr;
    }
    if (header.frames > 1 && !options.frameGiven) {
	bool pages = std::strcmp(formatName, "tiff") == 0;
	report.notes.push_back(Quoted(job.input) + " has more than one "
		+ (pages ? "page; page" : "frame; frame") + " 0 was used (-frame N picks another)");
    }
    return loader;
}

/*
 * UprightSize --
 *	The size of the result, from the size of the picture as it will be
 *	shown: width and height swapped for orientations 5 to 8.
 */

bool
UprightSize(
    const Options &options,
    const Header &header,
    int orientation,
    int &width,
    int &height,
    Report &report)
{
    bool swap = orientation >= 5;
    return TargetSize(options.size, swap ? header.height : header.width,
	    swap ? header.width : header.height, width, height, report.error);
}

/* sample16 -> sample8, rounded: v8 = (v16 * 255 + 32767) / 65535. */

inline uint8_t
To8(uint16_t v)
{
    return (uint8_t) (((uint32_t) v * 255 + 32767) / 65535);
}

Raster
To8Bits(const Raster &raster)
{
    Raster result = raster;
    result.bits = 8;
    size_t count = (size_t) raster.width * (size_t) raster.height * (size_t) raster.samples();
    result.data.resize(count);
    const uint16_t *samples = (const uint16_t *) raster.data.data();
    for (size_t i = 0; i < count; i++) {
	result.data[i] = To8(samples[i]);
    }
    return result;
}

/* Whether any pixel is less than opaque, or partly transparent only. */

void
AlphaUse(const Raster &raster, bool &translucent, bool &partial)
{
    translucent = partial = false;
    if (!raster.alpha) {
	return;
    }
    int samples = raster.samples();
    size_t count = (size_t) raster.width * (size_t) raster.height;
    unsigned max = raster.bits == 16 ? 65535 : 255;
    for (size_t i = 0; i < count; i++) {
	size_t at = i * (size_t) samples + (size_t) samples - 1;
	unsigned a = raster.bits == 16 ? ((const uint16_t *) raster.data.data())[at]
	    : raster.data[at];
	translucent |= a < max;
	partial |= a > 0 && a < max;
    }
}

Raster
WithoutAlpha(const Raster &raster)
{
    Raster result = raster;
    result.alpha = false;
    int in = raster.samples(), out = result.samples();
    size_t sampleBytes = (size_t) raster.bits / 8;
    size_t count = (size_t) raster.width * (size_t) raster.height;
    result.data.resize(count * (size_t) out * sampleBytes);
    for (size_t i = 0; i < count; i++) {
	std::memcpy(result.data.data() + i * (size_t) out * sampleBytes,
		raster.data.data() + i * (size_t) in * sampleBytes, (size_t) out * sampleBytes);
    }
    return result;
}

/*
 * FitToFormat --
 *	Makes the raster one the saver takes: grey for PGM, 8 bits where
 *	16 are not written, alpha dropped where the format has none (with a
 *	note when that loses transparency) and noted where only full
 *	transparency is kept.
 */

bool
FitToFormat(
    Raster &raster,
    const FormatInfo &format,
    const Bytes &icc,
    const std::string &output,
    Report &report)
{
    if (format.greyOnly && raster.colourChannels == 3) {
	std::string reason;
	if (!RasterToGrey(raster, icc, reason)) {
	    report.error = "cannot write " + Quoted(output) + ": " + reason;
	    return false;
	}
    }
    if (raster.bits == 16 && !format.sixteenBits) {
	raster = To8Bits(raster);
    }
    bool translucent, partial;
    AlphaUse(raster, translucent, partial);
    std::string where = Quoted(output) + ": " + format.label;
    if (format.alpha == AlphaKeeps::None && raster.alpha) {
	if (translucent) {
	    report.notes.push_back(where + " has no alpha channel; the transparency of the"
		    " result is lost");
	}
	raster = WithoutAlpha(raster);
    } else if (format.alpha == AlphaKeeps::Binary && partial) {
	report.notes.push_back(where + " keeps only fully transparent pixels; partial"
		" transparency is lost");
    }
    return true;
}

/*
 * OutputMetadata --
 *	What the output carries: nothing with -strip; otherwise the
 *	source's, with the profile of converted pixels, EXIF without its
 *	thumbnail and with the new size, and the orientation 1 wherever it
 *	is recorded once the picture has been turned upright.
 */

Metadata
OutputMetadata(
    const Metadata &source,
    const ColourStep &colour,
    const Raster &raster,
    bool upright,
    bool strip)
{
    Metadata meta;
    meta.orientation = upright ? 1 : source.orientation;
    if (strip) {
	return meta;
    }
    meta.icc = colour.converted ? colour.outputProfile : source.icc;
    meta.exif = ExifForResult(source.exif, raster.width, raster.height, upright);
    meta.xmp = upright ? XmpUpright(source.xmp) : source.xmp;
    meta.resolutionUnit = source.resolutionUnit;
    meta.xResolution = source.xResolution;
    meta.yResolution = source.yResolution;
    return meta;
}

} // anonymous namespace

/*
 * ResizeToBytes --
 *	The steps from an open input to the bytes of the output file, in
 *	order. Every failure fills report.error and stops.
 * Results:
 *	true with the encoded output in bytes.
 */

bool
ResizeToBytes(
    const Job &job,
    const Options &options,
    FILE *file,
    Bytes &bytes,
    Report &report)
{
    /* Read the header. */
    std::string reason;
    Header header;
    const char *formatName = "";
    std::unique_ptr<Loader> loader = ReadHeader(job, options, file, header, formatName, report);
    if (!loader) {
	return false;
    }
    const FormatInfo *formatPtr = job.formatPtr ? job.formatPtr : FormatByName(formatName);
    if (!formatPtr) {
	report.error = "cannot write " + Quoted(job.output) + ": name a format with -format";
	return false;
    }
    if (header.width <= 0 || header.height <= 0) {
	report.error = "cannot read " + Quoted(job.input) + ": the image has no pixels";
	return false;
    }
    if (options.maxSourcePixels && (unsigned long long) header.width * (unsigned long long) header.height
	    > options.maxSourcePixels) {
	report.error = "cannot read " + Quoted(job.input) + ": larger than the limit";
	return false;
    }

    /* Size the result from the upright picture. */
    int orientation = options.orient ? header.meta.orientation : 1;
    int width, height;
    if (!UprightSize(options, header, orientation, width, height, report)) {
	return false;
    }

    /* Plan the colour conversion. */
    ColourStep colour;
    if (!colour.Plan(header, options.srgb, reason, report.notes)) {
	report.error = "cannot read " + Quoted(job.input) + ": " + reason;
	return false;
    }

    /* Decode, convert and resize, row by row. */
    ResizePlan plan;
    plan.source = header;
    plan.colourPtr = &colour;
    plan.targetWidth = width;
    plan.targetHeight = height;
    plan.orientation = orientation;
    plan.alphaFactor = options.alpha;
    plan.blend = options.blend;
    plan.threads = options.libraryThreads;
    std::unique_ptr<Resizer> resizer = options.rule == Rule::Area ? NewAreaResizer(plan, reason)
	: NewGridResizer(plan, reason);
    if (!resizer) {
	report.error = "cannot resize " + Quoted(job.input) + " to " + std::to_string(width)
	    + "x" + std::to_string(height) + ": " + reason;
	return false;
    }
    bool decoded;
    if ((unsigned long long) header.width * (unsigned long long) header.height >= overlapPixels) {
	OverlappedSink overlapped((size_t) header.width * (size_t) SamplesOf(header)
		* (size_t) (header.bits / 8), *resizer);
	decoded = loader->ReadRows(overlapped, reason);
	overlapped.Finish();
    } else {
	decoded = loader->ReadRows(*resizer, reason);
    }
    for (const std::string &note : loader->notes) {
	report.notes.push_back(Quoted(job.input) + ": " + note);
    }
    if (!decoded) {
	report.error = "cannot read " + Quoted(job.input) + ": " + reason;
	return false;
    }
    if (!loader->damage.empty()) {
	if (!options.damagedOk) {
	    report.error = "cannot read " + Quoted(job.input) + ": damaged: " + loader->damage
		+ " (" + damagedHint + ")";
	    return false;
	}
	report.notes.push_back(Quoted(job.input) + " is damaged (" + loader->damage
		+ "); what was decoded is written");
    }
    Raster raster;
    if (!resizer->Finish(raster, reason)) {
	report.error = "cannot read " + Quoted(job.input) + ": " + reason;
	return false;
    }
    loader.reset();

    /* Fit the result to the output format, then encode it. */
    Metadata meta = OutputMetadata(header.meta, colour, raster, orientation != 1
	    || header.meta.orientation == 1, options.strip);
    if (!FitToFormat(raster, *formatPtr, meta.icc, job.output, report)) {
	return false;
    }
    if (formatPtr->greyOnly && !meta.icc.empty() && !colour.converted) {
	/* The source's colour profile does not describe grey pixels. */
	meta.icc.clear();
    }
    SaveOptions saveOptions;
    saveOptions.quality = options.quality;
    std::vector<std::string> encoderNotes;
    saveOptions.notesPtr = &encoderNotes;
    if (!formatPtr->save(raster, meta, saveOptions, bytes, reason)) {
	report.error = "cannot write " + Quoted(job.output) + ": " + reason;
	return false;
    }
    for (const std::string &note : encoderNotes) {
	report.notes.push_back(Quoted(job.output) + ": " + note);
    }
    report.size = std::to_string(raster.width) + "x" + std::to_string(raster.height);
    return true;
}

/*
 * RunJob --
 *	Opens the input, resizes it into the bytes of the output and writes
 *	them: nothing is written unless every step before succeeded.
 */

void
RunJob(
    const Job &job,
    const Options &options,
    int slot,
    Report &report)
{
    Input input;
    std::string reason;
    if (!OpenInput(job.input, input, reason)) {
	report.error = "cannot read " + Quoted(job.input) + ": " + reason;
	return;
    }
    Bytes bytes;
    if (!ResizeToBytes(job, options, input.file, bytes, report)) {
	return;
    }
    bool ok = job.output == "-" ? WriteStandardOutput(bytes, reason)
	: WriteBeside(job.output, bytes, options.force, slot, reason);
    if (!ok) {
	report.error = "cannot write " + (job.output == "-" ? std::string("standard output")
	    : Quoted(job.output)) + ": " + reason;
	return;
    }
    report.written = true;
}

} // namespace resize
