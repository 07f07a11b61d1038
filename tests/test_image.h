/*
 * test_image.h --
 *
 *	Pixel buffers with a Tk_PhotoImageBlock describing them, in any
 *	layout, for the resampler tests.
 */

#ifndef PIXGRID_TEST_IMAGE_H
#define PIXGRID_TEST_IMAGE_H

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <tk.h>

struct Layout {
    int pixelSize = 4;
    int padding = 0;			/* Bytes after each row. */
    std::array<int, 4> offset = {0, 1, 2, 3};
};

struct TestImage {
    std::vector<unsigned char> bytes;
    Tk_PhotoImageBlock block;

    TestImage(int width, int height, const Layout &layout = Layout(),
	    unsigned char fill = 0xA5)
    {
	block.width = width;
	block.height = height;
	block.pixelSize = layout.pixelSize;
	block.pitch = width * layout.pixelSize + layout.padding;
	for (int k = 0; k < 4; k++) {
	    block.offset[k] = layout.offset[k];
	}
	bytes.assign((size_t) block.pitch * (size_t) (height > 0 ? height : 0) + 1, fill);
	block.pixelPtr = bytes.data();
    }
    TestImage(const TestImage &other) : bytes(other.bytes), block(other.block)
    {
	block.pixelPtr = bytes.data();
    }
    TestImage &operator=(const TestImage &) = delete;

    unsigned char *At(int x, int y)
    {
	return block.pixelPtr + (size_t) y * block.pitch + (size_t) x * block.pixelSize;
    }
    void Set(int x, int y, std::array<int, 4> rgba)
    {
	for (int k = 0; k < block.pixelSize && k < 4; k++) {
	    At(x, y)[block.offset[k]] = (unsigned char) rgba[k];
	}
    }
    std::array<int, 4> Get(int x, int y)
    {
	std::array<int, 4> rgba;
	for (int k = 0; k < 4; k++) {
	    rgba[k] = k < block.pixelSize ? At(x, y)[block.offset[k]] : 255;
	}
	return rgba;
    }
    /* Every channel of every pixel, row by row, in R, G, B, A order. */
    std::vector<int> Channels()
    {
	std::vector<int> out;
	for (int y = 0; y < block.height; y++) {
	    for (int x = 0; x < block.width; x++) {
		for (int v : Get(x, y)) {
		    out.push_back(v);
		}
	    }
	}
	return out;
    }
    void Randomize(std::mt19937 &rng)
    {
	std::uniform_int_distribution<int> byte(0, 255);
	for (auto &b : bytes) {
	    b = (unsigned char) byte(rng);
	}
    }
};

/* Grey pixels from a list of levels, all with the same alpha. */
inline TestImage
GreyImage(int width, int height, const std::vector<int> &levels, int alpha = 255)
{
    TestImage image(width, height);
    for (int y = 0; y < height; y++) {
	for (int x = 0; x < width; x++) {
	    int g = levels[(size_t) (y * width + x)];
	    image.Set(x, y, {g, g, g, alpha});
	}
    }
    return image;
}

#endif /* PIXGRID_TEST_IMAGE_H */
