/*
 * fuzz_resample.cpp --
 *
 *	libFuzzer target: decodes its input into a source layout, a target
 *	size and layout and an alpha factor, resamples into an exactly sized
 *	target, and requires every byte to equal the plain reference's.
 *
 *	Input: byte 0 flags (bit 0: 3-byte pixels), bytes 1-8 source and
 *	target width and height (little-endian 16-bit, each taken modulo 300,
 *	plus 1), byte 9 row padding, bytes 10 and 11 source and target
 *	channel orders, byte 12 the alpha factor (an entry of a table, or the
 *	double in bytes 13-20); the rest fills the source pixels, repeated.
 */

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "reference_resample.h"
#include "resample.h"

namespace {

const int ORDERS[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

int
Size(const uint8_t *p)
{
    return (p[0] | p[1] << 8) % 300 + 1;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 21) {
	return 0;
    }
    const int ps = (data[0] & 1) ? 3 : 4;
    const int sw = Size(data + 1), sh = Size(data + 3);
    const int w = Size(data + 5), h = Size(data + 7);
    const int padding = data[9] % 16;

    /* Keep each run quick: the reference costs about a box per target pixel. */
    if ((long) sw * sh + 4L * w * h > 100000) {
	return 0;
    }

    Tk_PhotoImageBlock src;
    src.width = sw;
    src.height = sh;
    src.pixelSize = ps;
    src.pitch = sw * ps + padding;
    /* Alpha goes last or first among four bytes; colours in any order. */
    const int *order = ORDERS[data[10] % 6];
    const bool alphaFirst = ps == 4 && (data[10] & 8);
    for (int k = 0; k < 3; k++) {
	src.offset[k] = order[k] + (alphaFirst ? 1 : 0);
    }
    src.offset[3] = ps == 4 ? (alphaFirst ? 0 : 3) : 0;

    double factors[] = {1.0, 0.0, -0.0, 0.5, 0.6, 1.0 / 3.0, -1.0, 2.0,
	    INFINITY, -INFINITY, std::numeric_limits<double>::quiet_NaN(), 1e-300};
    double alpha;
    if (data[12] < 200) {
	alpha = factors[data[12] % (sizeof(factors) / sizeof(factors[0]))];
    } else {
	memcpy(&alpha, data + 13, sizeof(alpha));
    }

    /* Exactly the bytes the block describes: the last row has no padding. */
    const size_t srcBytes = (size_t) src.pitch * (size_t) (sh - 1) + (size_t) sw * ps;
    std::vector<unsigned char> srcPixels(srcBytes);
    const uint8_t *fill = data + 21;
    const size_t fillSize = size - 21;
    for (size_t i = 0; i < srcBytes; i++) {
	srcPixels[i] = fillSize ? fill[i % fillSize] : (unsigned char) i;
    }
    src.pixelPtr = srcPixels.data();

    Tk_PhotoImageBlock dst;
    dst.width = w;
    dst.height = h;
    dst.pixelSize = 4;
    dst.pitch = w * 4;
    const int *dstOrder = ORDERS[data[11] % 6];
    const bool dstAlphaFirst = data[11] & 8;
    for (int k = 0; k < 3; k++) {
	dst.offset[k] = dstOrder[k] + (dstAlphaFirst ? 1 : 0);
    }
    dst.offset[3] = dstAlphaFirst ? 0 : 3;

    std::vector<unsigned char> got((size_t) w * h * 4, 0x5A), want(got);
    dst.pixelPtr = got.data();
    Pixgrid_Resample(&src, w, h, alpha, &dst);
    dst.pixelPtr = want.data();
    ReferenceResample(&src, w, h, alpha, &dst);
    if (got != want) {
	abort();
    }
    return 0;
}
