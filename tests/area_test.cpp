/*
 * area_test.cpp --
 *
 *	The area rule: Pixgrid_AreaResample on photo blocks and the area
 *	stream, both against the plain reference byte for byte, over sizes,
 *	orientations, blends, alpha factors and layouts; worked examples
 *	computed by hand; and the properties the rule implies (copies at the
 *	same size, block means of integer shrinks, opaque sources, orientation
 *	commuting with resizing, colour of transparent pixels ignored).
 */

#include <gtest/gtest.h>

#include <limits.h>
#include <pthread.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "area_core.h"
#include "area_fast.h"
#include "area_resample.h"
#include "area_plan.h"
#include "area_stream.h"
#include "kernels.h"
#include "reference_area.h"
#include "resample.h"
#include "resample_plan.h"
#include "band_cases.h"
#include "test_image.h"

/* Sanitizers enlarge frames and slow the kernels down. */

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PIXGRID_AREA_TEST_STACK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PIXGRID_AREA_TEST_STACK 0
#endif
#endif
#ifndef PIXGRID_AREA_TEST_STACK
#define PIXGRID_AREA_TEST_STACK 1
#endif

namespace {

const PixgridBlend BLENDS[] = {PIXGRID_BLEND_WEIGHTED, PIXGRID_BLEND_STRAIGHT};

const char *
BlendName(PixgridBlend blend)
{
    return blend == PIXGRID_BLEND_WEIGHTED ? "weighted" : "straight";
}

/* What fills a test source. */

enum SourceKind {
    SOURCE_NOISE,		/* Every byte random: random alpha. */
    SOURCE_PATCHES,		/* Random pixels with fully transparent
				 * rectangles of random colours. */
    SOURCE_OPAQUE,		/* Random colours, alpha 255. */
    SOURCE_EXTREMES,		/* Every sample 0 or 255. */
    SOURCE_WHITE,		/* Every sample 255: the largest sums. */
    SOURCE_BRIGHT,		/* Samples of 240 to 255, a few alpha 0. */
    SOURCE_OPAQUE_PATCHES,	/* Random colours, alpha 255, with
				 * rectangles of random alpha (0 among
				 * them): runs of opaque pixels beside
				 * translucent ones in a row and a column. */
    SOURCE_KIND_COUNT
};

TestImage
MakeSource(int width, int height, SourceKind kind, std::mt19937 &rng,
	const Layout &layout = Layout())
{
    TestImage image(width, height, layout);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < height; y++) {
	for (int x = 0; x < width; x++) {
	    std::array<int, 4> px = {byte(rng), byte(rng), byte(rng), byte(rng)};
	    if (kind == SOURCE_OPAQUE) {
		px[3] = 255;
	    } else if (kind == SOURCE_EXTREMES) {
		for (int &v : px) {
		    v = (v & 1) ? 255 : 0;
		}
	    } else if (kind == SOURCE_WHITE) {
		px = {255, 255, 255, 255};
	    } else if (kind == SOURCE_BRIGHT) {
		for (int &v : px) {
		    v = 240 + v % 16;
		}
		if (px[3] == 240) {
		    px[3] = 0;
		}
	    } else if (kind == SOURCE_PATCHES && px[3] < 128) {
		px[3] = 255;
	    } else if (kind == SOURCE_OPAQUE_PATCHES) {
		px[3] = 255;
	    }
	    image.Set(x, y, px);
	}
    }
    if (kind == SOURCE_PATCHES || kind == SOURCE_OPAQUE_PATCHES) {
	/* About a third of the area, in rectangles of any size. */
	const int patches = 1 + (width + height) / 8;
	for (int p = 0; p < patches; p++) {
	    const int x0 = (int) (rng() % (unsigned) width);
	    const int y0 = (int) (rng() % (unsigned) height);
	    const int x1 = x0 + 1 + (int) (rng() % (unsigned) (1 + width / 3));
	    const int y1 = y0 + 1 + (int) (rng() % (unsigned) (1 + height / 3));
	    /* Opaque sources get patches of one random alpha, often 0. */
	    const int alpha = kind == SOURCE_PATCHES || p % 3 == 0 ? 0 : byte(rng);
	    for (int y = y0; y < y1 && y < height; y++) {
		for (int x = x0; x < x1 && x < width; x++) {
		    image.Set(x, y, {byte(rng), byte(rng), byte(rng), alpha});
		}
	    }
	}
    }
    return image;
}

/* The same pixels in another layout. */

TestImage
InLayout(TestImage &canonical, const Layout &layout)
{
    TestImage out(canonical.block.width, canonical.block.height, layout);
    for (int y = 0; y < canonical.block.height; y++) {
	for (int x = 0; x < canonical.block.width; x++) {
	    out.Set(x, y, canonical.Get(x, y));
	}
    }
    return out;
}

TestImage
Area(const TestImage &src, int w, int h, double factor = 1.0,
	PixgridBlend blend = PIXGRID_BLEND_WEIGHTED, int orientation = 1,
	const Layout &layout = Layout())
{
    TestImage dst(w, h, layout);
    Pixgrid_AreaResample(&src.block, w, h, factor, blend, orientation, &dst.block);
    return dst;
}

::testing::AssertionResult
AgreesWithReferenceOnce(const TestImage &src, int w, int h, double factor,
	PixgridBlend blend, int orientation, const TestImage &want, const BandCase *bandPtr,
	PixgridAreaPath path = PIXGRID_AREA_PATH_COUNT);

/*
 * Whether the fast code gives the reference's bytes, padding included,
 * on one thread and in bands.
 */

::testing::AssertionResult
AgreesWithReference(const TestImage &src, int w, int h, double factor,
	PixgridBlend blend, int orientation, const Layout &dstLayout = Layout())
{
    TestImage want(w, h, dstLayout);
    ReferenceAreaResample(&src.block, w, h, factor, blend, orientation, &want.block);
    ::testing::AssertionResult result = AgreesWithReferenceOnce(src, w, h, factor, blend,
	    orientation, want, NULL);
    const int storedRows = orientation >= 5 ? w : h;
    const double pixels = (double) src.block.width * src.block.height + (double) w * h;
    for (const BandCase &b : BandCases(storedRows, pixels)) {
	if (!result) {
	    break;
	}
	result = AgreesWithReferenceOnce(src, w, h, factor, blend, orientation, want, &b);
    }
    return result;
}

::testing::AssertionResult
AgreesWithReferenceOnce(const TestImage &src, int w, int h, double factor,
	PixgridBlend blend, int orientation, const TestImage &want, const BandCase *bandPtr,
	PixgridAreaPath path)		/* Forced, or COUNT: the planned one. */
{
    /* In the target's layout, filled as a new image is. */
    TestImage got(want);
    std::fill(got.bytes.begin(), got.bytes.end(), (unsigned char) 0xA5);
    if (path != PIXGRID_AREA_PATH_COUNT) {
	Pixgrid_AreaResampleOnPath(&src.block, w, h, factor, blend, orientation, &got.block,
		path);
    } else if (bandPtr == NULL) {
	Pixgrid_AreaResample(&src.block, w, h, factor, blend, orientation, &got.block);
    } else {
	Pixgrid_AreaResampleBands(&src.block, w, h, factor, blend, orientation, &got.block,
		bandPtr->bands, bandPtr->threads);
    }
    if (got.bytes == want.bytes) {
	return ::testing::AssertionSuccess();
    }
    size_t at = 0;
    while (got.bytes[at] == want.bytes[at]) {
	at++;
    }
    const size_t pitch = (size_t) got.block.pitch;
    return ::testing::AssertionFailure() << src.block.width << "x" << src.block.height
	    << " (pixelSize " << src.block.pixelSize << ", pitch " << src.block.pitch
	    << ") -> " << w << "x" << h << ", factor " << factor << ", "
	    << BlendName(blend) << ", orientation " << orientation
	    << ", kernels " << Pixgrid_KernelSetName()
	    << (path == PIXGRID_AREA_PATH_COUNT ? std::string()
		    : std::string(", forced on the ") + Pixgrid_AreaPathName(path) + " path")
	    << (bandPtr == NULL ? std::string() : ", in " + std::to_string(bandPtr->bands)
		    + " bands on " + std::to_string(bandPtr->threads) + " threads")
	    << ": first difference at row "
	    << at / pitch << " byte " << at % pitch << ": " << (int) got.bytes[at]
	    << " where the rule gives " << (int) want.bytes[at];
}

/* The stored size that is w x h upright. */

void
StoredSize(int orientation, int w, int h, int *swPtr, int *shPtr)
{
    *swPtr = orientation >= 5 ? h : w;
    *shPtr = orientation >= 5 ? w : h;
}

/*
 * Worked examples, by hand from the definition: the overlaps of cells of
 * [i * w, (i + 1) * w) and [t * W, (t + 1) * W), sums rounded half up.
 */

struct Worked {
    const char *name;
    int sw, sh;
    std::vector<std::array<int, 4>> pixels;
    int w, h;
    double factor;
    PixgridBlend blend;
    std::vector<std::array<int, 4>> expected;
};

class WorkedExample : public ::testing::TestWithParam<Worked> {};

TEST_P(WorkedExample, GivesTheStatedPixels)
{
    const Worked &c = GetParam();
    TestImage src(c.sw, c.sh);
    for (int i = 0; i < c.sw * c.sh; i++) {
	src.Set(i % c.sw, i / c.sw, c.pixels[(size_t) i]);
    }
    TestImage fast = Area(src, c.w, c.h, c.factor, c.blend);
    TestImage plain(c.w, c.h);
    ReferenceAreaResample(&src.block, c.w, c.h, c.factor, c.blend, 1, &plain.block);
    for (int i = 0; i < c.w * c.h; i++) {
	EXPECT_EQ(fast.Get(i % c.w, i / c.w), c.expected[(size_t) i]) << "pixel " << i;
	EXPECT_EQ(plain.Get(i % c.w, i / c.w), c.expected[(size_t) i])
		<< "reference, pixel " << i;
    }
}

const PixgridBlend WEIGHTED = PIXGRID_BLEND_WEIGHTED;
const PixgridBlend STRAIGHT = PIXGRID_BLEND_STRAIGHT;

INSTANTIATE_TEST_SUITE_P(Rule, WorkedExample, ::testing::Values(
    /* 3 -> 2: weights 2, 1 and 1, 2 of D = 3; (2 * 40 + 3) / 6 = 13,
     * (2 * 100 + 3) / 6 = 33. */
    Worked{"ThreeToTwo", 3, 1, {{10, 10, 10, 255}, {20, 20, 20, 255}, {40, 40, 40, 255}},
	    2, 1, 1.0, WEIGHTED, {{13, 13, 13, 255}, {33, 33, 33, 255}}},
    /* 2 -> 3: weights 2; 1, 1; 2 of D = 2; the middle 30.5 rounds up. */
    Worked{"TwoToThree", 2, 1, {{10, 0, 255, 255}, {51, 1, 0, 255}}, 3, 1, 1.0, STRAIGHT,
	    {{10, 0, 255, 255}, {31, 1, 128, 255}, {51, 1, 0, 255}}},
    /* Half up: 10.5 -> 11, 0.5 -> 1, and 127.5 alpha -> 128. */
    Worked{"HalfRoundsUp", 2, 1, {{10, 0, 7, 255}, {11, 1, 8, 0}}, 1, 1, 1.0, STRAIGHT,
	    {{11, 1, 8, 128}}},
    /* Weighted: only the visible pixel's colour; A = 255, so red is
     * (2 * 255 * 200 + 255) / 510 = 200. Straight: its mean with green. */
    Worked{"WeightedIgnoresTransparentColour", 2, 1, {{200, 0, 0, 255}, {0, 200, 90, 0}},
	    1, 1, 1.0, WEIGHTED, {{200, 0, 0, 128}}},
    Worked{"StraightBleeds", 2, 1, {{200, 0, 0, 255}, {0, 200, 90, 0}}, 1, 1, 1.0, STRAIGHT,
	    {{100, 100, 45, 128}}},
    /* A = 100 + 50: red (2 * (100 * 90 + 50 * 30) + 150) / 300 = 70. */
    Worked{"WeightedByAlpha", 2, 1, {{90, 0, 255, 100}, {30, 255, 0, 50}}, 1, 1, 1.0,
	    WEIGHTED, {{70, 85, 170, 75}}},
    /* All transparent: the straight mean, alpha 0. */
    Worked{"AllTransparentIsStraight", 2, 1, {{9, 100, 0, 0}, {20, 0, 3, 0}}, 1, 1, 1.0,
	    WEIGHTED, {{15, 50, 2, 0}}},
    /* 255 * 0.7 is 178.5 in double, and 179 after adding a half. */
    Worked{"OpaqueAtPointSeven", 1, 1, {{1, 2, 3, 255}}, 1, 1, 0.7, WEIGHTED,
	    {{1, 2, 3, 179}}},
    /* 2x2 -> 1x1, alpha mean (100 + 101 + 0 + 0) / 4 = 50.25 -> 50, then
     * floor(50 * 0.5 + 0.5) = 25. */
    Worked{"AlphaFactorAppliedToTheRoundedMean", 2, 2,
	    {{0, 0, 0, 100}, {0, 0, 0, 101}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 1, 1, 0.5, WEIGHTED,
	    {{0, 0, 0, 25}}},
    Worked{"AboveOneCountsAsOne", 2, 1, {{0, 0, 0, 200}, {0, 0, 0, 101}}, 1, 1, 3.5, WEIGHTED,
	    {{0, 0, 0, 151}}},
    Worked{"NegativeGivesZero", 2, 1, {{0, 0, 0, 200}, {0, 0, 0, 101}}, 1, 1, -0.5, WEIGHTED,
	    {{0, 0, 0, 0}}},
    /* 3x2 -> 2x1: x weights 2, 1 | 1, 2 and y weights 1, 1 of D = 6. */
    Worked{"ThreeByTwoToTwoByOne", 3, 2,
	    {{6, 0, 0, 255}, {12, 0, 0, 255}, {18, 0, 0, 255},
	     {24, 0, 0, 255}, {30, 0, 0, 255}, {36, 0, 0, 255}},
	    2, 1, 1.0, STRAIGHT, {{17, 0, 0, 255}, {25, 0, 0, 255}}}
), [](const ::testing::TestParamInfo<Worked> &param) {
    return std::string(param.param.name);
});

/*
 * Orientation of a 3 x 2 source at its upright size, a pure permutation,
 * against what each EXIF orientation means for a stored a b c / d e f.
 */

TEST(Orientation, EachTagTurnsTheStoredImageAsEXIFDescribesIt)
{
    /* a .. f as 1 .. 6 in red, in every blend. */
    const char *const upright[9] = {
	nullptr,
	"abc/def",		/* 1: as stored */
	"cba/fed",		/* 2: mirrored left to right */
	"fed/cba",		/* 3: turned 180 degrees */
	"def/abc",		/* 4: mirrored top to bottom */
	"ad/be/cf",		/* 5: transposed */
	"da/eb/fc",		/* 6: turned 90 degrees clockwise */
	"fc/eb/da",		/* 7: transposed across the other diagonal */
	"cf/be/ad",		/* 8: turned 90 degrees counter-clockwise */
    };
    TestImage src(3, 2);
    for (int i = 0; i < 6; i++) {
	src.Set(i % 3, i / 3, {i + 1, 10 * i, 200 - i, 255 - 3 * i});
    }
    for (int o = 1; o <= 8; o++) {
	const int w = o >= 5 ? 2 : 3, h = o >= 5 ? 3 : 2;
	std::string want = upright[o], got, plain;
	for (const PixgridBlend blend : BLENDS) {
	    TestImage out = Area(src, w, h, 1.0, blend, o);
	    TestImage ref(w, h);
	    ReferenceAreaResample(&src.block, w, h, 1.0, blend, o, &ref.block);
	    got.clear();
	    plain.clear();
	    for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++) {
		    const int i = out.Get(x, y)[0] - 1;
		    got += (char) ('a' + i);
		    plain += (char) ('a' + ref.Get(x, y)[0] - 1);
		    EXPECT_EQ(out.Get(x, y), src.Get(i % 3, i / 3)) << "orientation " << o;
		}
		if (y + 1 < h) {
		    got += '/';
		    plain += '/';
		}
	    }
	    EXPECT_EQ(got, want) << "orientation " << o << ", " << BlendName(blend);
	    EXPECT_EQ(plain, want) << "reference, orientation " << o;
	}
    }
}

/*
 * Agreement with the reference over a table of sizes, every orientation,
 * both blends, two factors, and sources of every kind in a layout that
 * changes from case to case.
 */

struct SizeCase {
    int sw, sh, w, h;		/* Stored source size, upright target. */
};

std::ostream &
operator<<(std::ostream &os, const SizeCase &c)
{
    return os << c.sw << "x" << c.sh << "->" << c.w << "x" << c.h;
}

const Layout SOURCE_LAYOUTS[] = {
    {4, 0, {0, 1, 2, 3}},	/* Tk's own */
    {4, 0, {0, 1, 2, 3}},
    {3, 0, {0, 1, 2, 0}},	/* three bytes */
    {4, 6, {0, 1, 2, 3}},	/* padded pitch */
    {4, 0, {2, 1, 0, 3}},	/* permuted */
    {3, 5, {2, 0, 1, 3}},	/* three bytes, padded, permuted */
    {4, 3, {3, 0, 1, 2}},	/* alpha first, padded */
};
const int N_SOURCE_LAYOUTS = (int) (sizeof(SOURCE_LAYOUTS) / sizeof(SOURCE_LAYOUTS[0]));

