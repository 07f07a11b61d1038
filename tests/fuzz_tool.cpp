/*
 * fuzz_tool.cpp --
 *
 *	libFuzzer target over pixgrid-resize's pipeline: the bytes after a
 *	four-byte header are a file, read by whichever loader its content
 *	chooses, resized by either rule and encoded in one of the written
 *	formats. The header picks the output format, the rule, the blend,
 *	the orientation handling, -damaged ok and the result's size (1 to
 *	64 a side). A fault, a leak or undefined behaviour is a finding;
 *	refusing a file is not. Sources are capped at 2^22 pixels so that
 *	huge declared sizes are refused instead of exhausting memory.
 */

#include <cstdio>
#include <cstring>

#include "pipeline.h"

using namespace resize;

namespace {

const unsigned long long maxPixels = 1ULL << 22;
const size_t headerBytes = 4;

} // anonymous namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < headerBytes) {
	return 0;
    }
    const std::vector<FormatInfo> &formats = WrittenFormats();
    Options options;
    options.rule = (data[1] & 1) ? Rule::Grid : Rule::Area;
    options.blend = (data[1] & 2) ? PIXGRID_BLEND_STRAIGHT : PIXGRID_BLEND_WEIGHTED;
    options.orient = (data[1] & 4) == 0;
    options.damagedOk = (data[1] & 8) != 0;
    options.strip = (data[1] & 16) != 0;
    options.alpha = (data[1] & 32) ? 0.5 : 1.0;
    options.frame = (data[1] >> 6) & 1;
    options.maxSourcePixels = maxPixels;
    options.size.text = "fuzz";
    options.size.width = 1 + data[2] % 64;
    options.size.height = 1 + data[3] % 64;
    Job job{"fuzz", "fuzz", &formats[data[0] % formats.size()]};

    /* fmemopen needs a buffer it may keep; an empty file it refuses. */
    std::vector<uint8_t> file(data + headerBytes, data + size);
    if (file.empty()) {
	return 0;
    }
    FILE *stream = fmemopen(file.data(), file.size(), "rb");
    if (!stream) {
	return 0;
    }
    Bytes bytes;
    Report report;
    ResizeToBytes(job, options, stream, bytes, report);
    fclose(stream);
    return 0;
}