const Layout TARGET_LAYOUTS[] = {
    {4, 0, {0, 1, 2, 3}}, {4, 0, {0, 1, 2, 3}}, {4, 5, {0, 1, 2, 3}}, {4, 2, {2, 1, 0, 3}},
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, AgreeWithTheReferenceInEveryOrientationAndBlend)
{
    const SizeCase &c = GetParam();
    std::mt19937 rng((unsigned) (c.sw * 7919 + c.sh * 131 + c.w * 17 + c.h));
    /* Each blend with each factor; for large sources (whose reference is
     * slow under the sanitizers and qemu) each blend with one. */
    struct Options {
	PixgridBlend blend;
	double factor;
    };
    const Options options[] = {{PIXGRID_BLEND_WEIGHTED, 1.0}, {PIXGRID_BLEND_STRAIGHT, 0.7},
	    {PIXGRID_BLEND_WEIGHTED, 0.7}, {PIXGRID_BLEND_STRAIGHT, 1.0}};
    const int nOptions = (long) c.sw * c.sh + (long) c.w * c.h > 20000 ? 2 : 4;
    int round = 0;
    for (int o = 1; o <= 8; o++) {
	const SourceKind kind = (SourceKind) (o % SOURCE_KIND_COUNT);
	const Layout &layout = SOURCE_LAYOUTS[(o + c.sw + c.h) % N_SOURCE_LAYOUTS];
	TestImage src = MakeSource(c.sw, c.sh, kind, rng, layout);
	for (int i = 0; i < nOptions; i++) {
	    ASSERT_TRUE(AgreesWithReference(src, c.w, c.h, options[i].factor, options[i].blend,
		    o, TARGET_LAYOUTS[round++ % 4])) << "source kind " << kind;
	}
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Sizes, ::testing::Values(
    /* One pixel, one row, one column. */
    SizeCase{1, 1, 1, 1}, SizeCase{1, 1, 7, 5}, SizeCase{1, 9, 1, 4}, SizeCase{9, 1, 4, 1},
    SizeCase{1, 17, 3, 5}, SizeCase{17, 1, 5, 3}, SizeCase{1, 300, 1, 1},
    SizeCase{300, 1, 1, 1}, SizeCase{1, 3, 1, 200}, SizeCase{2, 2, 1, 1},
    SizeCase{7, 5, 1, 1}, SizeCase{5, 7, 1, 9},
    /* Primes, and the same size. */
    SizeCase{13, 11, 13, 11}, SizeCase{13, 11, 11, 13}, SizeCase{13, 11, 7, 5},
    SizeCase{7, 5, 13, 11}, SizeCase{31, 29, 17, 19}, SizeCase{97, 89, 23, 29},
    SizeCase{64, 48, 64, 48},
    /* Integer shrinks, and by 8 or more on both axes. */
    SizeCase{32, 30, 16, 15}, SizeCase{48, 45, 16, 15}, SizeCase{64, 40, 16, 10},
    SizeCase{160, 120, 20, 15}, SizeCase{192, 176, 16, 11}, SizeCase{321, 243, 20, 15},
    SizeCase{320, 240, 37, 23},
    /* Non-integer shrinks and enlargements. */
    SizeCase{100, 75, 33, 29}, SizeCase{19, 17, 10, 9}, SizeCase{21, 20, 20, 19},
    SizeCase{5, 4, 23, 17}, SizeCase{3, 3, 100, 2}, SizeCase{40, 30, 79, 61},
    SizeCase{10, 10, 21, 19},
    /* One axis shrunk, the other enlarged. */
    SizeCase{50, 9, 7, 40}, SizeCase{9, 50, 40, 7}, SizeCase{120, 4, 9, 31},
    /* Large boxes. */
    SizeCase{600, 5, 1, 1}, SizeCase{2000, 3, 3, 1}, SizeCase{200, 200, 1, 1},
    SizeCase{300, 200, 7, 5}, SizeCase{3, 4000, 2, 13},
    /* Stored results wider than a strip of target columns (256, and each
     * width at and past one and two strips), in rows and, for the
     * orientations that turn it, in columns. */
    SizeCase{600, 3, 520, 2}, SizeCase{300, 2, 700, 3}, SizeCase{800, 2, 400, 1},
    SizeCase{300, 2, 256, 1}, SizeCase{600, 3, 257, 2}, SizeCase{513, 2, 513, 2},
    SizeCase{40, 2, 512, 3}, SizeCase{3, 600, 2, 255}, SizeCase{2, 600, 3, 257},
    SizeCase{8193, 2, 1, 1}
));

/*
 * The paths of the photo-block code, each reached where the planner says
 * it is, and the bounds inside them: the reduced lengths of the fast
 * path's 32-bit sums (at and past 33025 source units a target column),
 * its inner rows flushed from 32 bits every few rows, interior weights at
 * and past 128 (the small-weight kernels), spans of 4, 5, 8 and 9 pixels,
 * areas at and past 128 (finished in single precision up to it), and the
 * copy at the same size; with white sources, whose sums are the largest.
 */

struct PathCase {
    int sw, sh, w, h;		/* Stored source, upright target at -orient 1. */
    PixgridAreaPath path;	/* In Tk's layout, weighted colour. */
    bool rowsToo = false;	/* Also forced on the fast (row) path: a
				 * bound of it the planner no longer takes
				 * it to. */
};

std::ostream &
operator<<(std::ostream &os, const PathCase &c)
{
    return os << c.sw << "x" << c.sh << "->" << c.w << "x" << c.h;
}

class Paths : public ::testing::TestWithParam<PathCase> {};

TEST_P(Paths, AgreeWithTheReferenceAtTheirBounds)
{
    const PathCase &c = GetParam();
    std::mt19937 rng((unsigned) (c.sw * 3 + c.sh * 5 + c.w * 7 + c.h * 11));
    /* Large sources, whose reference is slow under the sanitizers and
     * qemu, in fewer kinds; each kind in two orientations, one that keeps
     * rows rows and one that turns them into columns. */
    const bool large = (long) c.sw * c.sh > 20000;
    std::vector<SourceKind> kinds = large
	    ? std::vector<SourceKind>{SOURCE_WHITE, SOURCE_BRIGHT}
	    : std::vector<SourceKind>{SOURCE_WHITE, SOURCE_BRIGHT, SOURCE_PATCHES};
    /* The two-tap path finishes groups of opaque pixels apart: runs of
     * them beside translucent ones, in rows and columns. */
    if (c.path == PIXGRID_AREA_PATH_TWO_TAP) {
	kinds.push_back(SOURCE_OPAQUE_PATCHES);
    }
    const int orientationPairs[4][2] = {{1, 7}, {2, 6}, {1, 6}, {1, 5}};
    for (size_t i = 0; i < kinds.size(); i++) {
	const SourceKind kind = kinds[i];
	const int *orientations = orientationPairs[i];
	TestImage src = MakeSource(c.sw, c.sh, kind, rng);
	Layout rgb;
	rgb.pixelSize = 3;
	TestImage other = InLayout(src, kind == SOURCE_PATCHES ? SOURCE_LAYOUTS[4] : rgb);
	/* The turned orientations swap the target's axes back to these. */
	for (int k = 0; k < 2; k++) {
	    const int o = orientations[k];
	    const int w = o >= 5 ? c.h : c.w, h = o >= 5 ? c.w : c.h;
	    ASSERT_EQ(Pixgrid_PlanArea(&src.block, w, h, o, PIXGRID_BLEND_WEIGHTED), c.path)
		    << c << " orientation " << o << ": " << Pixgrid_AreaPathName(c.path)
		    << " expected";
	    /* Every path but the copy needs Tk's layout. */
	    ASSERT_EQ(Pixgrid_PlanArea(&other.block, w, h, o, PIXGRID_BLEND_WEIGHTED),
		    c.path == PIXGRID_AREA_PATH_COPY
		    ? PIXGRID_AREA_PATH_COPY : PIXGRID_AREA_PATH_PLAIN);
	    for (const PixgridBlend blend : BLENDS) {
		const double factor = o == 2 ? 0.7 : 1.0;
		ASSERT_TRUE(AgreesWithReference(src, w, h, factor, blend, o))
			<< "source kind " << kind;
		if (c.rowsToo) {
		    TestImage want(w, h);
		    ReferenceAreaResample(&src.block, w, h, factor, blend, o, &want.block);
		    ASSERT_TRUE(AgreesWithReferenceOnce(src, w, h, factor, blend, o, want, NULL,
			    PIXGRID_AREA_PATH_FAST)) << "source kind " << kind;
		}
		if (!large || kind == SOURCE_WHITE) {
		    ASSERT_TRUE(AgreesWithReference(other, w, h, factor, blend, o))
			    << "source kind " << kind;
		}
	    }
	}
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, Paths, ::testing::Values(
    PathCase{1, 1, 1, 1, PIXGRID_AREA_PATH_COPY}, PathCase{300, 7, 300, 7, PIXGRID_AREA_PATH_COPY},
    /* Reduced target lengths: 33025 (the most the 32-bit sums hold) and
     * 33026 on x; 33025 and 16513 flush the inner rows after every row,
     * 9000 after every third (of ten). */
    PathCase{33025, 2, 1, 1, PIXGRID_AREA_PATH_FAST},
    PathCase{33026, 2, 1, 1, PIXGRID_AREA_PATH_PLAIN},
    PathCase{33025, 3, 2, 1, PIXGRID_AREA_PATH_FAST},
    PathCase{33027, 2, 3, 1, PIXGRID_AREA_PATH_FAST},
    PathCase{16513, 4, 1, 1, PIXGRID_AREA_PATH_FAST},
    PathCase{9000, 12, 1, 1, PIXGRID_AREA_PATH_FAST},
    /* Interior weights 128 and 129, in shrinks and enlargements (shrunk
     * by 7/3 along y, past the two-tap path). */
    PathCase{3, 7, 128, 3, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{5, 7, 129, 3, PIXGRID_AREA_PATH_COLUMNS, true},
    PathCase{1, 7, 128, 3, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{1, 7, 129, 3, PIXGRID_AREA_PATH_COLUMNS, true},
    PathCase{1000, 3, 128, 2, PIXGRID_AREA_PATH_COLUMNS, true},
    PathCase{1000, 3, 129, 2, PIXGRID_AREA_PATH_COLUMNS, true},
    /* Spans of up to 4, 5, 8 and 9 pixels, with small weights. */
    PathCase{35, 4, 10, 3, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{45, 4, 10, 3, PIXGRID_AREA_PATH_COLUMNS, true},
    PathCase{75, 4, 10, 3, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{85, 4, 10, 3, PIXGRID_AREA_PATH_COLUMNS, true},
    PathCase{99, 6, 13, 5, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{40, 4, 10, 3, PIXGRID_AREA_PATH_COLUMNS, true},
    PathCase{80, 4, 10, 3, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{17, 7, 16, 3, PIXGRID_AREA_PATH_COLUMNS, true},
    /* Reduced areas of 128 and 129, whole and with partial weights, on
     * the row path and on the column path. */
    PathCase{16, 8, 1, 1, PIXGRID_AREA_PATH_COLUMNS}, PathCase{129, 1, 1, 1, PIXGRID_AREA_PATH_FAST},
    PathCase{43, 3, 1, 1, PIXGRID_AREA_PATH_COLUMNS}, PathCase{32, 4, 3, 3, PIXGRID_AREA_PATH_COLUMNS, true},
    PathCase{64, 2, 1, 1, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{43, 6, 2, 2, PIXGRID_AREA_PATH_COLUMNS},
    PathCase{43, 3, 2, 2, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{64, 2, 5, 1, PIXGRID_AREA_PATH_COLUMNS, true},
    PathCase{128, 1, 5, 1, PIXGRID_AREA_PATH_FAST}, PathCase{129, 1, 5, 1, PIXGRID_AREA_PATH_FAST},
    /* Spans of at most three columns, whose weighted sums are added in
     * 32 bits where 65025 D < 2^32: D = 257 * 257 = 66049 just within,
     * and D = 257 * 500 past, where the sums of bright pixels pass 2^32. */
    PathCase{257, 257, 129, 9, PIXGRID_AREA_PATH_COLUMNS},
    PathCase{257, 500, 129, 17, PIXGRID_AREA_PATH_COLUMNS},
    /* Spans of three and four columns, finished four at a time from
     * quads: D = 21, in single precision, and D = 1000 * 3, by the 64-bit
     * divisor, over two strips. */
    PathCase{70, 12, 20, 4, PIXGRID_AREA_PATH_COLUMNS},
    PathCase{1000, 30, 333, 10, PIXGRID_AREA_PATH_COLUMNS},
    /* Triples over column sums made as words, where the y target length
     * is at most 128, and past it (129). */
    PathCase{300, 128, 160, 59, PIXGRID_AREA_PATH_COLUMNS},
    PathCase{300, 129, 160, 59, PIXGRID_AREA_PATH_COLUMNS},
    /* Blocks of 40 target rows, 32 where they turn: 70 rows. */
    PathCase{300, 130, 160, 70, PIXGRID_AREA_PATH_COLUMNS},
    /* Strips of target columns, and rows past a strip's prefetch. */
    PathCase{2000, 3, 600, 2, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{70, 350, 513, 3, PIXGRID_AREA_PATH_FAST},
    PathCase{70, 40, 513, 19, PIXGRID_AREA_PATH_COLUMNS, true},
    /* Shrinks along y by more than 1, to 100, go down the columns first
     * (weighted colour to 30 where the kernels lack the premultiplied
     * sums), while no target column has more than 768 sources: at and
     * past both ends of the scale and at and past the widest column. The
     * cases of the row path above that now go down the columns are run
     * on both. */
    PathCase{40, 50, 13, 20, PIXGRID_AREA_PATH_COLUMNS}, PathCase{40, 49, 13, 20, PIXGRID_AREA_PATH_COLUMNS, true},
    PathCase{40, 21, 13, 20, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{40, 20, 13, 20, PIXGRID_AREA_PATH_FAST},
    PathCase{40, 60, 13, 2, PIXGRID_AREA_PATH_COLUMNS}, PathCase{40, 201, 13, 2, PIXGRID_AREA_PATH_FAST},
    PathCase{100, 100, 30, 10, PIXGRID_AREA_PATH_COLUMNS}, PathCase{600, 90, 257, 11, PIXGRID_AREA_PATH_COLUMNS},
    PathCase{766, 10, 1, 2, PIXGRID_AREA_PATH_COLUMNS}, PathCase{767, 10, 1, 2, PIXGRID_AREA_PATH_FAST},
    PathCase{1533, 9, 2, 3, PIXGRID_AREA_PATH_COLUMNS}, PathCase{1535, 9, 2, 3, PIXGRID_AREA_PATH_FAST},
    /* The weighted form of four sums: its y target length at the most
     * (33025, a white column's sums 2^31 - 33023), over a group of eight
     * columns and one more; the columns between a span's ends (five, of
     * 17 sources over 3 targets) added in 32 bits while five times the y
     * target length stays within 33025 (6605), in doubles past it (6606);
     * and transparent patches over blocks of 16 target rows. */
    PathCase{9, 33025, 9, 1652, PIXGRID_AREA_PATH_COLUMNS},
    PathCase{17, 6605, 3, 1000, PIXGRID_AREA_PATH_COLUMNS},
    PathCase{17, 6606, 3, 1001, PIXGRID_AREA_PATH_COLUMNS},
    PathCase{60, 300, 20, 40, PIXGRID_AREA_PATH_COLUMNS},
    /* Enlargements by whole factors on both axes (1 on one of them), and
     * halving on both; a pixel off either way goes to the row path. */
    PathCase{1, 1, 7, 5, PIXGRID_AREA_PATH_REPEAT}, PathCase{3, 2, 6, 4, PIXGRID_AREA_PATH_REPEAT},
    PathCase{5, 4, 5, 12, PIXGRID_AREA_PATH_REPEAT}, PathCase{4, 3, 12, 3, PIXGRID_AREA_PATH_REPEAT},
    PathCase{2, 3, 600, 9, PIXGRID_AREA_PATH_REPEAT}, PathCase{3, 2, 7, 4, PIXGRID_AREA_PATH_TWO_TAP},
    /* Rows of whole rounds of the repeat kernel's steps, past a strip of
     * 256 columns, whose next strips start inside a source pixel's run. */
    PathCase{100, 3, 700, 6, PIXGRID_AREA_PATH_REPEAT}, PathCase{91, 2, 273, 2, PIXGRID_AREA_PATH_REPEAT},
    PathCase{37, 2, 296, 4, PIXGRID_AREA_PATH_REPEAT}, PathCase{61, 1, 549, 3, PIXGRID_AREA_PATH_REPEAT},
    PathCase{64, 48, 32, 24, PIXGRID_AREA_PATH_HALVE}, PathCase{2, 2, 1, 1, PIXGRID_AREA_PATH_HALVE},
    PathCase{1030, 4, 515, 2, PIXGRID_AREA_PATH_HALVE}, PathCase{6, 1030, 3, 515, PIXGRID_AREA_PATH_HALVE},
    PathCase{65, 48, 32, 24, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{64, 48, 32, 25, PIXGRID_AREA_PATH_COLUMNS, true},
    /* Turned, rows made in the tile and written four columns of sixteen
     * rows at a time: whole tiles and a part, strips of 256 columns and
     * 7 past them; two-tap rows the same through the put. */
    PathCase{526, 80, 263, 40, PIXGRID_AREA_PATH_HALVE},
    PathCase{65, 40, 130, 41, PIXGRID_AREA_PATH_TWO_TAP},
    /* Enlargements by fractions (one axis may keep its size) up to an
     * area of 128, and past it in wide rows (also on the row path): 8 x 16
     * and 3 x 43; strips of 256 target columns, ends of rows at every
     * remainder of eight columns, and rows fully inside one source row
     * repeated. */
    PathCase{8, 16, 9, 17, PIXGRID_AREA_PATH_TWO_TAP}, PathCase{3, 43, 4, 44, PIXGRID_AREA_PATH_TWO_TAP, true},
    PathCase{16, 8, 17, 9, PIXGRID_AREA_PATH_TWO_TAP}, PathCase{128, 1, 129, 5, PIXGRID_AREA_PATH_TWO_TAP},
    PathCase{129, 1, 130, 5, PIXGRID_AREA_PATH_TWO_TAP, true}, PathCase{1, 128, 1, 129, PIXGRID_AREA_PATH_TWO_TAP},
    PathCase{300, 7, 700, 9, PIXGRID_AREA_PATH_TWO_TAP}, PathCase{80, 60, 184, 138, PIXGRID_AREA_PATH_TWO_TAP},
    PathCase{5, 3, 13, 7, PIXGRID_AREA_PATH_TWO_TAP}, PathCase{7, 2, 15, 3, PIXGRID_AREA_PATH_TWO_TAP},
    PathCase{9, 9, 17, 10, PIXGRID_AREA_PATH_TWO_TAP}, PathCase{200, 3, 261, 3, PIXGRID_AREA_PATH_TWO_TAP, true}, PathCase{200, 3, 260, 3, PIXGRID_AREA_PATH_TWO_TAP},
    PathCase{2, 2, 3, 3, PIXGRID_AREA_PATH_TWO_TAP}, PathCase{1, 2, 1, 3, PIXGRID_AREA_PATH_TWO_TAP},
    /* Shrinks by at most (n + 1) / n, whose spans are still of one or two
     * pixels: 3/2 and 4/3 (eight target columns reach 12 source columns),
     * 9/8, 2/1 on one axis; and 5/3, past it. */
    PathCase{300, 9, 200, 6, PIXGRID_AREA_PATH_TWO_TAP}, PathCase{12, 300, 9, 200, PIXGRID_AREA_PATH_TWO_TAP},
    PathCase{45, 40, 40, 35, PIXGRID_AREA_PATH_TWO_TAP}, PathCase{100, 17, 50, 17, PIXGRID_AREA_PATH_TWO_TAP},
    PathCase{277, 18, 246, 16, PIXGRID_AREA_PATH_COLUMNS, true}, PathCase{72, 18, 64, 16, PIXGRID_AREA_PATH_TWO_TAP},
    PathCase{50, 5, 30, 3, PIXGRID_AREA_PATH_COLUMNS, true},
    /* Taps repeating every 128 target columns, enlarging (area 127) and
     * shrinking (area 128, and 129 past it); areas of 32, whose alpha sums
     * are all small enough for one reciprocal, and 33. */
    PathCase{127, 5, 128, 5, PIXGRID_AREA_PATH_TWO_TAP}, PathCase{128, 3, 127, 3, PIXGRID_AREA_PATH_TWO_TAP},
    PathCase{129, 3, 128, 3, PIXGRID_AREA_PATH_TWO_TAP, true}, PathCase{16, 8, 18, 10, PIXGRID_AREA_PATH_TWO_TAP},
    PathCase{22, 6, 24, 8, PIXGRID_AREA_PATH_TWO_TAP},
    /* Wide rows over areas of primes (241 x 251), over strips and groups
     * of sixteen with tails. */
    PathCase{241, 251, 397, 263, PIXGRID_AREA_PATH_TWO_TAP}
));

/*
 * Shrinks along y by 30 to 100 go down the columns under straight colour,
 * and under weighted colour where the kernels have the premultiplied
 * sums: at 30.5, 62.5, 65 and 100, and past it; both blends over white
 * sources (the largest sums), bright ones and transparent patches,
 * upright and turned.
 */

TEST(Paths, DeepShrinksAlongYGoDownTheColumns)
{
    const bool premultiplied = Pixgrid_Kernels()->areaSumPremultiplied != NULL;
    const PixgridAreaPath deepWeighted = premultiplied
	    ? PIXGRID_AREA_PATH_COLUMNS : PIXGRID_AREA_PATH_FAST;
    const struct {
	PathCase c;			/* The path under weighted colour. */
	PixgridAreaPath straight;
    } cases[] = {
	{{40, 61, 13, 2, deepWeighted}, PIXGRID_AREA_PATH_COLUMNS},
	{{40, 125, 13, 2, deepWeighted}, PIXGRID_AREA_PATH_COLUMNS},
	{{300, 1300, 100, 20, deepWeighted}, PIXGRID_AREA_PATH_COLUMNS},
	{{40, 200, 13, 2, deepWeighted}, PIXGRID_AREA_PATH_COLUMNS},
	{{40, 202, 13, 2, PIXGRID_AREA_PATH_FAST}, PIXGRID_AREA_PATH_FAST},
    };
    std::mt19937 rng(62);
    for (const auto &k : cases) {
	for (const SourceKind kind : {SOURCE_WHITE, SOURCE_BRIGHT, SOURCE_PATCHES}) {
	    const TestImage src = MakeSource(k.c.sw, k.c.sh, kind, rng);
	    for (const int o : {1, 6}) {
		const int w = o >= 5 ? k.c.h : k.c.w, h = o >= 5 ? k.c.w : k.c.h;
		ASSERT_EQ(Pixgrid_PlanArea(&src.block, w, h, o, PIXGRID_BLEND_WEIGHTED),
			k.c.path) << k.c;
		ASSERT_EQ(Pixgrid_PlanArea(&src.block, w, h, o, PIXGRID_BLEND_STRAIGHT),
			k.straight) << k.c;
		for (const PixgridBlend blend : BLENDS) {
		    ASSERT_TRUE(AgreesWithReference(src, w, h, o == 6 ? 0.7 : 1.0, blend, o))
			    << k.c << " source kind " << kind << " blend " << blend;
		}
	    }
	}
    }
}

/*
 * A whole-factor enlargement to a target past 16 MiB, written with
 * streaming stores in pieces of 256 columns and one of 7: once, in Tk's
 * layout, as the reference is slow at this size.
 */

TEST(Paths, RepeatStreamsATargetPastTheCaches)
{
    std::mt19937 rng(1027);
    const TestImage src = MakeSource(1027, 2, SOURCE_BRIGHT, rng);
    const int w = 2054, h = 2050;
    ASSERT_EQ(Pixgrid_PlanArea(&src.block, w, h, 1, PIXGRID_BLEND_WEIGHTED),
	    PIXGRID_AREA_PATH_REPEAT);
    for (const PixgridBlend blend : BLENDS) {
	const double factor = blend == PIXGRID_BLEND_WEIGHTED ? 0.7 : 1.0;
	TestImage want(w, h);
	ReferenceAreaResample(&src.block, w, h, factor, blend, 1, &want.block);
	ASSERT_TRUE(AgreesWithReferenceOnce(src, w, h, factor, blend, 1, want, NULL));
    }
}

/*
 * The finishing kernel of this build's kernel set against the rule's
 * integer formulas, at the sums where a quotient crosses an integer (the
 * only ones where a rounded division could land on the wrong side): for
 * alpha sums A of every size a photo's sums can reach at areas up to 128,
 * which kernels may finish in single precision, the colour sums just
 * below and at each boundary k * A - A / 2; every straight and alpha sum
 * of those areas; and sampled sums of larger areas. Exhaustive where the
 * kernels are fast and unsanitized; every 61st alpha sum elsewhere.
 */

struct FinishBatch {
    std::vector<uint32_t> current;
    std::vector<unsigned char> want;
};

/*
 * Finishes a batch in both forms the paths use: the sums as one row of
 * 32-bit sums (the row path's single row), and as doubles with no rows at
 * all (the column path's).
 */

::testing::AssertionResult
FinishAgreesOnce(FinishBatch *b, double area, int weighted, const char *what, bool columns);

::testing::AssertionResult
FinishAgrees(FinishBatch *b, double area, int weighted, const char *what)
{
    ::testing::AssertionResult rows = FinishAgreesOnce(b, area, weighted, what, false);
    if (!rows) {
	return rows;
    }
    return FinishAgreesOnce(b, area, weighted, what, true);
}

::testing::AssertionResult
FinishAgreesOnce(FinishBatch *b, double area, int weighted, const char *what, bool columns)
{
    const size_t n = b->want.size() / 4;
    if (n == 0) {
	return ::testing::AssertionSuccess();
    }
    unsigned char table[256];
    for (int v = 0; v < 256; v++) {
	table[v] = (unsigned char) v;
    }
    std::vector<double> inner(b->current.begin(), b->current.end());
    PixgridAreaFinish f;
    memset(&f, 0, sizeof(f));
    f.first = columns ? nullptr : b->current.data();
    f.current = columns ? nullptr : b->current.data();
    f.inner = inner.data();
    f.n = (int) n;
    f.single = columns ? 0 : 1;
    f.withInner = columns ? 1 : 0;
    f.wFirst = 1.0;
    f.wLast = 1.0;
    f.area = area;
    f.weighted = weighted;
    f.alphaTable = table;
    f.alphaIdentity = columns ? 1 : 0;	/* The table is the identity: either way. */
    std::vector<unsigned char> got(4 * n);
    Pixgrid_Kernels()->areaFinishRow(&f, got.data());
    for (size_t i = 0; i < 4 * n; i++) {
	if (got[i] != b->want[i]) {
	    const uint32_t *lanes = &b->current[(i / 4) * PIXGRID_AREA_LANES];
	    return ::testing::AssertionFailure() << what << (columns ? " (column sums)" : "")
		    << ", area " << area << ", kernels "
		    << Pixgrid_KernelSetName() << ": sums " << lanes[0] << " " << lanes[1]
		    << " " << lanes[2] << " / " << lanes[4] << " " << lanes[5] << " "
		    << lanes[6] << " " << lanes[7] << " give " << (int) got[i]
		    << " in channel " << i % 4 << ", the rule " << (int) b->want[i];
	}
    }
    if (columns) {
	b->current.clear();
	b->want.clear();
    }
    return ::testing::AssertionSuccess();
}

/* Adds a pixel of the given sums and the rule's bytes for it. */

void
AddFinishPixel(FinishBatch *b, uint64_t area, bool weighted, uint32_t pre, uint32_t plain,
	uint32_t alpha)
{
    const uint32_t lanes[PIXGRID_AREA_LANES] = {pre, pre, pre, 0, plain, plain, plain, alpha};
    b->current.insert(b->current.end(), lanes, lanes + PIXGRID_AREA_LANES);
    const uint64_t colour = weighted && alpha > 0 ? (2 * (uint64_t) pre + alpha) / (2 * (uint64_t) alpha)
	    : (2 * (uint64_t) plain + area) / (2 * area);
    const uint64_t a = (2 * (uint64_t) alpha + area) / (2 * area);
    for (int k = 0; k < 3; k++) {
	b->want.push_back((unsigned char) colour);
    }
    b->want.push_back((unsigned char) a);
}

/* Every sum for the AVX2 and AVX-512 sets' finishes, in builds without
 * sanitizers; a sample for the other sets and under sanitizers. */

bool
FinishTestIsExhaustive()
{
    return PIXGRID_AREA_TEST_STACK && (strcmp(Pixgrid_KernelSetName(), "avx2") == 0
	    || strcmp(Pixgrid_KernelSetName(), "avx512") == 0);
}

TEST(FinishKernel, WeightedColourAtEveryBoundaryOfAreasUpTo128)
{
    const uint32_t step = FinishTestIsExhaustive() ? 1 : 61;
    FinishBatch b;
    for (uint32_t A = 1; A <= 255 * 128; A += step) {
	/* Any area from A / 255 up to 128 holds this alpha sum. */
	const uint64_t area = 128;
	for (uint32_t k = 1; k <= 255; k++) {
	    /* (2 S + A) / (2 A) reaches k at S = A * (2k - 1) / 2. */
	    const uint64_t at = ((uint64_t) A * (2 * k - 1) + 1) / 2;
	    for (const uint64_t S : {at - 1, at}) {
		if (S <= 255ull * A) {
		    AddFinishPixel(&b, area, true, (uint32_t) S, 0, A);
		}
	    }
	}
	if (b.want.size() >= 4 * 4096) {
	    ASSERT_TRUE(FinishAgrees(&b, (double) area, 1, "weighted"));
	}
    }
    ASSERT_TRUE(FinishAgrees(&b, 128.0, 1, "weighted"));
}

TEST(FinishKernel, StraightColourAndAlphaAtEverySumOfAreasUpTo128)
{
    const uint64_t step = FinishTestIsExhaustive() ? 1 : 7;
    FinishBatch b;
    for (uint64_t area = 1; area <= 129; area += area < 120 ? step : 1) {
	for (uint64_t sum = 0; sum <= 255 * area; sum++) {
	    AddFinishPixel(&b, area, false, 0, (uint32_t) sum, (uint32_t) sum);
	}
	ASSERT_TRUE(FinishAgrees(&b, (double) area, 0, "straight"));
	/* Weighted: colour 0 wherever alpha is not 0, else the straight. */
	for (uint64_t sum = 0; sum <= 255 * area; sum++) {
	    AddFinishPixel(&b, area, true, 0, (uint32_t) (255 * area - sum), (uint32_t) sum);
	}
	ASSERT_TRUE(FinishAgrees(&b, (double) area, 1, "weighted, colour 0"));
    }
}

TEST(FinishKernel, LargerAreasAtSampledBoundaries)
{
    const uint64_t areas[] = {129, 130, 255, 256, 1000, 65536, 1u << 20, 8421505,
	    (1u << 30) - 1};
    std::mt19937 rng(17);
    FinishBatch b;
    for (const uint64_t area : areas) {
	for (int round = 0; round < 2000; round++) {
	    /* Sums that fit the fast path's 32-bit rows of a single row. */
	    const uint64_t maxAlpha = std::min<uint64_t>(255 * area, 0x7FFFFFFFull / 255);
	    const uint32_t A = 1 + (uint32_t) (rng() % maxAlpha);
	    const uint32_t k = 1 + (uint32_t) (rng() % 255);
	    const uint64_t at = ((uint64_t) A * (2 * k - 1) + 1) / 2;
	    for (const uint64_t S : {at - 1, at}) {
		if (S <= 255ull * A && S < 0x80000000ull) {
		    AddFinishPixel(&b, area, true, (uint32_t) S, 0, A);
		}
	    }
	}
	ASSERT_TRUE(FinishAgrees(&b, (double) area, 1, "weighted, large area"));
    }
}

/*
 * The two-tap path's finishing kernel against the rule's integer formulas
 * at the same sums: pixels of (alpha sum, premultiplied sum, plain sum),
 * each finished from one reduced row and, split in two halves, from two,
 * which the path adds in single precision first.
 */

struct TapBatch {
    std::vector<uint32_t> sums;		/* alpha, premultiplied, plain per pixel */
    std::vector<unsigned char> want;
};

void
AddTapPixel(TapBatch *b, uint64_t area, bool weighted, uint32_t pre, uint32_t plain,
	uint32_t alpha)
{
    b->sums.insert(b->sums.end(), {alpha, pre, plain});
    const uint64_t colour = weighted && alpha > 0
	    ? (2 * (uint64_t) pre + alpha) / (2 * (uint64_t) alpha)
	    : (2 * (uint64_t) plain + area) / (2 * area);
    for (int k = 0; k < 3; k++) {
	b->want.push_back((unsigned char) colour);
    }
    b->want.push_back((unsigned char) ((2 * (uint64_t) alpha + area) / (2 * area)));
}

::testing::AssertionResult
TapFinishAgrees(TapBatch *b, int area, int weighted, const char *what)
{
    const size_t n = b->want.size() / 4;
    unsigned char table[256];
    for (int v = 0; v < 256; v++) {
	table[v] = (unsigned char) v;
    }
    std::vector<PixgridAreaTapRow> rows(3);
    for (size_t at = 0; at < n; at += PIXGRID_AREA_TAP_COLUMNS) {
	const int m = (int) std::min<size_t>(n - at, PIXGRID_AREA_TAP_COLUMNS);
	for (int j = 0; j < PIXGRID_AREA_TAP_COLUMNS; j++) {
	    const uint32_t *v = &b->sums[3 * (at + (size_t) std::min(j, m - 1))];
	    const uint32_t whole[PIXGRID_TAP_PLANES] = {v[0], v[1], v[1], v[1], v[2], v[2], v[2]};
	    for (int k = 0; k < PIXGRID_TAP_PLANES; k++) {
		rows[0].planes[k][j] = (float) whole[k];
		rows[1].planes[k][j] = (float) (whole[k] / 2);
		rows[2].planes[k][j] = (float) (whole[k] - whole[k] / 2);
	    }
	    /* The plain and alpha sums as words too. */
	    const uint32_t plainAndAlpha[4] = {v[2], v[2], v[2], v[0]};
	    for (int c = 0; c < 4; c++) {
		const uint32_t w = plainAndAlpha[c];
		rows[0].words[Pixgrid_AreaTapWord(j, c)] = (uint16_t) w;
		rows[1].words[Pixgrid_AreaTapWord(j, c)] = (uint16_t) (w / 2);
		rows[2].words[Pixgrid_AreaTapWord(j, c)] = (uint16_t) (w - w / 2);
	    }
	}
	for (PixgridAreaTapRow &row : rows) {
	    row.hasPlain = 1;
	}
	/* Kernels may finish from the words where a row has them. */
	for (const int words : {0, 1})
	for (const bool split : {false, true}) {
	    for (PixgridAreaTapRow &row : rows) {
		row.hasWords = words;
	    }
	    PixgridAreaTapFinish f;
	    f.row0 = split ? &rows[1] : &rows[0];
	    f.row1 = split ? &rows[2] : nullptr;
	    f.w0 = 1.0f;
	    f.w1 = split ? 1.0f : 0.0f;
	    f.n = m;
	    f.area = area;
	    f.weighted = weighted;
	    f.alphaTable = table;
	    f.alphaIdentity = split ? 1 : 0;	/* The table is the identity: either way. */
	    std::vector<unsigned char> got(4 * (size_t) m);
	    Pixgrid_Kernels()->areaTapFinish(&f, got.data());
	    for (size_t i = 0; i < got.size(); i++) {
		if (got[i] != b->want[4 * at + i]) {
		    const uint32_t *v = &b->sums[3 * (at + i / 4)];
		    return ::testing::AssertionFailure() << what << (split ? " (two rows)" : "")
			    << (words ? " (words)" : "") << ", area " << area << ", kernels "
			    << Pixgrid_KernelSetName()
			    << ": sums " << v[0] << " " << v[1] << " " << v[2] << ", byte "
			    << i % 4 << " is " << (int) got[i] << ", not "
			    << (int) b->want[4 * at + i];
		}
	    }
	}
    }
    b->sums.clear();
    b->want.clear();
    return ::testing::AssertionSuccess();
}

TEST(TapFinishKernel, WeightedColourAtEveryBoundaryOfAreasUpTo128)
{
    const uint32_t step = FinishTestIsExhaustive() ? 1 : 61;
    TapBatch b;
    for (uint32_t A = 1; A <= 255 * PIXGRID_AREA_TAP_AREA; A += step) {
	for (uint32_t k = 1; k <= 255; k++) {
	    /* (2 S + A) / (2 A) reaches k at S = A * (2k - 1) / 2. */
	    const uint64_t at = ((uint64_t) A * (2 * k - 1) + 1) / 2;
	    for (const uint64_t S : {at - 1, at}) {
		if (S <= 255ull * A) {
		    AddTapPixel(&b, PIXGRID_AREA_TAP_AREA, true, (uint32_t) S, 0, A);
		}
	    }
	}
	if (b.want.size() >= 4 * 4096) {
	    ASSERT_TRUE(TapFinishAgrees(&b, PIXGRID_AREA_TAP_AREA, 1, "weighted"));
	}
    }
    ASSERT_TRUE(TapFinishAgrees(&b, PIXGRID_AREA_TAP_AREA, 1, "weighted"));
}

TEST(TapFinishKernel, StraightColourAndAlphaAtEverySumOfAreasUpTo128)
{
    const int step = FinishTestIsExhaustive() ? 1 : 7;
    TapBatch b;
    for (int area = 1; area <= PIXGRID_AREA_TAP_AREA; area += area < 120 ? step : 1) {
	const uint32_t most = 255 * (uint32_t) area;
	for (uint32_t sum = 0; sum <= most; sum++) {
	    AddTapPixel(&b, (uint64_t) area, false, 0, sum, sum);
	}
	ASSERT_TRUE(TapFinishAgrees(&b, area, 0, "straight"));
	/* Weighted: colour 0 wherever alpha is not 0, else the straight. */
	for (uint32_t sum = 0; sum <= most; sum++) {
	    AddTapPixel(&b, (uint64_t) area, true, 0, most - sum, sum);
	}
	ASSERT_TRUE(TapFinishAgrees(&b, area, 1, "weighted, colour 0"));
    }
}

/*
 * Where every alpha sum is small enough for the call's area, the kernel
 * may skip its test of each group's alpha sums: the areas at and past
 * that bound (255 * 32 = 8160 is below the 8191 of the AVX2 kernel's
 * simpler quotient, 255 * 33 = 8415 is not), at every boundary.
 */

TEST(TapFinishKernel, WeightedColourAtEveryBoundaryOfTheLargestSmallAreas)
{
    const uint32_t step = FinishTestIsExhaustive() ? 1 : 61;
    for (const int area : {32, 33}) {
	TapBatch b;
	for (uint32_t A = 1; A <= 255 * (uint32_t) area; A += step) {
	    for (uint32_t k = 1; k <= 255; k++) {
		const uint64_t at = ((uint64_t) A * (2 * k - 1) + 1) / 2;
		for (const uint64_t S : {at - 1, at}) {
		    if (S <= 255ull * A) {
			AddTapPixel(&b, (uint64_t) area, true, (uint32_t) S, 0, A);
		    }
		}
	    }
	    if (b.want.size() >= 4 * 4096) {
		ASSERT_TRUE(TapFinishAgrees(&b, area, 1, "weighted"));
	    }
	}
	ASSERT_TRUE(TapFinishAgrees(&b, area, 1, "weighted"));
    }
}

/*
 * Groups of eight columns of opaque pixels only (the kind
 * PIXGRID_TAP_OPAQUE) may be finished from their plain sums alone: every
 * plain sum of a target pixel of each area, with alpha sum 255 * area and
 * premultiplied sum 255 times the plain one, against the rule's weighted
 * formula; from one row, from two opaque halves, and from an opaque half
 * beside one that is not (whose pixels then take the weighted quotient).
 */

TEST(TapFinishKernel, OpaqueGroupsGiveTheWeightedColour)
{
    unsigned char table[256];
    for (int v = 0; v < 256; v++) {
	table[v] = (unsigned char) v;
    }
    /* The whole sums; two opaque halves; an opaque half, the other not. */
    std::vector<PixgridAreaTapRow> rows(5);
    const bool opaque[5] = {true, true, true, true, false};
    const int pairs[4][2] = {{0, -1}, {1, 2}, {3, 4}, {4, 3}};
    for (const int area : {1, 2, 9, 32, 33, 100, 127, 128}) {
	const uint32_t most = 255 * (uint32_t) area;
	for (uint32_t at = 0; at <= most; at += PIXGRID_AREA_TAP_COLUMNS) {
	    const int m = (int) std::min<uint32_t>(most + 1 - at, PIXGRID_AREA_TAP_COLUMNS);
	    std::vector<unsigned char> want;
	    for (int j = 0; j < PIXGRID_AREA_TAP_COLUMNS; j++) {
		const uint32_t plain = at + (uint32_t) std::min(j, m - 1);
		/* Rows 1 and 3 hold the first half, 2 and 4 the rest. */
		const uint32_t first[2] = {plain / 2, most / 2};
		for (int r = 0; r < 5; r++) {
		    const uint32_t p = r == 0 ? plain : r % 2 == 1 ? first[0] : plain - first[0];
		    const uint32_t a = r == 0 ? most : r % 2 == 1 ? first[1] : most - first[1];
		    rows[r].planes[PIXGRID_TAP_ALPHA][j] = (float) a;
		    rows[r].words[Pixgrid_AreaTapWord(j, 3)] = (uint16_t) a;
		    for (int c = 0; c < 3; c++) {
			rows[r].planes[PIXGRID_TAP_PLAIN + c][j] = (float) p;
			rows[r].planes[PIXGRID_TAP_PRE + c][j] = (float) (255 * p);
			rows[r].words[Pixgrid_AreaTapWord(j, c)] = (uint16_t) p;
		    }
		}
		if (j < m) {
		    const unsigned char colour = (unsigned char) ((2 * 255 * (uint64_t) plain + most)
			    / (2 * (uint64_t) most));
		    want.insert(want.end(), {colour, colour, colour, 255});
		}
	    }
	    for (int r = 0; r < 5; r++) {
		rows[r].hasPlain = 0;
		memset(rows[r].kinds, opaque[r] ? PIXGRID_TAP_OPAQUE : 0, sizeof(rows[r].kinds));
	    }
	    /* With words, an opaque row may hold them alone: an opaque half
	     * beside one that is not is then a seam of the two forms. A row
	     * said opaque as a whole is finished from its words. */
	    for (const int words : {0, 1})
	    for (const int whole : {0, 1})
	    for (const auto &pair : pairs) {
		if (whole && !words) {
		    continue;
		}
		for (int r = 0; r < 5; r++) {
		    rows[r].hasWords = words;
		    rows[r].opaque = whole && opaque[r];
		}
		PixgridAreaTapFinish f;
		f.row0 = &rows[pair[0]];
		f.row1 = pair[1] < 0 ? nullptr : &rows[pair[1]];
		f.w0 = 1.0f;
		f.w1 = pair[1] < 0 ? 0.0f : 1.0f;
		f.n = m;
		f.area = area;
		f.weighted = 1;
		f.alphaTable = table;
		f.alphaIdentity = 1;
		std::vector<unsigned char> got(4 * (size_t) m);
		Pixgrid_Kernels()->areaTapFinish(&f, got.data());
		ASSERT_EQ(got, want) << (words ? "words, " : "") << (whole ? "whole rows, " : "")
			<< "area " << area
			<< ", sums from " << at << ", rows "
			<< pair[0] << " and " << pair[1] << ", kernels "
			<< Pixgrid_KernelSetName();
	    }
	}
    }
}

/*
 * The two-tap path divides 16-bit sums by the area with a multiply-high
 * and a shift: for every area and every numerator below 2^15, the
 * quotient.
 */

TEST(TapFinishKernel, TheWordDivisorIsExactBelowTwoToTheFifteen)
{
    for (uint32_t d = 1; d <= PIXGRID_AREA_TAP_AREA; d++) {
	const PixgridWordDivisor divisor = Pixgrid_WordDivisor(d);
	for (uint32_t x = 0; x < 1u << 15; x++) {
	    const uint32_t high = divisor.shiftOnly ? x : (x * divisor.magic) >> 16;
	    ASSERT_EQ(high >> divisor.shift, x / d) << "x " << x << ", d " << d;
	}
    }
}

/*
 * The rule's bytes for n target columns of a two-tap axis from column x0
 * on, from nRows source rows of y weights wy: the sums of the taps' pixels
 * times their weights, finished by the rule's integer formulas.
 */

std::vector<unsigned char>
TwoTapRule(const PixgridAreaAxis &x, int x0, int n, const unsigned char *const rows[2],
	const uint64_t wy[2], int nRows, uint64_t area, int weighted, const unsigned char *table)
{
    std::vector<unsigned char> want;
    for (int j = 0; j < n; j++) {
	const PixgridAreaSpan span = Pixgrid_AreaSpanOf(&x, x0 + j);
	uint64_t a = 0, pre[3] = {0, 0, 0}, plain[3] = {0, 0, 0};
	for (int r = 0; r < nRows; r++)
	for (int i = 0; i < span.n; i++) {
	    const uint64_t k = wy[r] * (i == 0 ? span.first : span.last);
	    const unsigned char *p = rows[r] + 4 * (size_t) (span.lo + i);
	    a += k * p[3];
	    for (int c = 0; c < 3; c++) {
		pre[c] += k * p[3] * p[c];
		plain[c] += k * p[c];
	    }
	}
	for (int c = 0; c < 3; c++) {
	    want.push_back((unsigned char) (weighted && a > 0 ? (2 * pre[c] + a) / (2 * a)
		    : (2 * plain[c] + area) / (2 * area)));
	}
	want.push_back(table[(2 * a + area) / (2 * area)]);
    }
    return want;
}

/*
 * The two-tap path's target rows made straight from their two source
 * rows, against the rule's integer formulas on the same pixels: shrinks
 * and enlargements along x whose axis areas (1 to 64) with every pair of
 * row weights of a few y lengths give areas up to 128, past the 32 that
 * one reciprocal serves; the first strip and the last, ending 1 to 15 columns past a
 * step and at the source row's end; pixels random, transparent (alpha
 * sums of 0, of any colour), opaque and transparent in runs (whole steps
 * and parts of them) and opaque throughout; both blends, the alpha table
 * at 1 and at 0.7.
 */

TEST(TapDirectKernel, RowsFromTwoSourceRowsGiveTheRule)
{
    const PixgridKernels *kernels = Pixgrid_Kernels();
    if (kernels->areaTapDirectRow == NULL) {
	GTEST_SKIP() << "no such kernel in the " << Pixgrid_KernelSetName() << " set";
    }
    const int widths[][2] = {{1920, 1280}, {45, 40}, {300, 200}, {17, 16},
	    {33, 32}, {13, 12}, {8, 13}, {100, 100}, {700, 1000}, {1000, 999}, {64, 63}};
    enum { RANDOM, CLEAR, RUNS, OPAQUE };
    unsigned char tables[2][256];
    Pixgrid_AreaAlphaTable(1.0, 8, tables[0]);
    Pixgrid_AreaAlphaTable(0.7, 8, tables[1]);
    std::mt19937 rng(41);
    for (const auto &width : widths) {
	const PixgridAreaAxis x = Pixgrid_AreaAxisOf(width[0], width[1]);
	ASSERT_LE(x.targetLength, x.sourceLength + 1);
	const int tx = (int) x.targetLength;
	const int lastStrip = (width[1] - 1) / PIXGRID_AREA_TAP_COLUMNS * PIXGRID_AREA_TAP_COLUMNS;
	for (const int x0 : {0, lastStrip}) {
	    const int n = std::min(width[1] - x0, (int) PIXGRID_AREA_TAP_COLUMNS);
	    PixgridAreaTaps taps;
	    Pixgrid_AreaTapsOf(&x, x0, n, &taps);
	    std::vector<int> heights;	/* y target lengths, the largest too */
	    for (int ty = 2; ty * tx <= PIXGRID_AREA_TAP_AREA && ty <= 5; ty++) {
		heights.push_back(ty);
	    }
	    if (PIXGRID_AREA_TAP_AREA / tx > 5) {
		heights.push_back(PIXGRID_AREA_TAP_AREA / tx);
	    }
	    for (const int ty : heights)
	    for (int w0 = 1; w0 < ty; w0++)
	    for (const int kind : {RANDOM, CLEAR, RUNS, OPAQUE}) {
		std::vector<unsigned char> rows[2];
		for (std::vector<unsigned char> &row : rows) {
		    row.resize(4 * (size_t) width[0]);
		    for (size_t i = 0; i < row.size(); i++) {
			const uint32_t r = (uint32_t) rng();
			row[i] = (unsigned char) r;
			if (i % 4 == 3) {
			    const size_t run = i / 4 / 23 % 3;
			    const bool opaque = kind == OPAQUE || (kind == RUNS && run == 0);
			    const bool clear = (kind == CLEAR && (r >> 8) % 2 == 0)
				    || (kind == RUNS && run == 1);
			    row[i] = opaque ? 255 : clear ? 0 : row[i];
			}
		    }
		}
		const uint64_t wy[2] = {(uint64_t) w0, (uint64_t) (ty - w0)};
		const uint64_t area = (uint64_t) tx * ty;
		for (const int weighted : {0, 1})
		for (const int t : {0, 1}) {
		    const unsigned char *sources[2] = {rows[0].data(), rows[1].data()};
		    const std::vector<unsigned char> want = TwoTapRule(x, x0, n, sources, wy, 2,
			    area, weighted, tables[t]);
		    PixgridAreaTapFinish f;
		    f.row0 = f.row1 = nullptr;
		    f.w0 = (float) wy[0];
		    f.w1 = (float) wy[1];
		    f.n = n;
		    f.area = (int) area;
		    f.weighted = weighted;
		    f.alphaTable = tables[t];
		    f.alphaIdentity = t == 0;
		    std::vector<unsigned char> got(4 * (size_t) n + 4, 0xA5);
		    kernels->areaTapDirectRow(rows[0].data(), rows[1].data(), width[0], &taps, &f,
			    got.data());
		    ASSERT_EQ(got[4 * (size_t) n], 0xA5) << "written past the row";
		    got.resize(4 * (size_t) n);
		    ASSERT_EQ(got, want) << width[0] << " -> " << width[1] << " from column "
			    << x0 << ", row weights " << wy[0] << " and " << wy[1] << ", kind "
			    << kind << (weighted ? ", weighted" : ", straight")
			    << (t ? ", alpha 0.7" : "") << ", kernels "
			    << Pixgrid_KernelSetName();
		}
	    }
	}
    }
}

/*
 * The two-tap path's wide rows, as the path uses them: source rows
 * reduced by the kernel set's areaTapWideRow, and target rows finished by
 * its areaTapWideFinish from one of them or two, against the rule's
 * integer formulas on the same pixels. Axes from 3 -> 4 to the largest x
 * target length (33025, whose white pixels' row sums reach 2^31 - 33023),
 * enlarging and shrinking; y weights of small areas and of the largest
 * below 2^30; the first strip and the last; rows of random pixels,
 * transparent ones of any colour, runs of opaque and transparent pixels
 * wider than a group of sixteen columns, opaque and white ones, each
 * beside each; both blends, the alpha table at 1 and at 0.7.
 */

TEST(TapWideKernels, RowsAndTargetRowsGiveTheRule)
{
    const PixgridKernels *kernels = Pixgrid_Kernels();
    const int widths[][2] = {{3, 4}, {2000, 2300}, {1001, 1601}, {129, 128}, {800, 1840},
	    {33025, 33026}};
    enum { RANDOM, CLEAR, RUNS, OPAQUE, WHITE, KINDS };
    unsigned char tables[2][256];
    Pixgrid_AreaAlphaTable(1.0, 8, tables[0]);
    Pixgrid_AreaAlphaTable(0.7, 8, tables[1]);
    std::mt19937 rng(43);
    for (const auto &width : widths) {
	const PixgridAreaAxis x = Pixgrid_AreaAxisOf(width[0], width[1]);
	ASSERT_LE(x.targetLength, x.sourceLength + 1);
	const uint64_t tx = x.targetLength;
	std::vector<unsigned char> rows[KINDS];
	for (int kind = 0; kind < KINDS; kind++) {
	    rows[kind].resize(4 * (size_t) width[0]);
	    for (size_t i = 0; i < rows[kind].size(); i++) {
		const uint32_t r = (uint32_t) rng();
		unsigned char v = (unsigned char) r;
		if (i % 4 == 3) {
		    const size_t run = i / 4 / 40 % 3;
		    const bool opaque = kind == OPAQUE || (kind == RUNS && run == 0);
		    const bool clear = (kind == CLEAR && (r >> 8) % 2 == 0)
			    || (kind == RUNS && run == 1);
		    v = opaque ? 255 : clear ? 0 : v;
		}
		rows[kind][i] = kind == WHITE ? 255 : v;
	    }
	}
	/* Row weights: one row alone (0), small areas, and the largest. */
	const uint64_t largest = ((1ull << 30) - 1) / tx;
	const uint64_t pairs[][2] = {{1, 0}, {1, 1}, {1, 16}, {8, 9}, {1, largest - 1},
		{largest / 2, largest - largest / 2}};
	const int lastStrip = (width[1] - 1) / PIXGRID_AREA_TAP_COLUMNS * PIXGRID_AREA_TAP_COLUMNS;
	for (const int x0 : {0, lastStrip}) {
	    const int n = std::min(width[1] - x0, (int) PIXGRID_AREA_TAP_COLUMNS);
	    PixgridAreaTaps taps;
	    Pixgrid_AreaTapsOf(&x, x0, n, &taps);
	    for (const int weighted : {0, 1})
	    for (int k0 = 0; k0 < KINDS; k0++) {
		PixgridAreaTapWideRow reduced[2];
		kernels->areaTapWideRow(rows[k0].data(), width[0], &taps, weighted, &reduced[0]);
		for (int k1 = 0; k1 < KINDS; k1++) {
		    kernels->areaTapWideRow(rows[k1].data(), width[0], &taps, weighted,
			    &reduced[1]);
		    for (const auto &pair : pairs)
		    for (const int t : {0, 1}) {
			const bool two = pair[1] != 0;
			if (!two && k1 != 0) {
			    continue;
			}
			const uint64_t wy[2] = {pair[0], pair[1]};
			const uint64_t area = tx * (two ? wy[0] + wy[1] : 1);
			const unsigned char *sources[2] = {rows[k0].data(), rows[k1].data()};
			const std::vector<unsigned char> want = TwoTapRule(x, x0, n, sources, wy,
				two ? 2 : 1, area, weighted, tables[t]);
			PixgridAreaTapWideFinish f;
			f.row0 = &reduced[0];
			f.row1 = two ? &reduced[1] : nullptr;
			f.w0 = (uint32_t) wy[0];
			f.w1 = (uint32_t) wy[1];
			f.n = n;
			f.area = (uint32_t) area;
			f.weighted = weighted;
			f.alphaTable = tables[t];
			f.alphaIdentity = t == 0;
			std::vector<unsigned char> got(4 * (size_t) n + 4, 0xA5);
			kernels->areaTapWideFinish(&f, got.data());
			ASSERT_EQ(got[4 * (size_t) n], 0xA5) << "written past the row";
			got.resize(4 * (size_t) n);
			ASSERT_EQ(got, want) << width[0] << " -> " << width[1] << " from column "
				<< x0 << ", row weights " << wy[0] << " and " << wy[1]
				<< ", kinds " << k0 << " and " << k1
				<< (weighted ? ", weighted" : ", straight")
				<< (t ? ", alpha 0.7" : "") << ", kernels "
				<< Pixgrid_KernelSetName();
		    }
		}
	    }
	}
    }
}

/*
 * The columns path divides 32-bit sums by the area with a 64-bit product
 * and a shift where the divisor says it is exact. Below each multiple of
 * d lies the largest error of its run of quotients, so those numerators
 * and the largest prove it for every numerator up to xMax: for every
 * area to 3000, and a spread of larger ones, primes and powers of two
 * among them, up to the largest with 255 D + D / 2 < 2^32. Below 2^23 it
 * must also say exact (e < d, so xMax e < 2^shift), or the path would
 * not serve those areas.
 */

TEST(PlainKernels, TheLongDivisorIsExactWhereItSaysSo)
{
    std::vector<uint64_t> areas;
    for (uint64_t d = 2; d <= 3000; d++) {
	areas.push_back(d);
    }
    for (uint64_t d = 3001; d < 16810048; d = d * 9 / 7 + 1) {
	areas.push_back(d);
    }
    for (const uint64_t d : {1000000ull, 1048576ull, 1048577ull, 4194304ull, 8388607ull,
	     8388609ull, 16777213ull, 16777216ull, 16810047ull}) {
	areas.push_back(d);
    }
    for (const uint64_t d : areas) {
	const uint64_t xMax = 255 * d + d / 2;
	ASSERT_LE(xMax, 0xFFFFFFFFull);
	PixgridLongDivisor divisor;
	const bool exact = Pixgrid_LongDivisorOf(d, xMax, &divisor);
	if (d < (1u << 23)) {
	    ASSERT_TRUE(exact) << "d " << d;
	}
	if (!exact) {
	    continue;
	}
	ASSERT_GE(divisor.shift, 32) << "d " << d;
	const auto quotient = [&](uint64_t x) { return (x * divisor.magic) >> divisor.shift; };
	for (uint64_t k = 1; k * d <= xMax; k++) {
	    ASSERT_EQ(quotient(k * d - 1), k - 1) << "d " << d;
	    ASSERT_EQ(quotient(k * d), k) << "d " << d;
	}
	ASSERT_EQ(quotient(xMax), xMax / d) << "d " << d;
    }
}

/*
 * The halving kernel against the rule's integer formulas on 2 x 2 blocks
 * made for them: for every alpha sum A of four pixels, premultiplied sums
 * S on both sides of each boundary k - 1/2 of S / A (where the quotient
 * of (2 S + A) / (2 A) turns from k - 1 to k, an integer at S = A (2k -
 * 1) / 2), straight colour and alpha at every sum, fully transparent
 * blocks among the others of a group of eight (their colour the straight
 * one), and an alpha table; rows of a length that leaves a tail past the
 * groups of eight.
 */

struct HalveBatch {
    std::vector<unsigned char> top, bottom;	/* The two source rows. */
};

/* Adds a block of four pixels, p0 p1 above p2 p3. */

void
AddHalveBlock(HalveBatch *b, const unsigned char pixels[4][4])
{
    b->top.insert(b->top.end(), pixels[0], pixels[0] + 4);
    b->top.insert(b->top.end(), pixels[1], pixels[1] + 4);
    b->bottom.insert(b->bottom.end(), pixels[2], pixels[2] + 4);
    b->bottom.insert(b->bottom.end(), pixels[3], pixels[3] + 4);
}

/*
 * A block of alphas a[] whose premultiplied sum of one colour is near S:
 * the colours chosen greedily, the last one rounded down or up, so that
 * the sum is at most S (up false) or at least S, within a[3].
 */

void
AddHalveBlockNear(HalveBatch *b, const uint32_t a[4], uint64_t S, bool up, uint32_t other)
{
    unsigned char pixels[4][4];
    uint64_t rest = S;
    for (int i = 0; i < 4; i++) {
	uint64_t c = a[i] == 0 ? 0 : rest / a[i];
	if (i == 3 && up && a[i] != 0 && c * a[i] < rest) {
	    c++;
	}
	c = std::min<uint64_t>(c, 255);
	rest -= std::min<uint64_t>(rest, c * a[i]);
	pixels[i][0] = (unsigned char) c;
	pixels[i][1] = (unsigned char) (other * (i + 1));
	pixels[i][2] = (unsigned char) (255 - c);
	pixels[i][3] = (unsigned char) a[i];
    }
    AddHalveBlock(b, pixels);
}

::testing::AssertionResult
HalveAgrees(HalveBatch *b, int weighted, const unsigned char *table, int identity)
{
    const int n = (int) (b->top.size() / 8);
    /* Both rows in one block, the second a pitch after the first. */
    std::vector<unsigned char> rows(b->top);
    rows.insert(rows.end(), b->bottom.begin(), b->bottom.end());
    const long pitch = (long) b->top.size();
    std::vector<unsigned char> got(4 * (size_t) n);
    Pixgrid_Kernels()->areaHalveRow(rows.data(), pitch, n, weighted, table, identity,
	    NULL, got.data());
    for (int j = 0; j < n; j++) {
	const unsigned char *p[4] = {&b->top[8 * j], &b->top[8 * j + 4], &b->bottom[8 * j],
		&b->bottom[8 * j + 4]};
	uint32_t A = 0, S[3] = {0, 0, 0}, plain[3] = {0, 0, 0};
	for (int i = 0; i < 4; i++) {
	    A += p[i][3];
	    for (int c = 0; c < 3; c++) {
		S[c] += (uint32_t) p[i][3] * p[i][c];
		plain[c] += p[i][c];
	    }
	}
	unsigned char want[4];
	for (int c = 0; c < 3; c++) {
	    want[c] = (unsigned char) (weighted && A > 0 ? (2 * S[c] + A) / (2 * A)
		    : (2 * plain[c] + 4) / 8);
	}
	want[3] = table[(2 * A + 4) / 8];
	for (int c = 0; c < 4; c++) {
	    if (got[4 * j + c] != want[c]) {
		return ::testing::AssertionFailure() << (weighted ? "weighted" : "straight")
			<< ", kernels " << Pixgrid_KernelSetName() << ": block " << j
			<< " of " << n << ", alpha sum " << A << ", sums " << S[0] << " " << S[1]
			<< " " << S[2] << " / " << plain[0] << " " << plain[1] << " "
			<< plain[2] << " give " << (int) got[4 * j + c] << " in channel " << c
			<< ", the rule " << (int) want[c];
	    }
	}
    }
    b->top.clear();
    b->bottom.clear();
    return ::testing::AssertionSuccess();
}

TEST(HalveKernel, WeightedColourAtEveryBoundaryOfEveryAlphaSum)
{
    unsigned char identity[256];
    for (int v = 0; v < 256; v++) {
	identity[v] = (unsigned char) v;
    }
    const uint32_t step = FinishTestIsExhaustive() ? 1 : 13;
    HalveBatch b;
    for (uint32_t A = 1; A <= 1020; A += A < 1000 ? step : 1) {
	/* Up to 766 the last alpha is 1, which reaches every sum exactly;
	 * past it the sums come within the last alpha of the boundary. */
	uint32_t a[4];
	uint32_t rest = A > 766 ? A - (A - 765) : A - 1;
	for (int i = 0; i < 3; i++) {
	    a[i] = std::min<uint32_t>(rest, 255);
	    rest -= a[i];
	}
	a[3] = A > 766 ? A - 765 : 1;
	for (uint32_t k = 1; k <= 255; k++) {
	    const uint64_t at = ((uint64_t) A * (2 * k - 1) + 1) / 2;
	    for (const uint64_t S : {at - 1, at}) {
		if (S <= 255ull * A) {
		    AddHalveBlockNear(&b, a, S, false, k);
		    AddHalveBlockNear(&b, a, S, true, k);
		}
	    }
	}
	/* About 1020 blocks a row: groups of eight and a tail. */
	ASSERT_TRUE(HalveAgrees(&b, 1, identity, 1)) << "alpha sum " << A;
    }
}

TEST(HalveKernel, StraightColourAlphaAndTransparentBlocksAtEverySum)
{
    unsigned char identity[256], faded[256];
    for (int v = 0; v < 256; v++) {
	identity[v] = (unsigned char) v;
	faded[v] = (unsigned char) (v * 7 / 10);
    }
    std::mt19937 rng(5);
    for (const int weighted : {0, 1}) {
	for (const int useIdentity : {1, 0}) {
	    HalveBatch b;
	    for (uint32_t sum = 0; sum <= 1020; sum++) {
		/* The channels' four bytes adding to sum, alpha to 1020 - sum
		 * (0 in every fifth block of some groups). */
		unsigned char pixels[4][4];
		for (int i = 0; i < 4; i++) {
		    const uint32_t part = std::min<uint32_t>(255, sum - std::min(sum, 255u * i));
		    const uint32_t alpha = std::min<uint32_t>(255,
			    (1020 - sum) - std::min(1020 - sum, 255u * i));
		    pixels[i][0] = (unsigned char) part;
		    pixels[i][1] = (unsigned char) (255 - part);
		    pixels[i][2] = (unsigned char) rng();
		    pixels[i][3] = (unsigned char) (sum % 5 == 0 && sum % 3 != 0 ? 0 : alpha);
		}
		AddHalveBlock(&b, pixels);
	    }
	    ASSERT_TRUE(HalveAgrees(&b, weighted, useIdentity ? identity : faded, useIdentity));
	}
    }
}

/*
 * The plain form's kernels (four sums a column) of this build's set and
 * the portable ones, against sums and quotients computed here from the
 * rule's definition in 64-bit integers. Column sums: row counts on either
 * side of the 16-bit bounds of the vector kernels (128 rows between the
 * edges, 257 rows of one weight), weights on either side of 32767, widths
 * that leave a tail past the groups of eight columns; and whether every
 * alpha read was 255, with one alpha of 254 in each row and column in
 * turn, read or just outside what is read. Target rows: areas on either
 * side of the largest whose sums the vector kernel adds in 32 bits
 * (255 D < 2^32) and in single precision, spans of one, two, four and
 * hundreds of columns, those of at most three as triples too, and
 * column sums that put the quotient just below and at each boundary.
 */

using PlainSumColumnsFn = decltype(&Pixgrid_AreaPlainSumColumnsPortable);
using PlainSpanFinishFn = decltype(&Pixgrid_AreaPlainSpanFinishPortable);

struct PlainColumnCase {
    int nRows;
    uint32_t wFirst, wWhole, wLast;
};

/*
 * The repeat kernel at every factor below 8 (whose steps come round in
 * rounds), at and past 8 (one or two sources a step) and far past it, from
 * every phase, at every length to a few rounds past the widest: each
 * target pixel its source pixel, from sources that end at the last one
 * repeated, so that a read past them shows under the sanitizers.
 */

TEST(RepeatKernel, EveryFactorPhaseAndLengthRepeatsItsSourcePixel)
{
    for (const int kx : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 300}) {
	for (int phase = 0; phase < kx; phase += kx > 20 ? 37 : 1) {
	    for (int n = 1; n <= 200; n++) {
		const int nSources = (phase + n - 1) / kx + 1;
		std::vector<unsigned char> src(4 * (size_t) nSources);
		for (size_t i = 0; i < src.size(); i++) {
		    src[i] = (unsigned char) (i * 7 + i / 4 + 1);
		}
		std::vector<unsigned char> got(4 * (size_t) n);
		Pixgrid_Kernels()->areaRepeatRow(src.data(), phase, n, kx, got.data());
		for (int j = 0; j < n; j++) {
		    const int from = (phase + j) / kx;
		    ASSERT_EQ(0, memcmp(&got[4 * (size_t) j], &src[4 * (size_t) from], 4))
			    << "kernels " << Pixgrid_KernelSetName() << ", factor " << kx
			    << ", phase " << phase << ", " << n << " pixels: pixel " << j
			    << " is not source pixel " << from;
		}
	    }
	}
    }
}

/* Every alpha byte of RGBA pixels set to a. */

void
SetAlphas(std::vector<unsigned char> *pixels, unsigned char a)
{
    for (size_t i = 3; i < pixels->size(); i += 4) {
	(*pixels)[i] = a;
    }
}

/*
 * Sources of one alpha with one pixel's planted: opaque with 254, clear
 * with 1 or 128 (the lowest and highest bits), and the bit the kernels
 * tell where the planted alpha is not read.
 */

struct AlphaCase {
    unsigned char background;
    std::vector<int> planted;
    int bit;
};

const AlphaCase ALPHA_CASES[] = {{255, {254}, PIXGRID_ALPHAS_OPAQUE},
	{0, {1, 128}, PIXGRID_ALPHAS_CLEAR}};

TEST(PlainKernels, ColumnSumsAreTheWeightedSumsAndTellOpacity)
{
    const PlainColumnCase cases[] = {{1, 9, 9, 9}, {1, 65535, 65535, 65535}, {2, 3, 7, 5},
	    {3, 1, 2, 1}, {4, 1332, 1333, 2}, {5, 5, 5, 5}, {10, 1, 1, 1},
	    {130, 3, 17, 11}, {131, 3, 17, 11}, {257, 1, 1, 1}, {258, 1, 1, 1},
	    {4, 32767, 32767, 32767}, {4, 32768, 32767, 1}, {3, 1, 32768, 1},
	    {3, 1, 1, 32768},
	    /* Words: weights adding up to 128 (the edges' at the most a
	     * signed byte holds), and the most rows between. */
	    {2, 127, 1, 1}, {2, 1, 1, 127}, {3, 60, 17, 51}, {128, 1, 1, 1}, {44, 2, 3, 2}};
    const PlainSumColumnsFn sets[] = {Pixgrid_Kernels()->areaPlainSumColumns,
	    Pixgrid_AreaPlainSumColumnsPortable};
    std::mt19937 rng(23);
    for (const PlainColumnCase &c : cases) {
	for (const int m : {1, 7, 8, 9, 24, 37}) {
	    /* Two columns and a row more than are read, all opaque. */
	    const int width = m + 2, height = c.nRows + 1;
	    std::vector<unsigned char> src(4 * (size_t) width * height);
	    for (size_t i = 0; i < src.size(); i++) {
		src[i] = i % 4 == 3 ? 255 : (unsigned char) rng();
	    }
	    const long pitch = 4 * width;
	    std::vector<uint32_t> want(4 * (size_t) m, 0);
	    for (int k = 0; k < c.nRows; k++) {
		const uint32_t w = k == 0 ? c.wFirst : k == c.nRows - 1 ? c.wLast : c.wWhole;
		for (int i = 0; i < 4 * m; i++) {
		    want[i] += w * src[k * pitch + i];
		}
	    }
	    /* The words form where the weights add up to 128 at most. */
	    const uint64_t weights = c.nRows == 1 ? c.wFirst
		    : c.wFirst + c.wLast + (uint64_t) (c.nRows - 2) * c.wWhole;
	    const auto words = Pixgrid_Kernels()->areaPlainSumWords;
	    if (words != NULL && c.nRows >= 2 && weights <= PIXGRID_AREA_WORD_LENGTH) {
		std::vector<uint16_t> got(4 * (size_t) m, 0xBEEF);
		ASSERT_EQ(words(src.data(), pitch, c.nRows, c.wFirst, c.wWhole, c.wLast, m,
			got.data()), PIXGRID_ALPHAS_OPAQUE) << c.nRows << " rows, " << m
			<< " columns, as words";
		ASSERT_EQ(std::vector<uint32_t>(got.begin(), got.end()), want)
			<< c.nRows << " rows, weights " << c.wFirst << " " << c.wWhole << " "
			<< c.wLast << ", " << m << " columns, as words";
		/* In planes, each lane's m words and nothing past them. */
		const auto wordPlanes = Pixgrid_Kernels()->areaPlainSumWordPlanes;
		const int stride = m + 5;
		std::vector<uint16_t> planes(4 * (size_t) stride, 0xBEEF);
		if (wordPlanes != NULL) {
		    ASSERT_EQ(wordPlanes(src.data(), pitch, c.nRows, c.wFirst, c.wWhole,
			    c.wLast, m, stride, planes.data()), PIXGRID_ALPHAS_OPAQUE);
		    for (int q = 0; q < 4; q++) {
			for (int i = 0; i < stride; i++) {
			    ASSERT_EQ(planes[(size_t) q * stride + i],
				    i < m ? want[4 * (size_t) i + q] : 0xBEEF)
				    << c.nRows << " rows, weights " << c.wFirst << " "
				    << c.wWhole << " " << c.wLast << ", " << m
				    << " columns, as word planes: lane " << q << " column " << i;
			}
		    }
		}
		const int y = c.nRows / 2;
		for (const AlphaCase &ac : ALPHA_CASES) {
		    SetAlphas(&src, ac.background);
		    for (const int x : {0, m - 1, m}) {
			for (const int v : ac.planted) {
			    unsigned char &a = src[y * pitch + 4 * x + 3];
			    a = (unsigned char) v;
			    const int bits = words(src.data(), pitch, c.nRows, c.wFirst,
				    c.wWhole, c.wLast, m, got.data());
			    const int planeBits = wordPlanes == NULL ? bits
				    : wordPlanes(src.data(), pitch, c.nRows, c.wFirst, c.wWhole,
					    c.wLast, m, stride, planes.data());
			    a = ac.background;
			    ASSERT_EQ(bits, x >= m ? ac.bit : 0) << c.nRows << " rows, " << m
				    << " columns, as words, alpha " << v << " at " << x << ", "
				    << y;
			    ASSERT_EQ(planeBits, bits) << c.nRows << " rows, " << m
				    << " columns, as word planes, alpha " << v << " at " << x;
			}
		    }
		}
		SetAlphas(&src, 255);
	    }
	    for (const PlainSumColumnsFn sum : sets) {
		std::vector<uint32_t> got(4 * (size_t) m, 0xDEADBEEF);
		ASSERT_EQ(sum(src.data(), pitch, c.nRows, c.wFirst, c.wWhole, c.wLast, m,
			got.data()), PIXGRID_ALPHAS_OPAQUE) << c.nRows << " rows, " << m
			<< " columns";
		ASSERT_EQ(got, want) << c.nRows << " rows, weights " << c.wFirst << " "
			<< c.wWhole << " " << c.wLast << ", " << m << " columns, kernels "
			<< (sum == sets[1] ? "portable" : Pixgrid_KernelSetName());
		/* One alpha other than the rest is seen where it is read, only
		 * there: in the edge rows, rows between and the row past them. */
		const int rows[] = {0, 1, c.nRows / 2, c.nRows - 2, c.nRows - 1, c.nRows};
		for (const AlphaCase &ac : ALPHA_CASES) {
		    SetAlphas(&src, ac.background);
		    for (const int y : rows) {
			for (int x = 0; x < width && y >= 0; x++) {
			    for (const int v : ac.planted) {
				unsigned char &a = src[y * pitch + 4 * x + 3];
				a = (unsigned char) v;
				const int bits = sum(src.data(), pitch, c.nRows, c.wFirst,
					c.wWhole, c.wLast, m, got.data());
				a = ac.background;
				ASSERT_EQ(bits, y >= c.nRows || x >= m ? ac.bit : 0)
					<< c.nRows << " rows, " << m << " columns, alpha " << v
					<< " at " << x << ", " << y;
			    }
			}
		    }
		}
		SetAlphas(&src, 255);
	    }
	}
    }
}

/* A target row of the plain form and the rule's bytes for it. */

struct PlainRowCase {
    int sourceWidth, width;		/* The x axis. */
    uint64_t ty;			/* The y axis's target length: D = tx * ty. */
};

/* How a row's spans reach the finish: alone, or also as triples or
 * quads. */

enum class SpanForm { SPANS, TRIPLES, QUADS, WORDS, WORD_PLANES };

/* A row's spans along x, and as triples or quads where the form takes
 * them. */

struct RowSpans {
    std::vector<PixgridAreaSpan> spans;
    std::vector<PixgridAreaTriple> triples;
    std::vector<PixgridAreaQuad> quads;
};

RowSpans
RowSpansOf(const PixgridAreaAxis &x, int width, SpanForm form)
{
    RowSpans row;
    row.spans.resize((size_t) width);
    row.triples.resize((size_t) width);
    row.quads.resize((size_t) width);
    for (int j = 0; j < width; j++) {
	row.spans[j] = Pixgrid_AreaSpanOf(&x, j);
	if (form == SpanForm::TRIPLES || form == SpanForm::WORDS
		|| form == SpanForm::WORD_PLANES) {
	    row.triples[j] = Pixgrid_AreaTripleOf(&row.spans[j], (uint32_t) x.sourceLength);
	} else if (form == SpanForm::QUADS) {
	    row.quads[j] = Pixgrid_AreaQuadOf(&row.spans[j], (uint32_t) x.sourceLength);
	}
    }
    return row;
}

::testing::AssertionResult
PlainRowAgrees(const PlainRowCase &c, std::mt19937 &rng, bool identity, SpanForm form)
{
    const PixgridAreaAxis x = Pixgrid_AreaAxisOf(c.sourceWidth, c.width);
    const uint64_t d = x.targetLength * c.ty;
    const uint32_t most = (uint32_t) (255 * c.ty);
    const RowSpans made = RowSpansOf(x, c.width, form);
    const std::vector<PixgridAreaSpan> &spans = made.spans;
    const std::vector<PixgridAreaTriple> &triples = made.triples;
    const std::vector<PixgridAreaQuad> &quads = made.quads;
    unsigned char table[256];
    for (int v = 0; v < 256; v++) {
	table[v] = (unsigned char) (identity ? v : 255 - v);
    }
    for (int round = 0; round < 24; round++) {
	/*
	 * Every column of a span alike, v, makes its sum v * tx and its
	 * quotient floor(v / ty + 1/2): at v = (2k - 1) ty / 2 it reaches k.
	 * Others random, and the extremes.
	 */
	/* Three columns past the row's, which the triples and quads read
	 * with weight 0: the largest sums there, which would show. */
	std::vector<uint32_t> sums(4 * (size_t) (c.sourceWidth + 3), most);
	const uint32_t k = 1 + (uint32_t) (rng() % 255);
	const uint32_t at = (uint32_t) (((2 * (uint64_t) k - 1) * c.ty + 1) / 2);
	for (int i = 0; i < c.sourceWidth; i++) {
	    for (int q = 0; q < 4; q++) {
		uint32_t v;
		switch (round % 4) {
		case 0:
		    v = at - (uint32_t) ((i + q) % 2);
		    break;
		case 1:
		    v = (uint32_t) (rng() % (most + 1));
		    break;
		case 2:
		    v = (i + q) % 3 == 0 ? most : 0;
		    break;
		default:
		    v = q == 3 ? most : at;
		    break;
		}
		sums[4 * i + q] = v;
	    }
	}
	std::vector<unsigned char> want(4 * (size_t) c.width);
	for (int j = 0; j < c.width; j++) {
	    const PixgridAreaSpan &span = spans[j];
	    for (int q = 0; q < 4; q++) {
		uint64_t s = 0;
		for (int i = 0; i < span.n; i++) {
		    s += Pixgrid_AreaWeight(&x, &span, i) * sums[4 * (span.lo + i) + q];
		}
		const uint64_t v = (2 * s + d) / (2 * d);
		want[4 * j + q] = q == 3 ? table[v] : (unsigned char) v;
	    }
	}
	PixgridAreaPlainRow row;
	row.sums = sums.data();
	row.spans = spans.data();
	row.n = c.width;
	row.triples = form == SpanForm::TRIPLES || form == SpanForm::WORDS
		|| form == SpanForm::WORD_PLANES ? triples.data() : NULL;
	row.quads = form == SpanForm::QUADS ? quads.data() : NULL;
	const std::vector<uint16_t> words(sums.begin(), sums.end());
	row.words = words.data();
	row.firstColumn = 0;
	row.whole = (uint32_t) x.sourceLength;
	row.area = (double) d;
	row.alphaTable = table;
	row.alphaIdentity = identity;
	/* The words in planes, with a window's room past the row's columns
	 * (of values never picked), and the triples in planes with sixteen
	 * copies of the last past them. */
	const int stride = c.sourceWidth + 3 + PIXGRID_AREA_WORD_PLANE_WINDOW;
	std::vector<uint16_t> planes(4 * (size_t) stride, 0xFFFF);
	for (int i = 0; i < c.sourceWidth + 3; i++) {
	    for (int q = 0; q < 4; q++) {
		planes[(size_t) q * stride + i] = words[4 * (size_t) i + q];
	    }
	}
	std::vector<uint32_t> planeWeights[3];
	std::vector<int32_t> planeFirsts;
	for (int j = 0; j < c.width + 16; j++) {
	    const PixgridAreaTriple &t = triples[j < c.width ? j : c.width - 1];
	    for (int i = 0; i < 3; i++) {
		planeWeights[i].push_back(t.w[i]);
	    }
	    planeFirsts.push_back(t.lo);
	}
	const PixgridAreaTriplePlanes spanPlanes = {{planeWeights[0].data(),
		planeWeights[1].data(), planeWeights[2].data()}, planeFirsts.data()};
	struct Finish {
	    const char *name;
	    std::function<void(unsigned char *)> run;
	};
	std::vector<Finish> sets = {
	    {Pixgrid_KernelSetName(), [&](unsigned char *o) {
		Pixgrid_Kernels()->areaPlainSpanFinish(&row, o);
	    }},
	    {"portable", [&](unsigned char *o) { Pixgrid_AreaPlainSpanFinishPortable(&row, o); }}};
	if (form == SpanForm::WORDS) {
	    sets = {{Pixgrid_KernelSetName(), [&](unsigned char *o) {
		Pixgrid_Kernels()->areaPlainWordFinish(&row, o);
	    }}};
	} else if (form == SpanForm::WORD_PLANES) {
	    sets = {{Pixgrid_KernelSetName(), [&](unsigned char *o) {
		PixgridAreaPlainRow planeRow = row;
		planeRow.words = planes.data();
		Pixgrid_Kernels()->areaPlainWordFinishPlanes(&planeRow, stride, &spanPlanes, o);
	    }}};
	}
	for (const Finish &finish : sets) {
	    std::vector<unsigned char> got(4 * (size_t) c.width, 0xA5);
	    finish.run(got.data());
	    for (size_t i = 0; i < got.size(); i++) {
		if (got[i] != want[i]) {
		    return ::testing::AssertionFailure() << c.sourceWidth << " -> " << c.width
			    << " columns, area " << d << ", kernels " << finish.name
			    << (form == SpanForm::TRIPLES ? " with triples"
				    : form == SpanForm::QUADS ? " with quads"
				    : form == SpanForm::WORDS ? " from words"
				    : form == SpanForm::WORD_PLANES ? " from word planes" : "")
			    << ", round " << round
			    << ": column " << i / 4 << " channel " << i % 4 << " gives " << (int) got[i] << ", the rule "
			    << (int) want[i];
		}
	    }
	}
    }
    return ::testing::AssertionSuccess();
}

TEST(PlainKernels, TargetRowsGiveTheRuleAtTheirBounds)
{
    /* 255 * 16843009 = 2^32 - 1: tx 4000 by ty 4210 and 4211 lie either
     * side; ty up to 65793 keeps a column sum below 2^24. */
    const PlainRowCase cases[] = {{4000, 1333, 4}, {4000, 1333, 4210}, {4000, 1333, 4211},
	    {4000, 1333, 65793}, {1000, 333, 3}, {700, 1, 24061}, {700, 1, 24062},
	    {700, 1, 65793}, {300, 301, 56143}, {300, 301, 56144}, {3, 7, 5}, {1, 1, 1},
	    {766, 2, 65793}, {40, 13, 1}, {32, 9, 65793},
	    /* Spans of at most three columns, as triples too: either side of
	     * the single-precision area (tx 40 by ty 51 and 52 about 2048)
	     * and of 255 D < 2^32 (tx 4000). */
	    {4000, 2300, 51}, {4000, 2300, 52}, {4000, 2001, 1}, {4000, 2001, 4210},
	    {4000, 2001, 4211}, {5, 3, 7}, {7, 6, 300},
	    /* Spans of three and four columns, as quads too: the single
	     * precision area (tx 1000 by ty 2 and 3), the divisor's bound
	     * 255 D + D / 2 < 2^32 (tx 4000 by ty 4202 and 4203), and
	     * widths that leave one to three columns past the steps of
	     * four. */
	    {1000, 333, 2}, {1000, 333, 1000}, {4000, 1333, 4202}, {4000, 1333, 4203},
	    {1000, 334, 7}, {1000, 335, 7}, {1000, 337, 7}, {10, 4, 3},
	    /* From words: ty up to 128, either side of the single precision
	     * area (tx 40 by ty 51 and 52), the x source length at 32767
	     * (tx 32768 and 65535 by ty 128, by the divisor), and rows that
	     * end one to three columns past the steps of four, and spans
	     * three columns apart (a shrink by 3, the farthest triples reach
	     * in a step of sixteen). */
	    {4000, 2301, 128}, {32768, 32767, 128}, {65535, 32767, 128}, {4000, 2302, 7},
	    {4000, 2303, 7}, {99, 33, 7}};
    std::mt19937 rng(29);
    for (const PlainRowCase &c : cases) {
	const PixgridAreaAxis x = Pixgrid_AreaAxisOf(c.sourceWidth, c.width);
	for (const bool identity : {true, false}) {
	    ASSERT_TRUE(PlainRowAgrees(c, rng, identity, SpanForm::SPANS));
	    if (Pixgrid_AreaSpansAreTriples(&x)) {
		ASSERT_TRUE(PlainRowAgrees(c, rng, identity, SpanForm::TRIPLES));
		if (Pixgrid_Kernels()->areaPlainWordFinish != NULL
			&& c.ty <= PIXGRID_AREA_WORD_LENGTH
			&& x.sourceLength <= PIXGRID_AREA_WORD_WEIGHT) {
		    ASSERT_TRUE(PlainRowAgrees(c, rng, identity, SpanForm::WORDS));
		    if (Pixgrid_Kernels()->areaPlainWordFinishPlanes != NULL) {
			ASSERT_TRUE(PlainRowAgrees(c, rng, identity, SpanForm::WORD_PLANES));
		    }
		}
	    } else if (Pixgrid_AreaSpansAreQuads(&x)) {
		ASSERT_TRUE(PlainRowAgrees(c, rng, identity, SpanForm::QUADS));
	    }
	}
    }
}

/*
 * Weighted pixels finished straight from premultiplied column sums and
 * triples or quads, against the rule on the same sums: the columns of a
 * span alike at the quotients' boundaries (a colour at k - 1/2 over an
 * even alpha sum, and one below it), random sums of consistent pixels
 * (S <= 255 A), the extremes, and a pixel of alpha sum 0 at each place
 * of a step, which the kernel must report while it still makes the
 * others.
 */

::testing::AssertionResult
PremultipliedFinishAgrees(const PlainRowCase &c, std::mt19937 &rng, bool identity,
	SpanForm form, bool planes = false)
{
    const PixgridKernels *kernels = Pixgrid_Kernels();
    const PixgridAreaAxis x = Pixgrid_AreaAxisOf(c.sourceWidth, c.width);
    const uint64_t d = x.targetLength * c.ty;
    const uint32_t mostA = (uint32_t) (255 * c.ty);
    const RowSpans made = RowSpansOf(x, c.width, form);
    const std::vector<PixgridAreaSpan> &spans = made.spans;
    const std::vector<PixgridAreaTriple> &triples = made.triples;
    const std::vector<PixgridAreaQuad> &quads = made.quads;
    unsigned char table[256];
    for (int v = 0; v < 256; v++) {
	table[v] = (unsigned char) (identity ? v : 255 - v);
    }
    const auto finish = [&](const std::vector<uint32_t> &sums, unsigned char *outPtr) {
	if (planes) {
	    /* Each lane in its plane, with the window's room past the row. */
	    const int stride = c.sourceWidth + 3 + PIXGRID_AREA_PLANE_WINDOW;
	    std::vector<uint32_t> p(4 * (size_t) stride, 0xFFFFFFFFu);
	    for (int i = 0; i < c.sourceWidth + 3; i++) {
		for (int q = 0; q < 4; q++) {
		    p[(size_t) (q * stride + i)] = sums[4 * (size_t) i + q];
		}
	    }
	    /* The spans' planes, with room for a step past the last. */
	    std::vector<uint32_t> w(3 * (size_t) (c.width + 16), 0xA5A5A5A5u);
	    std::vector<int32_t> lo((size_t) c.width + 16, -77777);
	    for (int j = 0; j < c.width; j++) {
		for (int i = 0; i < 3; i++) {
		    w[(size_t) (i * (c.width + 16) + j)] = triples[j].w[i];
		}
		lo[j] = triples[j].lo;
	    }
	    const PixgridAreaTriplePlanes spanPlanes = {{w.data(), w.data() + c.width + 16,
		    w.data() + 2 * (c.width + 16)}, lo.data()};
	    return kernels->areaTripleFinishPlanes(p.data(), stride, 0, &spanPlanes, c.width,
		    (uint32_t) d, table, identity, outPtr);
	}
	return form == SpanForm::TRIPLES
		? kernels->areaTripleFinishPremultiplied(sums.data(), 0, triples.data(),
			c.width, (uint32_t) d, table, identity, outPtr)
		: kernels->areaQuadFinishPremultiplied(sums.data(), 0, quads.data(), c.width,
			(uint32_t) d, table, identity, outPtr);
    };
    for (int round = 0; round < 40; round++) {
	/* Three columns past the row's, read with weight 0, at the most. */
	std::vector<uint32_t> sums(4 * (size_t) (c.sourceWidth + 3), 255 * mostA);
	const uint32_t k = 1 + (uint32_t) (rng() % 255);
	for (int i = 0; i < c.sourceWidth; i++) {
	    uint32_t a = 1 + (uint32_t) (rng() % mostA);
	    uint32_t colour[3];
	    for (int q = 0; q < 3; q++) {
		switch (round % 4) {
		case 0:
		    /* Alike over the row: a * (k - 1/2), or one less. */
		    a = 2 * (1 + (uint32_t) (round / 4 * 7919 % (mostA / 2 + (mostA < 2))));
		    a = std::min(a, mostA);
		    colour[q] = a * k - a / 2 - (uint32_t) (q == 1);
		    break;
		case 1:
		    colour[q] = (uint32_t) (rng() % (255 * (uint64_t) a + 1));
		    break;
		case 2:
		    a = round % 8 == 2 ? mostA : 1;
		    colour[q] = q == 0 ? 0 : 255 * a;
		    break;
		default:
		    colour[q] = 255 * a - (uint32_t) (rng() % 3) * (a / 2);
		    break;
		}
	    }
	    for (int q = 0; q < 3; q++) {
		sums[4 * i + q] = colour[q];
	    }
	    sums[4 * i + 3] = a;
	}
	/* A pixel whose columns are all transparent, wherever it lies, in
	 * the second half of the rounds. */
	const int zeroAt = round < 20 ? -1 : round < 36 ? std::min(round - 20, c.width - 1)
		: (int) (rng() % c.width);
	if (zeroAt >= 0) {
	    for (int i = 0; i < spans[zeroAt].n; i++) {
		for (int q = 0; q < 4; q++) {
		    sums[4 * (spans[zeroAt].lo + i) + q] = 0;
		}
	    }
	}
	std::vector<unsigned char> want(4 * (size_t) c.width);
	std::vector<bool> transparent((size_t) c.width);
	for (int j = 0; j < c.width; j++) {
	    const PixgridAreaSpan &span = spans[j];
	    uint64_t s[4] = {0, 0, 0, 0};
	    for (int i = 0; i < span.n; i++) {
		for (int q = 0; q < 4; q++) {
		    s[q] += Pixgrid_AreaWeight(&x, &span, i) * sums[4 * (span.lo + i) + q];
		}
	    }
	    transparent[j] = s[3] == 0;
	    for (int q = 0; q < 3 && s[3] > 0; q++) {
		want[4 * j + q] = (unsigned char) ((2 * s[q] + s[3]) / (2 * s[3]));
	    }
	    want[4 * j + 3] = table[(2 * s[3] + d) / (2 * d)];
	}
	std::vector<unsigned char> got(4 * (size_t) c.width, 0xA5);
	const int allAbove = finish(sums, got.data());
	const bool anyTransparent = std::find(transparent.begin(), transparent.end(), true)
		!= transparent.end();
	if (allAbove != !anyTransparent) {
	    return ::testing::AssertionFailure() << c.sourceWidth << " -> " << c.width
		    << ", area " << d << ", round " << round << ": says " << allAbove
		    << " where a pixel " << (anyTransparent ? "has" : "has no")
		    << " alpha sum 0";
	}
	for (size_t i = 0; i < got.size(); i++) {
	    if (!transparent[i / 4] && got[i] != want[i]) {
		return ::testing::AssertionFailure() << c.sourceWidth << " -> " << c.width
			<< " columns, area " << d << ", kernels " << Pixgrid_KernelSetName()
			<< (form == SpanForm::TRIPLES ? " with triples" : " with quads")
			<< (planes ? " in planes" : "")
			<< ", round " << round << ": column " << i / 4 << " channel " << i % 4
			<< " gives " << (int) got[i] << ", the rule " << (int) want[i];
	    }
	}
    }
    return ::testing::AssertionSuccess();
}

TEST(PremultipliedKernels, TripleAndQuadFinishesGiveTheRuleAtTheirBounds)
{
    const PixgridKernels *kernels = Pixgrid_Kernels();
    if (kernels->areaTripleFinishPremultiplied == NULL) {
	GTEST_SKIP() << "no such kernel in the " << Pixgrid_KernelSetName() << " set";
    }
    /*
     * Triples up to the largest area with 511 * 255 D < 2^31 (tx 40 by ty
     * 412, D = 16480); quads up to the largest with 255 D < 2^30 (tx 1000
     * by ty 4210, D = 4210000), where the sums pass 2^32, and column sums
     * up to 65025 * 33025 < 2^31 (ty 33025); widths that end one to fifteen
     * columns past a step of sixteen; and for the planes, sixteen spans
     * either side of their window's reach (4000 -> 2068 and 2069) and
     * shrinks by nearly 2, each step past it.
     */
    const PlainRowCase cases[] = {{4000, 2300, 1}, {4000, 2300, 412}, {4000, 2300, 97},
	    {4000, 2301, 4}, {4000, 2303, 1}, {4000, 2307, 2}, {5, 3, 7}, {7, 6, 300},
	    {10, 9, 1648}, {1, 1, 16480}, {3, 2, 5493}, {17, 9, 1}, {4000, 2315, 1},
	    {1000, 333, 1}, {1000, 333, 4210}, {1000, 333, 1000}, {1000, 334, 7},
	    {1000, 335, 4209}, {1000, 337, 7}, {1000, 347, 3}, {10, 4, 3}, {4, 1, 33025},
	    {7, 3, 601}, {4000, 2001, 3}, {59, 30, 2}, {4000, 2068, 4}, {4000, 2069, 4}};
    std::mt19937 rng(31);
    for (const PlainRowCase &c : cases) {
	const PixgridAreaAxis x = Pixgrid_AreaAxisOf(c.sourceWidth, c.width);
	const double area = (double) (x.targetLength * c.ty);
	for (const bool identity : {true, false}) {
	    if (Pixgrid_AreaSpansAreTriples(&x)) {
		ASSERT_LT(511.0 * 255.0 * area, 2147483648.0);
		ASSERT_TRUE(PremultipliedFinishAgrees(c, rng, identity, SpanForm::TRIPLES));
		if (kernels->areaTripleFinishPlanes != NULL) {
		    ASSERT_TRUE(PremultipliedFinishAgrees(c, rng, identity, SpanForm::TRIPLES,
			    true));
		}
	    } else if (kernels->areaQuadFinishPremultiplied != NULL) {
		ASSERT_TRUE(Pixgrid_AreaSpansAreQuads(&x));
		ASSERT_LT(255.0 * area, 1073741824.0);
		ASSERT_TRUE(PremultipliedFinishAgrees(c, rng, identity, SpanForm::QUADS));
	    }
	}
    }
}

/*
 * The weighted sums in planes are the column sums of the same rows: rows
 * of the spans of several shrinks along y (two or three rows of unequal
 * weights, equal ones, a lone last row, a hundred rows), over random
 * pixels with transparent and opaque ones among them, for widths of whole
 * steps and one to fifteen columns past them.
 */

TEST(PremultipliedKernels, PlanesHoldTheColumnSums)
{
    const PixgridKernels *kernels = Pixgrid_Kernels();
    if (kernels->areaSumPremultipliedPlanes == NULL) {
	GTEST_SKIP() << "no such kernel in the " << Pixgrid_KernelSetName() << " set";
    }
    const int shrinks[][2] = {{3000, 1700}, {1000, 333}, {4, 2}, {40, 13}, {7, 3}, {100, 1}};
    const int widths[] = {16, 17, 31, 32, 55, 100, 768};
    std::mt19937 rng(37);
    for (const auto &shrink : shrinks) {
	const PixgridAreaAxis y = Pixgrid_AreaAxisOf(shrink[0], shrink[1]);
	for (int t = 0; t < std::min(shrink[1], 5); t++) {
	    const PixgridAreaSpan rows = Pixgrid_AreaSpanOf(&y, t);
	    for (const int m : widths) {
		std::vector<unsigned char> pixels(4 * (size_t) m * rows.n);
		for (unsigned char &b : pixels) {
		    const uint32_t r = (uint32_t) rng();
		    b = (unsigned char) (r % 4 == 0 ? 0 : r % 4 == 1 ? 255 : r >> 8);
		}
		std::vector<uint32_t> want(4 * (size_t) m);
		kernels->areaSumPremultiplied(pixels.data(), 4 * m, rows.n, rows.first,
			(uint32_t) y.sourceLength, rows.last, m, want.data());
		const int stride = m + 5;
		std::vector<uint32_t> got(4 * (size_t) stride, 0xA5A5A5A5u);
		kernels->areaSumPremultipliedPlanes(pixels.data(), 4 * m, rows.n, rows.first,
			(uint32_t) y.sourceLength, rows.last, m, stride, got.data());
		for (int i = 0; i < m; i++) {
		    for (int c = 0; c < 4; c++) {
			ASSERT_EQ(got[(size_t) (c * stride + i)], want[4 * (size_t) i + c])
				<< shrink[0] << " -> " << shrink[1] << " row " << t << ", "
				<< m << " columns: column " << i << " lane " << c;
		    }
		}
	    }
	}
    }
}

/*
 * Alpha factors beyond the two of the table: 0, halves, thirds, values a
 * step from 1, above 1 and infinite, negative, the smallest numbers, and
 * NaN, which the command refuses and the resampler takes as 0.
 */

TEST(Factors, EveryFactorAgreesWithTheReference)
{
    const double factors[] = {1.0, 0.7, 0.5, 0.0, -0.0, 2.0, 1e300, INFINITY, -0.25,
	    -INFINITY, 1.0 / 3.0, 0.999, 1e-9, 5e-324, 0.99999999999999989,
	    1.0000000000000002, 1.0 / 255.0, 0.5 / 255.0, 0.3,
	    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    const SizeCase sizes[] = {{37, 23, 11, 7}, {8, 8, 8, 8}, {6, 9, 13, 4}};
    std::mt19937 rng(15);
    for (const SizeCase &c : sizes) {
	TestImage src = MakeSource(c.sw, c.sh, SOURCE_NOISE, rng);
	for (const double factor : factors) {
	    for (const PixgridBlend blend : BLENDS) {
		for (const int o : {1, 6}) {
		    ASSERT_TRUE(AgreesWithReference(src, c.w, c.h, factor, blend, o));
		}
	    }
	}
    }
}

/*
 * Every level of alpha through the table at several factors: a source of
 * every level (and a few more, for the kernels' tails) at its own size
 * gives T[a] for every a.
 */

TEST(Factors, TheTableIsAppliedToEveryLevel)
{
    const int width = 256 + 5;
    TestImage src(width, 1);
    for (int x = 0; x < width; x++) {
	const int a = x % 256;
	src.Set(x, 0, {a, 255 - a, 7, a});
    }
    const double factors[] = {1.0, 0.7, 0.5, 0.3, 1.0 / 3.0, 0.999, 0.0, 2.0, 1e-9, 5e-324,
	    0.99999999999999989, 1.0 / 255.0, 0.5 / 255.0, 254.5 / 255.0};
    for (const double factor : factors) {
	for (const PixgridBlend blend : BLENDS) {
	    TestImage out = Area(src, width, 1, factor, blend);
	    for (int x = 0; x < width; x++) {
		const int a = x % 256;
		const double f = factor > 1.0 ? 1.0 : factor;
		const int want = (int) std::floor((double) a * f + 0.5);
		ASSERT_EQ(out.Get(x, 0)[3], want) << "factor " << factor << " alpha " << a;
		/* Colour untouched by the factor. */
		ASSERT_EQ(out.Get(x, 0)[0], a);
		ASSERT_EQ(out.Get(x, 0)[1], 255 - a);
	    }
	}
    }
}

TEST(Factors, NaNGivesAlphaZeroAndKeepsColour)
{
    std::mt19937 rng(16);
    TestImage src = MakeSource(9, 7, SOURCE_NOISE, rng);
    for (const PixgridBlend blend : BLENDS) {
	TestImage nan = Area(src, 4, 3, std::numeric_limits<double>::quiet_NaN(), blend, 6);
	TestImage zero = Area(src, 4, 3, 0.0, blend, 6);
	EXPECT_EQ(nan.Channels(), zero.Channels());
	for (int y = 0; y < 3; y++) {
	    for (int x = 0; x < 4; x++) {
		EXPECT_EQ(nan.Get(x, y)[3], 0);
	    }
	}
    }
}

/*
 * The columns path sums a block (a strip's columns of one target row)
 * plainly where it guesses the block opaque, and again with the
 * premultiplied lanes where the guess was wrong, guessing from the block
 * above; the halving path halves groups of eight target pixels plainly
 * where they are opaque, and leaves the next 32 groups of a group that
 * is not to the weighted kernel. Sources whose blocks and groups turn
 * from opaque to not and back, by a single alpha of 254 or 0 anywhere
 * (the first or last row or column of a block, of a strip, of the image),
 * by stripes of rows, by halves.
 */

enum OpacityPattern {
    OPACITY_ONE_PIXEL,		/* Opaque but one pixel. */
    OPACITY_STRIPES,		/* Stripes of 7 rows, opaque and random. */
    OPACITY_LOWER_HALF,		/* Opaque above, random alpha below. */
    OPACITY_EDGES,		/* Opaque but the last column and row, 0. */
    OPACITY_PATTERNS
};

TestImage
MakeOpacitySource(int width, int height, OpacityPattern pattern, std::mt19937 &rng, int x0,
	int y0)
{
    TestImage image = MakeSource(width, height, SOURCE_OPAQUE, rng);
    for (int y = 0; y < height; y++) {
	for (int x = 0; x < width; x++) {
	    std::array<int, 4> px = image.Get(x, y);
	    const bool clear = pattern == OPACITY_ONE_PIXEL ? x == x0 && y == y0
		    : pattern == OPACITY_STRIPES ? (y / 7) % 2 == 1
		    : pattern == OPACITY_LOWER_HALF ? y >= height / 2
		    : x == width - 1 || y == height - 1;
	    if (clear) {
		px[3] = pattern == OPACITY_ONE_PIXEL ? (x0 % 2 == 0 ? 254 : 0)
			: pattern == OPACITY_EDGES ? 0 : (int) (rng() % 256);
		image.Set(x, y, px);
	    }
	}
    }
    return image;
}

TEST(Opacity, BlocksAndGroupsThatTurnOpaqueOrNotAgreeWithTheReference)
{
    /* One strip and several (768 source columns a strip at most); rows
     * of one group of eight, of several and of more than 33 groups. */
    const PathCase sizes[] = {{100, 100, 30, 10, PIXGRID_AREA_PATH_COLUMNS},
	    {40, 50, 13, 20, PIXGRID_AREA_PATH_COLUMNS},
	    {1600, 40, 300, 7, PIXGRID_AREA_PATH_COLUMNS},
	    {77, 64, 9, 5, PIXGRID_AREA_PATH_COLUMNS}, {64, 48, 32, 24, PIXGRID_AREA_PATH_HALVE},
	    {18, 30, 9, 15, PIXGRID_AREA_PATH_HALVE}, {1200, 6, 600, 3, PIXGRID_AREA_PATH_HALVE}};
    std::mt19937 rng(31);
    for (const PathCase &c : sizes) {
	for (int p = 0; p < OPACITY_PATTERNS; p++) {
	    /* The single pixel at the image's corners and inside. */
	    const int spots[][2] = {{0, 0}, {c.sw - 1, c.sh - 1}, {c.sw / 2, c.sh / 3},
		    {767 < c.sw ? 767 : c.sw - 1, 0}};
	    const int nSpots = p == OPACITY_ONE_PIXEL ? 4 : 1;
	    for (int s = 0; s < nSpots; s++) {
		TestImage src = MakeOpacitySource(c.sw, c.sh, (OpacityPattern) p, rng,
			spots[s][0], spots[s][1]);
		for (const int o : {1, 6}) {
		    const int w = o >= 5 ? c.h : c.w, h = o >= 5 ? c.w : c.h;
		    ASSERT_EQ(Pixgrid_PlanArea(&src.block, w, h, o, PIXGRID_BLEND_WEIGHTED), c.path) << c;
		    for (const PixgridBlend blend : BLENDS) {
			ASSERT_TRUE(AgreesWithReference(src, w, h, o == 6 ? 0.7 : 1.0, blend, o))
				<< "pattern " << p << ", spot " << s;
		    }
		}
	    }
	}
    }
}

/*
 * Consequences of the rule, each checked without the reference.
 */

TEST(Consequences, SameSizeAtAlphaOneIsAnExactCopy)
{
    std::mt19937 rng(1);
    const SizeCase sizes[] = {{1, 1, 1, 1}, {13, 7, 13, 7}, {1, 50, 1, 50}, {300, 4, 300, 4},
	    {4999, 2, 4999, 2}};
    for (const SizeCase &c : sizes) {
	for (int kind = 0; kind < SOURCE_KIND_COUNT; kind++) {
	    TestImage src = MakeSource(c.sw, c.sh, (SourceKind) kind, rng);
	    for (const PixgridBlend blend : BLENDS) {
		ASSERT_EQ(Area(src, c.w, c.h, 1.0, blend).Channels(), src.Channels())
			<< c << " " << BlendName(blend);
	    }
	}
    }
}

/* The mean of an sx x sy block, rounded half up, as the rule's consequence. */

std::array<int, 4>
BlockMean(TestImage &src, int x0, int y0, int sx, int sy, PixgridBlend blend)
{
    long long n = (long long) sx * sy, alphaSum = 0;
    long long sum[3] = {0, 0, 0}, weighted[3] = {0, 0, 0};
    for (int y = y0; y < y0 + sy; y++) {
	for (int x = x0; x < x0 + sx; x++) {
	    const std::array<int, 4> px = src.Get(x, y);
	    alphaSum += px[3];
	    for (int k = 0; k < 3; k++) {
		sum[k] += px[k];
		weighted[k] += (long long) px[k] * px[3];
	    }
	}
    }
    std::array<int, 4> mean;
    for (int k = 0; k < 3; k++) {
	if (blend == PIXGRID_BLEND_WEIGHTED && alphaSum > 0) {
	    mean[k] = (int) ((2 * weighted[k] + alphaSum) / (2 * alphaSum));
	} else {
	    mean[k] = (int) ((2 * sum[k] + n) / (2 * n));
	}
    }
    mean[3] = (int) ((2 * alphaSum + n) / (2 * n));
    return mean;
}

TEST(Consequences, IntegerShrinksGiveBlockMeansRoundedHalfUp)
{
    std::mt19937 rng(2);
    for (int s = 2; s <= 16; s++) {
	/* The same factor on both axes, and a different one on y. */
	const int factorsY[] = {s, 1 + (s * 5) % 7};
	for (const int sy : factorsY) {
	    const int w = 3 + s % 2, h = 2;
	    for (const SourceKind kind : {SOURCE_PATCHES, SOURCE_NOISE, SOURCE_EXTREMES}) {
		TestImage src = MakeSource(w * s, h * sy, kind, rng);
		for (const PixgridBlend blend : BLENDS) {
		    TestImage out = Area(src, w, h, 1.0, blend);
		    for (int y = 0; y < h; y++) {
			for (int x = 0; x < w; x++) {
			    ASSERT_EQ(out.Get(x, y), BlockMean(src, x * s, y * sy, s, sy, blend))
				    << "factors " << s << ", " << sy << ", " << BlendName(blend)
				    << ", pixel " << x << "," << y;
			}
		    }
		}
	    }
	}
    }
}

TEST(Consequences, OpaqueSourcesGiveTheSameColoursUnderBothBlends)
{
    std::mt19937 rng(3);
    Layout rgb;
    rgb.pixelSize = 3;
    const SizeCase sizes[] = {{37, 23, 11, 7}, {5, 4, 23, 17}, {100, 3, 7, 9}, {64, 64, 8, 8},
	    {13, 11, 13, 11}};
    for (const SizeCase &c : sizes) {
	for (const Layout &layout : {Layout(), rgb}) {
	    TestImage src = MakeSource(c.sw, c.sh, SOURCE_OPAQUE, rng, layout);
	    for (int o = 1; o <= 8; o++) {
		ASSERT_EQ(Area(src, c.w, c.h, 0.6, PIXGRID_BLEND_WEIGHTED, o).Channels(),
			Area(src, c.w, c.h, 0.6, PIXGRID_BLEND_STRAIGHT, o).Channels())
			<< c << " orientation " << o << " pixelSize " << layout.pixelSize;
	    }
	}
    }
}

/* An image w x h stored, turned upright by an orientation. */

TestImage
Turned(TestImage &stored, int orientation)
{
    const int ws = stored.block.width, hs = stored.block.height;
    const int w = orientation >= 5 ? hs : ws, h = orientation >= 5 ? ws : hs;
    TestImage out(w, h);
    for (int y = 0; y < h; y++) {
	for (int x = 0; x < w; x++) {
	    int sx, sy;
	    ReferenceStoredPixel(orientation, ws, hs, x, y, &sx, &sy);
	    out.Set(x, y, stored.Get(sx, sy));
	}
    }
    return out;
}

TEST(Consequences, OrientationCommutesWithResizing)
{
    std::mt19937 rng(4);
    const SizeCase sizes[] = {{37, 23, 11, 7}, {5, 4, 23, 17}, {100, 3, 7, 9}, {64, 48, 8, 6},
	    {13, 11, 13, 11}, {1, 9, 4, 3}, {301, 17, 40, 1}};
    for (const SizeCase &c : sizes) {
	TestImage src = MakeSource(c.sw, c.sh, SOURCE_PATCHES, rng);
	for (int o = 1; o <= 8; o++) {
	    int sw, sh;
	    StoredSize(o, c.w, c.h, &sw, &sh);
	    for (const PixgridBlend blend : BLENDS) {
		TestImage first = Area(src, c.w, c.h, 0.7, blend, o);
		TestImage unturned = Area(src, sw, sh, 0.7, blend, 1);
		/* Turning the source first gives the same as turning the result. */
		TestImage upright = Turned(src, o);
		ASSERT_EQ(first.Channels(), Turned(unturned, o).Channels())
			<< c << " orientation " << o << " " << BlendName(blend);
		ASSERT_EQ(first.Channels(), Area(upright, c.w, c.h, 0.7, blend, 1).Channels())
			<< c << " orientation " << o << " " << BlendName(blend);
	    }
	}
    }
}

TEST(Consequences, AnOpaqueSourceAtPointSevenGivesAlpha179AtEverySize)
{
    std::mt19937 rng(5);
    Layout rgb;
    rgb.pixelSize = 3;
    const SizeCase sizes[] = {{1, 1, 1, 1}, {37, 23, 11, 7}, {5, 4, 23, 17}, {100, 3, 7, 9},
	    {64, 64, 8, 8}, {13, 11, 13, 11}, {3, 3, 200, 1}, {2000, 2, 1, 1}, {17, 19, 16, 18}};
    for (const SizeCase &c : sizes) {
	for (const Layout &layout : {Layout(), rgb}) {
	    TestImage src = MakeSource(c.sw, c.sh, SOURCE_OPAQUE, rng, layout);
	    for (int o = 1; o <= 8; o++) {
		for (const PixgridBlend blend : BLENDS) {
		    TestImage out = Area(src, c.w, c.h, 0.7, blend, o);
		    for (int y = 0; y < c.h; y++) {
			for (int x = 0; x < c.w; x++) {
			    ASSERT_EQ(out.Get(x, y)[3], 179) << c << " orientation " << o;
			}
		    }
		}
	    }
	}
    }
}

/*
 * Under the weighted blend, the colour of fully transparent pixels has no
 * effect wherever a target pixel covers any visible one: recolouring them
 * changes only target pixels that cover nothing but transparent pixels.
 */

TEST(Transparency, TheColourOfTransparentPixelsDoesNotShowWhenWeighted)
{
    std::mt19937 rng(6);
    const SizeCase sizes[] = {{64, 64, 16, 16}, {37, 23, 11, 7}, {10, 10, 23, 17},
	    {300, 7, 13, 3}, {20, 20, 20, 20}};
    for (const SizeCase &c : sizes) {
	TestImage src = MakeSource(c.sw, c.sh, SOURCE_PATCHES, rng);
	TestImage recoloured(src);
	for (int y = 0; y < c.sh; y++) {
	    for (int x = 0; x < c.sw; x++) {
		if (src.Get(x, y)[3] == 0) {
		    recoloured.Set(x, y, {(int) (rng() & 255), (int) (rng() & 255),
			    (int) (rng() & 255), 0});
		}
	    }
	}
	for (int o : {1, 5}) {
	    TestImage a = Area(src, c.w, c.h, 1.0, PIXGRID_BLEND_WEIGHTED, o);
	    TestImage b = Area(recoloured, c.w, c.h, 1.0, PIXGRID_BLEND_WEIGHTED, o);
	    int visible = 0;
	    for (int y = 0; y < c.h; y++) {
		for (int x = 0; x < c.w; x++) {
		    /* Alpha is the same: no colour enters it. */
		    ASSERT_EQ(a.Get(x, y)[3], b.Get(x, y)[3]);
		    if (a.Get(x, y)[3] > 0) {
			visible++;
			ASSERT_EQ(a.Get(x, y), b.Get(x, y)) << c << " pixel " << x << "," << y;
		    }
		}
	    }
	    EXPECT_GT(visible, 0);
	}
    }
}

/*
 * The worked example of a transparent edge: a red disc on transparent
 * green, 64 x 64 shrunk to 16 x 16. Weighted, every pixel the disc
 * reaches is pure red; straight, the edges take in green.
 */

TEST(Transparency, ARedDiscOnTransparentGreenKeepsRedEdgesWhenWeighted)
{
    TestImage src(64, 64);
    for (int y = 0; y < 64; y++) {
	for (int x = 0; x < 64; x++) {
	    const double dx = x + 0.5 - 32.0, dy = y + 0.5 - 32.0;
	    const bool inside = dx * dx + dy * dy <= 24.0 * 24.0;
	    src.Set(x, y, inside ? std::array<int, 4>{255, 0, 0, 255}
		    : std::array<int, 4>{0, 255, 0, 0});
	}
    }
    TestImage weighted = Area(src, 16, 16, 1.0, PIXGRID_BLEND_WEIGHTED);
    TestImage straight = Area(src, 16, 16, 1.0, PIXGRID_BLEND_STRAIGHT);
    int edges = 0;
    for (int y = 0; y < 16; y++) {
	for (int x = 0; x < 16; x++) {
	    const std::array<int, 4> w = weighted.Get(x, y), s = straight.Get(x, y);
	    EXPECT_EQ(w[3], s[3]);
	    if (w[3] > 0) {
		EXPECT_EQ(w, (std::array<int, 4>{255, 0, 0, w[3]})) << x << "," << y;
	    }
	    if (w[3] > 0 && w[3] < 255) {
		edges++;
		/* Straight: red and green share the pixel as the area does. */
		EXPECT_EQ(s[0], w[3]) << x << "," << y;
		EXPECT_EQ(s[1], 255 - w[3]) << x << "," << y;
	    }
	}
    }
    EXPECT_GT(edges, 8);
}

/*
 * Layouts: the same pixels with padding, permuted channels or three bytes
 * give the same result, and the padding of the target is not written.
 */

TEST(Layouts, EveryLayoutGivesTheSamePixels)
{
    std::mt19937 rng(7);
    TestImage canonical = MakeSource(29, 17, SOURCE_NOISE, rng);
    TestImage opaque = MakeSource(29, 17, SOURCE_OPAQUE, rng);
    for (int o : {1, 3, 6, 7}) {
	for (const PixgridBlend blend : BLENDS) {
	    const std::vector<int> expected = Area(canonical, 11, 19, 0.75, blend, o).Channels();
	    const std::vector<int> expectedOpaque = Area(opaque, 11, 19, 0.75, blend, o).Channels();
	    for (const Layout &srcLayout : SOURCE_LAYOUTS) {
		TestImage src = InLayout(srcLayout.pixelSize == 3 ? opaque : canonical, srcLayout);
		for (const Layout &dstLayout : TARGET_LAYOUTS) {
		    TestImage dst = Area(src, 11, 19, 0.75, blend, o, dstLayout);
		    EXPECT_EQ(dst.Channels(), srcLayout.pixelSize == 3 ? expectedOpaque : expected);
		    for (int y = 0; y < 19; y++) {
			for (int p = 0; p < dstLayout.padding; p++) {
			    ASSERT_EQ(dst.At(11, y)[p], 0xA5) << "padding written";
			}
		    }
		}
	    }
	}
    }
}

TEST(Layouts, ZeroTargetSizesWriteNothing)
{
    std::mt19937 rng(8);
    TestImage src = MakeSource(5, 4, SOURCE_NOISE, rng);
    TestImage dst(3, 3);
    const std::vector<unsigned char> before = dst.bytes;
    for (int o = 1; o <= 8; o++) {
	Pixgrid_AreaResample(&src.block, 0, 3, 1.0, PIXGRID_BLEND_WEIGHTED, o, &dst.block);
	Pixgrid_AreaResample(&src.block, 3, 0, 1.0, PIXGRID_BLEND_STRAIGHT, o, &dst.block);
	Pixgrid_AreaResample(&src.block, -1, -1, 1.0, PIXGRID_BLEND_WEIGHTED, o, &dst.block);
    }
    EXPECT_EQ(dst.bytes, before);
}

/*
 * The photo-block code's workspace lives on the stack within 64 KiB, as
 * the box rule's does: it runs on a thread whose whole stack is 64 KiB
 * plus room for the test's own frames (or the system's smallest, where
 * that is larger). Sanitizers enlarge frames, so the plain builds only.
 */

/* With bands 1, the calling thread alone; else it runs a band too. */
struct StackJob {
    const TestImage *src;
    TestImage *dst;
    PixgridBlend blend;
    int orientation;
    int bands;
};

void *
RunOnSmallStack(void *data)
{
    StackJob *job = static_cast<StackJob *>(data);
    if (job->bands == 1) {
	Pixgrid_AreaResample(&job->src->block, job->dst->block.width, job->dst->block.height,
		0.7, job->blend, job->orientation, &job->dst->block);
    } else {
	Pixgrid_AreaResampleBands(&job->src->block, job->dst->block.width,
		job->dst->block.height, 0.7, job->blend, job->orientation, &job->dst->block,
		job->bands, job->bands);
    }
    return nullptr;
}

TEST(Stack, TheWorkspaceFitsInABoundedStack)
{
    if (!PIXGRID_AREA_TEST_STACK) {
	GTEST_SKIP() << "frames are larger under a sanitizer";
    }
    std::mt19937 rng(9);
    /* Every path: the row path, the columns, repeating, halving, the
     * copy, the plain path (a permuted layout), and the two-tap path
     * enlarging and shrinking, in narrow rows and wide. */
    const SizeCase sizes[] = {{600, 40, 700, 30}, {900, 900, 9, 9}, {40, 30, 20, 600},
	    {300, 300, 100, 100}, {100, 100, 300, 300}, {200, 200, 100, 100},
	    {300, 20, 300, 20}, {-600, 40, 700, 30}, {80, 60, 184, 138}, {600, 210, 400, 140},
	    {200, 150, 230, 170}, {2000, 3, 130, 7}};
    for (const SizeCase &size : sizes) {
	SizeCase c = size;
	c.sw = c.sw < 0 ? -c.sw : c.sw;
	TestImage src = MakeSource(c.sw, c.sh, SOURCE_NOISE, rng,
		size.sw < 0 ? SOURCE_LAYOUTS[4] : Layout());
	for (const PixgridBlend blend : BLENDS) {
	    for (const int o : {1, 6}) {
	      for (const int bands : {1, 3}) {
		TestImage dst(c.w, c.h);
		StackJob job = {&src, &dst, blend, o, bands};
		pthread_attr_t attr;
		pthread_attr_init(&attr);
		const size_t stackSize = std::max<size_t>((64 + 24) * 1024, PTHREAD_STACK_MIN);
		ASSERT_EQ(pthread_attr_setstacksize(&attr, stackSize), 0);
		pthread_t thread;
		ASSERT_EQ(pthread_create(&thread, &attr, RunOnSmallStack, &job), 0);
		pthread_join(thread, nullptr);
		pthread_attr_destroy(&attr);
		TestImage want(c.w, c.h);
		ReferenceAreaResample(&src.block, c.w, c.h, 0.7, blend, o, &want.block);
		ASSERT_EQ(dst.bytes, want.bytes) << c << " orientation " << o << ", " << bands
			<< " bands";
	      }
	    }
	}
    }
}

/*
 * Random sizes, layouts, factors, blends and orientations.
 */

TEST(Reference, RandomInputsAgreeByteForByte)
{
    std::mt19937 rng(20261223);
    const double factors[] = {1.0, 1.0, 0.0, 0.5, 0.7, 0.999, 1.0 / 3.0, -0.25, 2.0,
	    INFINITY, -INFINITY};
    const int nFactors = (int) (sizeof(factors) / sizeof(factors[0]));
    std::uniform_int_distribution<int> size(1, 40);
    for (int round = 0; round < 1500; round++) {
	int sw = size(rng), sh = size(rng), w = size(rng), h = size(rng);
	if (round % 10 == 0) {
	    sw = 1 + (int) (rng() % 400);
	    w = 1 + (int) (rng() % 4);
	}
	const SourceKind kind = (SourceKind) (rng() % SOURCE_KIND_COUNT);
	TestImage src = MakeSource(sw, sh, kind, rng, SOURCE_LAYOUTS[rng() % N_SOURCE_LAYOUTS]);
	ASSERT_TRUE(AgreesWithReference(src, w, h, factors[rng() % (unsigned) nFactors],
		BLENDS[rng() % 2], 1 + (int) (rng() % 8), TARGET_LAYOUTS[rng() % 4]));
    }
}

} // namespace

/*
 * The stream: rows pushed in order, upright rows out through the sink, in
 * every sample layout, against the reference.
 */

namespace {

struct StreamCase {
    int sw, sh, w, h;
    int colours, sourceAlpha, targetAlpha, bits;
};

std::ostream &
operator<<(std::ostream &os, const StreamCase &c)
{
    return os << c.sw << "x" << c.sh << "->" << c.w << "x" << c.h << " colours "
	    << c.colours << " alpha " << c.sourceAlpha << c.targetAlpha << " bits " << c.bits;
}

/* What the sink saw, and when. */

struct Delivery {
    int sampleBytes = 1;
    size_t rowBytes = 0;
    int pushed = 0;				/* Source rows pushed so far. */
    std::vector<int> order;			/* y of each call. */
    std::vector<int> pushedAt;			/* Rows pushed at each call. */
    std::vector<std::vector<uint32_t>> rows;	/* Samples of each call. */
};

void
CollectRow(void *clientData, int y, const void *rowPtr)
{
    Delivery *d = static_cast<Delivery *>(clientData);
    d->order.push_back(y);
    d->pushedAt.push_back(d->pushed);
    std::vector<uint32_t> samples(d->rowBytes / (size_t) d->sampleBytes);
    for (size_t i = 0; i < samples.size(); i++) {
	if (d->sampleBytes == 1) {
	    samples[i] = static_cast<const unsigned char *>(rowPtr)[i];
	} else {
	    uint16_t v;
	    memcpy(&v, static_cast<const unsigned char *>(rowPtr) + 2 * i, 2);
	    samples[i] = v;
	}
    }
    d->rows.push_back(samples);
}

AreaSamples
RandomSamples(int width, int height, int colours, bool alpha, int bits, std::mt19937 &rng)
{
    AreaSamples image;
    image.width = width;
    image.height = height;
    image.colours = colours;
    image.alpha = alpha;
    image.maxSample = bits == 16 ? 65535u : 255u;
    const int channels = image.Channels();
    image.samples.resize((size_t) width * (size_t) height * (size_t) channels);
    for (size_t p = 0; p < image.samples.size() / (size_t) channels; p++) {
	const unsigned mode = rng() % 8;
	for (int k = 0; k < channels; k++) {
	    uint32_t v = (uint32_t) (rng() % (image.maxSample + 1));
	    if (mode == 0) {
		v = (rng() & 1) ? image.maxSample : 0;	/* extremes */
	    }
	    image.samples[p * (size_t) channels + (size_t) k] = v;
	}
	/* Some pixels fully transparent, some opaque. */
	if (alpha && mode == 1) {
	    image.samples[p * (size_t) channels + (size_t) colours] = 0;
	} else if (alpha && mode == 2) {
	    image.samples[p * (size_t) channels + (size_t) colours] = image.maxSample;
	}
    }
    return image;
}

/* Row y of an image packed as the stream takes it. */

std::vector<unsigned char>
PackRow(const AreaSamples &image, int y, int bits)
{
    const size_t n = (size_t) image.width * (size_t) image.Channels();
    std::vector<unsigned char> row(n * (bits == 16 ? 2 : 1));
    for (size_t i = 0; i < n; i++) {
	const uint32_t v = image.samples[(size_t) y * n + i];
	if (bits == 16) {
	    const uint16_t s = (uint16_t) v;
	    memcpy(&row[2 * i], &s, 2);
	} else {
	    row[i] = (unsigned char) v;
	}
    }
    return row;
}

PixgridAreaShape
ShapeOf(const StreamCase &c, int orientation, double factor, PixgridBlend blend)
{
    PixgridAreaShape shape;
    memset(&shape, 0, sizeof(shape));
    shape.sourceWidth = c.sw;
    shape.sourceHeight = c.sh;
    shape.targetWidth = c.w;
    shape.targetHeight = c.h;
    shape.colourChannels = c.colours;
    shape.sourceAlpha = c.sourceAlpha;
    shape.targetAlpha = c.targetAlpha;
    shape.bits = c.bits;
    shape.orientation = orientation;
    shape.alphaFactor = factor;
    shape.blend = blend;
    return shape;
}

/* The last stored row that target row u needs, for orientations 1 and 2. */

int
LastSourceRow(int u, int sh, int h)
{
    const long long end = (long long) (u + 1) * sh;	/* In units of 1 / h. */
    return (int) ((end + h - 1) / h) - 1;
}

/*
 * Streams a source and checks the delivery: each target row once, in
 * order; for orientations 1 and 2 each row as soon as the source row that
 * finishes it is in, for the others all during the last push; and the
 * memory given to the stream (at an odd address) written only within its
 * size; then the samples against the reference.
 */

::testing::AssertionResult
StreamAgreesWithReference(const StreamCase &c, const AreaSamples &src, int orientation,
	double factor, PixgridBlend blend)
{
    const PixgridAreaShape shape = ShapeOf(c, orientation, factor, blend);
    const char *problem = Pixgrid_AreaStreamCheck(&shape);
    if (problem != nullptr) {
	return ::testing::AssertionFailure() << c << ": refused: " << problem;
    }
    const size_t bytes = Pixgrid_AreaStreamBytes(&shape);
    const size_t guard = 64;
    std::vector<unsigned char> memory(bytes + 2 * guard + 1, 0xC3);
    unsigned char *start = memory.data() + guard + 1;

    Delivery d;
    d.sampleBytes = c.bits == 16 ? 2 : 1;
    d.rowBytes = (size_t) c.w * (size_t) (c.colours + c.targetAlpha) * (size_t) d.sampleBytes;
    PixgridAreaStream *stream = Pixgrid_AreaStreamStart(&shape, start, CollectRow, &d);
    for (int y = 0; y < c.sh; y++) {
	const std::vector<unsigned char> row = PackRow(src, y, c.bits);
	d.pushed = y + 1;
	Pixgrid_AreaStreamPush(stream, row.data());
	if (orientation <= 2) {
	    /* Every row finished by now has come out. */
	    int finished = 0;
	    while (finished < c.h && LastSourceRow(finished, c.sh, c.h) <= y) {
		finished++;
	    }
	    if ((int) d.order.size() < finished) {
		return ::testing::AssertionFailure() << c << " orientation " << orientation
			<< ": after source row " << y << " only " << d.order.size()
			<< " of the " << finished << " finished rows came out";
	    }
	}
    }
    for (size_t i = 0; i < memory.size(); i++) {
	const bool outside = i < guard + 1 || i >= guard + 1 + bytes;
	if (outside && memory[i] != 0xC3) {
	    return ::testing::AssertionFailure() << c << ": written outside its "
		    << bytes << " bytes";
	}
    }
    if ((int) d.order.size() != c.h) {
	return ::testing::AssertionFailure() << c << " orientation " << orientation
		<< ": " << d.order.size() << " rows out of " << c.h;
    }
    for (int u = 0; u < c.h; u++) {
	if (d.order[(size_t) u] != u) {
	    return ::testing::AssertionFailure() << c << " orientation " << orientation
		    << ": call " << u << " gave row " << d.order[(size_t) u];
	}
	const int needed = orientation <= 2 ? LastSourceRow(u, c.sh, c.h) + 1 : c.sh;
	if (d.pushedAt[(size_t) u] < needed) {
	    return ::testing::AssertionFailure() << c << " orientation " << orientation
		    << ": row " << u << " came out after " << d.pushedAt[(size_t) u]
		    << " source rows, before the " << needed << " it covers";
	}
    }

    const AreaSamples want = ReferenceArea(src, c.w, c.h, factor, blend, orientation);
    const int outChannels = c.colours + c.targetAlpha;
    for (int y = 0; y < c.h; y++) {
	for (int x = 0; x < c.w; x++) {
	    for (int k = 0; k < outChannels; k++) {
		const uint32_t got = d.rows[(size_t) y][(size_t) (x * outChannels + k)];
		const uint32_t expected = want.At(x, y, k);
		if (got != expected) {
		    return ::testing::AssertionFailure() << c << " orientation " << orientation
			    << " factor " << factor << " " << BlendName(blend) << ": pixel "
			    << x << "," << y << " sample " << k << " is " << got
			    << " where the rule gives " << expected;
		}
	    }
	}
    }
    return ::testing::AssertionSuccess();
}

class Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Stream, AgreesWithTheReferenceInEveryOrientation)
{
    const StreamCase &c = GetParam();
    std::mt19937 rng((unsigned) (c.sw * 31 + c.sh * 7 + c.w * 3 + c.h + c.bits
	    + 100 * c.colours + 1000 * c.sourceAlpha + 2000 * c.targetAlpha));
    const double factors[] = {1.0, 0.7};
    for (int o = 1; o <= 8; o++) {
	const AreaSamples src = RandomSamples(c.sw, c.sh, c.colours, c.sourceAlpha != 0,
		c.bits, rng);
	for (const PixgridBlend blend : BLENDS) {
	    ASSERT_TRUE(StreamAgreesWithReference(c, src, o, factors[o % 2], blend));
	}
    }
}

std::vector<StreamCase>
StreamCases()
{
    const SizeCase sizes[] = {{1, 1, 1, 1}, {13, 11, 7, 5}, {7, 5, 13, 11}, {30, 20, 10, 4},
	    {1, 17, 3, 5}, {17, 1, 1, 1}, {50, 9, 7, 40}, {64, 48, 64, 48}, {300, 7, 13, 2}};
    std::vector<StreamCase> cases;
    int i = 0;
    for (const int bits : {8, 16}) {
	for (const int colours : {1, 3}) {
	    for (const int sourceAlpha : {0, 1}) {
		for (const int targetAlpha : {0, 1}) {
		    /* Three sizes per layout, all sizes over the layouts. */
		    for (int n = 0; n < 3; n++, i++) {
			const SizeCase &s = sizes[(size_t) i % (sizeof(sizes) / sizeof(sizes[0]))];
			cases.push_back({s.sw, s.sh, s.w, s.h, colours, sourceAlpha,
				targetAlpha, bits});
		    }
		}
	    }
	}
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, Stream, ::testing::ValuesIn(StreamCases()));

/* More factors and random sizes for the stream. */

TEST(StreamReference, RandomInputsAgree)
{
    std::mt19937 rng(99);
    const double factors[] = {1.0, 0.0, 0.5, 0.7, 1.0 / 3.0, -1.0, 2.0, INFINITY,
	    0.99999999999999989, 1e-9, std::numeric_limits<double>::quiet_NaN()};
    std::uniform_int_distribution<int> size(1, 24);
    for (int round = 0; round < 300; round++) {
	StreamCase c = {size(rng), size(rng), size(rng), size(rng), (rng() & 1) ? 3 : 1,
		(int) (rng() & 1), (int) (rng() & 1), (rng() & 1) ? 16 : 8};
	const AreaSamples src = RandomSamples(c.sw, c.sh, c.colours, c.sourceAlpha != 0,
		c.bits, rng);
	ASSERT_TRUE(StreamAgreesWithReference(c, src, 1 + (int) (rng() % 8),
		factors[rng() % 11], BLENDS[rng() % 2]));
    }
}

/* 16-bit levels of alpha through the table: every 257th and its neighbours. */

TEST(StreamReference, SixteenBitAlphaTable)
{
    StreamCase c = {0, 1, 0, 1, 1, 1, 1, 16};
    AreaSamples src;
    src.colours = 1;
    src.alpha = true;
    src.maxSample = 65535;
    src.height = 1;
    for (uint32_t a = 0; a <= 65535; a += (a % 257 == 0) ? 1 : 255) {
	src.samples.push_back(65535 - a);
	src.samples.push_back(a);
	src.width++;
    }
    c.sw = c.w = src.width;
    for (const double factor : {1.0, 0.7, 0.3, 1.0 / 3.0, 0.999}) {
	ASSERT_TRUE(StreamAgreesWithReference(c, src, 1, factor, PIXGRID_BLEND_WEIGHTED));
    }
}

/*
 * The stream and the photo-block code on the same 8-bit RGBA pixels: the
 * same bytes.
 */

TEST(StreamReference, EightBitRGBAEqualsThePhotoBlockResult)
{
    std::mt19937 rng(12);
    const SizeCase sizes[] = {{37, 23, 11, 7}, {5, 4, 23, 17}, {100, 3, 7, 9}};
    for (const SizeCase &s : sizes) {
	TestImage src = MakeSource(s.sw, s.sh, SOURCE_PATCHES, rng);
	const AreaSamples samples = ReferenceBlockSamples(&src.block);
	for (int o = 1; o <= 8; o++) {
	    for (const PixgridBlend blend : BLENDS) {
		const StreamCase c = {s.sw, s.sh, s.w, s.h, 3, 1, 1, 8};
		const PixgridAreaShape shape = ShapeOf(c, o, 0.7, blend);
		ASSERT_EQ(Pixgrid_AreaStreamCheck(&shape), nullptr);
		std::vector<unsigned char> memory(Pixgrid_AreaStreamBytes(&shape));
		Delivery d;
		d.rowBytes = (size_t) s.w * 4;
		PixgridAreaStream *stream = Pixgrid_AreaStreamStart(&shape, memory.data(),
			CollectRow, &d);
		for (int y = 0; y < s.sh; y++) {
		    Pixgrid_AreaStreamPush(stream, PackRow(samples, y, 8).data());
		}
		TestImage block = Area(src, s.w, s.h, 0.7, blend, o);
		ASSERT_EQ((int) d.rows.size(), s.h);
		for (int y = 0; y < s.h; y++) {
		    for (int x = 0; x < s.w; x++) {
			for (int k = 0; k < 4; k++) {
			    ASSERT_EQ((int) d.rows[(size_t) y][(size_t) (4 * x + k)],
				    block.Get(x, y)[k]);
			}
		    }
		}
	    }
	}
    }
}

/*
 * Check: shapes the stream cannot take, and the 16-bit bound, all decided
 * from the shape alone, before any memory is asked for.
 */

PixgridAreaShape
GoodShape()
{
    const StreamCase c = {40, 30, 10, 8, 3, 1, 1, 8};
    return ShapeOf(c, 1, 1.0, PIXGRID_BLEND_WEIGHTED);
}

TEST(StreamCheck, AcceptsEveryGoodLayout)
{
    for (const int bits : {8, 16}) {
	for (const int colours : {1, 3}) {
	    for (int o = 1; o <= 8; o++) {
		PixgridAreaShape shape = GoodShape();
		shape.bits = bits;
		shape.colourChannels = colours;
		shape.orientation = o;
		shape.sourceAlpha = o % 2;
		shape.targetAlpha = (o / 2) % 2;
		shape.blend = BLENDS[o % 2];
		EXPECT_EQ(Pixgrid_AreaStreamCheck(&shape), nullptr);
		EXPECT_GT(Pixgrid_AreaStreamBytes(&shape), 0u);
		EXPECT_EQ(Pixgrid_AreaStreamBytes(&shape) % 64, 0u);
	    }
	}
    }
}

TEST(StreamCheck, RefusesBadShapes)
{
    struct Bad {
	const char *what;
	void (*change)(PixgridAreaShape *);
    };
    const Bad bad[] = {
	{"source width 0", [](PixgridAreaShape *s) { s->sourceWidth = 0; }},
	{"source height 0", [](PixgridAreaShape *s) { s->sourceHeight = 0; }},
	{"negative source width", [](PixgridAreaShape *s) { s->sourceWidth = -3; }},
	{"negative source height", [](PixgridAreaShape *s) { s->sourceHeight = -1; }},
	{"target width 0", [](PixgridAreaShape *s) { s->targetWidth = 0; }},
	{"target height 0", [](PixgridAreaShape *s) { s->targetHeight = 0; }},
	{"negative target width", [](PixgridAreaShape *s) { s->targetWidth = -10; }},
	{"negative target height", [](PixgridAreaShape *s) { s->targetHeight = -8; }},
	{"no colour channels", [](PixgridAreaShape *s) { s->colourChannels = 0; }},
	{"two colour channels", [](PixgridAreaShape *s) { s->colourChannels = 2; }},
	{"four colour channels", [](PixgridAreaShape *s) { s->colourChannels = 4; }},
	{"bits 0", [](PixgridAreaShape *s) { s->bits = 0; }},
	{"bits 12", [](PixgridAreaShape *s) { s->bits = 12; }},
	{"bits 32", [](PixgridAreaShape *s) { s->bits = 32; }},
	{"orientation 0", [](PixgridAreaShape *s) { s->orientation = 0; }},
	{"orientation 9", [](PixgridAreaShape *s) { s->orientation = 9; }},
	{"orientation -1", [](PixgridAreaShape *s) { s->orientation = -1; }},
    };
    for (const Bad &b : bad) {
	PixgridAreaShape shape = GoodShape();
	b.change(&shape);
	const char *message = Pixgrid_AreaStreamCheck(&shape);
	EXPECT_NE(message, nullptr) << b.what;
	if (message != nullptr) {
	    EXPECT_GT(strlen(message), 0u) << b.what;
	}
    }
}

TEST(StreamCheck, SixteenBitSourcesAboveTheBoundAreRefusedWithoutMemory)
{
    /* 44800 x 47936 is the bound itself; 3 x 715844267 one pixel past it. */
    struct Source {
	int width, height;
	bool fits;
    };
    const Source sources[] = {{44800, 47936, true}, {47936, 44800, true},
	    {3, 715844267, false}, {715844267, 3, false}, {47936, 44801, false},
	    {65536, 65536, false}};
    EXPECT_EQ(PIXGRID_MAX_AREA16_PIXELS, 44800ULL * 47936ULL);
    for (const Source &s : sources) {
	for (int o : {1, 6}) {
	    PixgridAreaShape shape = GoodShape();
	    shape.sourceWidth = s.width;
	    shape.sourceHeight = s.height;
	    shape.targetWidth = 100;
	    shape.targetHeight = 80;
	    shape.bits = 16;
	    shape.orientation = o;
	    const char *message = Pixgrid_AreaStreamCheck(&shape);
	    if (s.fits) {
		EXPECT_EQ(message, nullptr) << s.width << "x" << s.height;
		/* Row state only, for the source width and target width. */
		const size_t bytes = Pixgrid_AreaStreamBytes(&shape);
		const size_t widths = (size_t) s.width + 100 + (o >= 5 ? (size_t) s.height : 0);
		EXPECT_LE(bytes, 64 * widths * 4 + 100 * 80 * 8 + 65536)
			<< s.width << "x" << s.height << " orientation " << o;
	    } else {
		ASSERT_NE(message, nullptr) << s.width << "x" << s.height;
		EXPECT_NE(std::string(message).find("2147532800"), std::string::npos)
			<< "the message says what the bound is: " << message;
	    }
	    /* 8-bit sums are far from 64 bits at any such size. */
	    shape.bits = 8;
	    EXPECT_EQ(Pixgrid_AreaStreamCheck(&shape), nullptr)
		    << "8-bit " << s.width << "x" << s.height;
	}
    }
}

/*
 * Real pictures from the shared corpus, read from their PNM forms (a
 * 16-bit grey PGM and an 8-bit PPM), streamed in every orientation. Skipped
 * without the corpus.
 */

std::string
CorpusDir()
{
    const char *env = getenv("PIXGRID_CORPUS");
    if (env != nullptr && *env != '\0') {
	return env;
    }
    return std::string(PIXGRID_SOURCE_DIR) + "/../shared/corpus";
}

/* A binary PGM (P5) or PPM (P6) of maxval 255 or 65535, big-endian. */

bool
ReadPnm(const std::string &path, AreaSamples *imagePtr)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
	return false;
    }
    char magic[3] = {0, 0, 0};
    unsigned width = 0, height = 0, maxval = 0;
    const bool header = fscanf(f, "%2s %u %u %u", magic, &width, &height, &maxval) == 4
	    && fgetc(f) != EOF && (magic == std::string("P5") || magic == std::string("P6"))
	    && (maxval == 255 || maxval == 65535);
    if (!header) {
	fclose(f);
	return false;
    }
    AreaSamples &image = *imagePtr;
    image.width = (int) width;
    image.height = (int) height;
    image.colours = magic[1] == '5' ? 1 : 3;
    image.alpha = false;
    image.maxSample = maxval;
    const size_t n = (size_t) width * height * (size_t) image.colours;
    const size_t sampleBytes = maxval > 255 ? 2 : 1;
    std::vector<unsigned char> raw(n * sampleBytes);
    const bool complete = fread(raw.data(), 1, raw.size(), f) == raw.size();
    fclose(f);
    image.samples.resize(n);
    for (size_t i = 0; i < n; i++) {
	image.samples[i] = sampleBytes == 2 ? (uint32_t) (raw[2 * i] << 8 | raw[2 * i + 1])
		: raw[i];
    }
    return complete;
}

TEST(Corpus, RealPicturesStreamAsTheReferenceGives)
{
    const char *const files[] = {"jpeg-testimages/monkey16.pgm", "jpeg-testimages/testorig.ppm"};
    int read = 0;
    for (const char *file : files) {
	AreaSamples image;
	if (!ReadPnm(CorpusDir() + "/" + file, &image)) {
	    continue;
	}
	read++;
	const int bits = image.maxSample > 255 ? 16 : 8;
	const int W = image.width, H = image.height;
	const SizeCase targets[] = {{W, H, W / 3, H / 4}, {W, H, W * 2 / 7 + 1, H + 5},
		{W, H, 11, 7}};
	for (const SizeCase &t : targets) {
	    for (int o = 1; o <= 8; o++) {
		const StreamCase c = {W, H, t.w, t.h, image.colours, 0, o % 2, bits};
		ASSERT_TRUE(StreamAgreesWithReference(c, image, o, o % 3 ? 1.0 : 0.7,
			BLENDS[o % 2])) << file;
	    }
	}
    }
    if (read == 0) {
	GTEST_SKIP() << "no corpus in " << CorpusDir() << " (set PIXGRID_CORPUS)";
    }
}

/*
 * A real picture as photo blocks, RGB (the plain paths) and RGBA with an
 * alpha of its own (the fast paths), resized by both rules in bands on
 * several threads: every band count gives one thread's bytes.
 */

TEST(Corpus, RealPicturesInBandsGiveOneThreadsBytes)
{
    AreaSamples image;
    if (!ReadPnm(CorpusDir() + "/jpeg-testimages/testorig.ppm", &image)) {
	GTEST_SKIP() << "no corpus in " << CorpusDir() << " (set PIXGRID_CORPUS)";
    }
    const int W = image.width, H = image.height;
    Layout rgb;
    rgb.pixelSize = 3;
    TestImage src3(W, H, rgb), src4(W, H);
    for (int y = 0; y < H; y++) {
	for (int x = 0; x < W; x++) {
	    const uint32_t *p = &image.samples[3 * ((size_t) y * W + x)];
	    const int alpha = (int) ((p[0] + 2 * p[1] + x + y) % 256);
	    src3.Set(x, y, {(int) p[0], (int) p[1], (int) p[2], 255});
	    src4.Set(x, y, {(int) p[0], (int) p[1], (int) p[2], alpha});
	}
    }
    const SizeCase targets[] = {{W, H, W / 3, H / 4}, {W, H, W * 2 / 7 + 1, H + 5},
	    {W, H, 2 * W, 3 * H}, {W, H, W, H}, {W, H, W - 1, H / 2}, {W, H, 11, 7}};
    for (const TestImage *src : {&src3, &src4}) {
	for (const SizeCase &t : targets) {
	    TestImage one(t.w, t.h);
	    Pixgrid_Resample(&src->block, t.w, t.h, 0.8, &one.block);
	    for (const BandCase &b : BandCases(t.h)) {
		TestImage got(t.w, t.h);
		Pixgrid_ResampleBands(&src->block, t.w, t.h, 0.8, &got.block, b.bands,
			b.threads);
		ASSERT_EQ(got.bytes, one.bytes) << "pix_grid " << t << ", " << b.bands
			<< " bands";
	    }
	    for (int o = 1; o <= 8; o++) {
		const PixgridBlend blend = BLENDS[o % 2];
		Pixgrid_AreaResample(&src->block, t.w, t.h, 0.8, blend, o, &one.block);
		for (const BandCase &b : BandCases(o >= 5 ? t.w : t.h)) {
		    TestImage got(t.w, t.h);
		    Pixgrid_AreaResampleBands(&src->block, t.w, t.h, 0.8, blend, o,
			    &got.block, b.bands, b.threads);
		    ASSERT_EQ(got.bytes, one.bytes) << "area " << t << " orientation " << o
			    << ", " << b.bands << " bands";
		}
	    }
	}
    }
}

} // namespace
