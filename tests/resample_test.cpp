/*
 * resample_test.cpp --
 *
 *	Pixgrid_Resample on plain buffers: the worked examples of the rule,
 *	other layouts, and randomized agreement with the plain reference.
 */

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "exact_divide.h"
#include "fade_table.h"
#include "reference_resample.h"
#include "resample.h"
#include "resample_plan.h"
#include "small_box.h"
#include "band_cases.h"
#include "test_image.h"

/*
 * Whether a child process can run threads: ThreadSanitizer refuses to
 * start threads after a fork of a threaded program, and qemu-user cannot
 * fork one at all.
 */

#if defined(__SANITIZE_THREAD__) || defined(PIXGRID_TEST_EMULATED)
#define PIXGRID_TEST_NO_FORK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PIXGRID_TEST_NO_FORK 1
#endif
#endif
#ifndef PIXGRID_TEST_NO_FORK
#define PIXGRID_TEST_NO_FORK 0
#endif

namespace {

TestImage
Resample(const TestImage &src, int w, int h, double alpha = 1.0,
	const Layout &layout = Layout())
{
    TestImage dst(w, h, layout);
    Pixgrid_Resample(&src.block, w, h, alpha, &dst.block);
    return dst;
}

struct SizeCase {
    int sw, sh, w, h;
    PixgridPath path;		/* The path the case is meant for, in Tk's layout. */
};

/* The path the resampler chooses for these blocks. */
PixgridPath
PathOf(const TestImage &src, int w, int h, const Layout &dstLayout = Layout())
{
    TestImage dst(w, h, dstLayout);
    PixgridPlan plan;
    Pixgrid_PlanResample(&src.block, w, h, &dst.block, &plan);
    return plan.path;
}

bool
IsTkLayout(const Layout &layout)
{
    return layout.pixelSize == 4 && layout.offset == std::array<int, 4>{0, 1, 2, 3};
}

/* Whether resampling src gives the reference's bytes, in bands too. */
::testing::AssertionResult
AgreesWithReference(const TestImage &src, int w, int h, double factor,
	const Layout &dstLayout = Layout())
{
    TestImage got(w, h, dstLayout);
    TestImage want(got);
    TestImage blank(got);
    Pixgrid_Resample(&src.block, w, h, factor, &got.block);
    ReferenceResample(&src.block, w, h, factor, &want.block);
    if (got.bytes != want.bytes) {
	return ::testing::AssertionFailure() << src.block.width << "x" << src.block.height
		<< " -> " << w << "x" << h << " pixelSize " << src.block.pixelSize
		<< " pitch " << src.block.pitch << " factor " << factor;
    }
    const double pixels = (double) src.block.width * src.block.height + (double) w * h;
    for (const BandCase &b : BandCases(h, pixels)) {
	TestImage banded(blank);
	Pixgrid_ResampleBands(&src.block, w, h, factor, &banded.block, b.bands, b.threads);
	if (banded.bytes != want.bytes) {
	    return ::testing::AssertionFailure() << src.block.width << "x" << src.block.height
		    << " -> " << w << "x" << h << " pixelSize " << src.block.pixelSize
		    << " pitch " << src.block.pitch << " factor " << factor << " in "
		    << b.bands << " bands on " << b.threads << " threads";
	}
    }
    return ::testing::AssertionSuccess();
}

std::vector<int>
Greys(TestImage image)
{
    std::vector<int> out;
    for (int y = 0; y < image.block.height; y++) {
	for (int x = 0; x < image.block.width; x++) {
	    auto px = image.Get(x, y);
	    EXPECT_TRUE(px[0] == px[1] && px[1] == px[2]) << "pixel " << x << "," << y;
	    out.push_back(px[0]);
	}
    }
    return out;
}

std::vector<int>
Alphas(TestImage image)
{
    std::vector<int> out;
    for (int y = 0; y < image.block.height; y++) {
	for (int x = 0; x < image.block.width; x++) {
	    out.push_back(image.Get(x, y)[3]);
	}
    }
    return out;
}

const std::vector<int> kGrid3 = {10, 20, 40, 80, 160, 5, 7, 11, 13};

struct GreyCase {
    const char *name;
    int srcW, srcH;
    std::vector<int> levels;
    int alpha;
    int w, h;
    double factor;
    std::vector<int> greys;
    std::vector<int> alphas;
};

class WorkedExample : public ::testing::TestWithParam<GreyCase> {};

TEST_P(WorkedExample, GivesTheStatedPixels)
{
    const GreyCase &c = GetParam();
    TestImage out = Resample(GreyImage(c.srcW, c.srcH, c.levels, c.alpha),
	    c.w, c.h, c.factor);
    EXPECT_EQ(Greys(out), c.greys);
    EXPECT_EQ(Alphas(out), c.alphas);
}

INSTANTIATE_TEST_SUITE_P(Rule, WorkedExample, ::testing::Values(
    GreyCase{"OneByOne", 1, 1, {77}, 255, 1, 1, 1.0, {77}, {255}},
    GreyCase{"SameSizeBlursTowardUpperLeft", 3, 3, kGrid3, 255, 3, 3, 1.0,
	    {10, 16, 33, 56, 86, 46, 31, 53, 40}, std::vector<int>(9, 255)},
    GreyCase{"ThreeByThreeToOne", 3, 3, kGrid3, 255, 1, 1, 1.0, {56}, {255}},
    GreyCase{"TwoByTwoToOneSamplesTopLeftTwice", 2, 2, {10, 20, 30, 40}, 200,
	    1, 1, 1.0, {10}, {200}},
    GreyCase{"HalfAlpha", 2, 2, {10, 20, 30, 40}, 200, 2, 2, 0.5,
	    {10, 16, 23, 28}, {100, 100, 100, 100}},
    GreyCase{"Widen", 2, 1, {10, 50}, 255, 4, 1, 1.0, {10, 10, 36, 36},
	    {255, 255, 255, 255}},
    GreyCase{"ZeroAlphaFactorKeepsColour", 2, 1, {10, 50}, 255, 4, 1, 0.0,
	    {10, 10, 36, 36}, {0, 0, 0, 0}},
    GreyCase{"NegativeAlphaFactorGivesZero", 2, 1, {10, 50}, 255, 2, 1, -0.5,
	    {10, 36}, {0, 0}},
    GreyCase{"NegativeInfiniteAlphaFactorGivesZero", 2, 1, {10, 50}, 0, 2, 1,
	    -INFINITY, {10, 36}, {0, 0}},
    GreyCase{"AlphaAboveOneIsClamped", 2, 1, {10, 50}, 200, 2, 1, 4.0,
	    {10, 36}, {255, 255}},
    /* Width kept, height enlarged: rows repeat, each filtered as above. */
    GreyCase{"SameWidthTaller", 3, 2, {10, 20, 40, 80, 160, 5}, 255, 3, 5, 1.0,
	    {10, 16, 33, 10, 16, 33, 10, 16, 33, 56, 86, 46, 56, 86, 46},
	    std::vector<int>(15, 255)},
    /* Boxes of 2 and 4 columns: (2 * 10 + 20) / 3 and (80 + 20 + 40 + 80 +
     * 160) / 5; alpha (3 * 25) * 0.6 / 3 = 15 and (5 * 25) * 0.6 / 5 = 15,
     * but 0.6 / 3 first would give 14. */
    GreyCase{"ShrinkWithAlphaFactor", 6, 1, {10, 20, 40, 80, 160, 5}, 25, 2, 1, 0.6,
	    {13, 76}, {15, 15}}
), [](const ::testing::TestParamInfo<GreyCase> &param) {
    return std::string(param.param.name);
});

TEST(Rule, AnchorIsScaledNotDivided)
{
    TestImage out = Resample(GreyImage(2, 1, {100, 200}), 98, 1);
    std::vector<int> g = Greys(out);
    EXPECT_EQ(g[49], 100);
    EXPECT_EQ(g[50], 166);
}

TEST(Rule, AlphaIsMultipliedBeforeDivided)
{
    TestImage src(2, 1);
    src.Set(0, 0, {0, 0, 0, 15});
    src.Set(1, 0, {0, 0, 0, 10});
    EXPECT_EQ(Alphas(Resample(src, 2, 1, 0.6)), (std::vector<int>{9, 7}));
}

TEST(Rule, ThreeBytePixelsAreOpaque)
{
    Layout rgb;
    rgb.pixelSize = 3;
    TestImage src(3, 2, rgb);
    for (int y = 0; y < 2; y++) {
	for (int x = 0; x < 3; x++) {
	    src.Set(x, y, {10 * x, 20 * y, 30, 0});
	}
    }
    TestImage full = Resample(src, 5, 3, 1.0);
    TestImage half = Resample(src, 5, 3, 0.5);
    EXPECT_EQ(Alphas(full), std::vector<int>(15, 255));
    EXPECT_EQ(Alphas(half), std::vector<int>(15, 127));
    /* Colour is averaged as for four-byte pixels. */
    TestImage rgba(3, 2);
    for (int y = 0; y < 2; y++) {
	for (int x = 0; x < 3; x++) {
	    rgba.Set(x, y, {10 * x, 20 * y, 30, 255});
	}
    }
    EXPECT_EQ(full.Channels(), Resample(rgba, 5, 3, 1.0).Channels());
}

TEST(Rule, ZeroTargetSizeWritesNothing)
{
    TestImage src = GreyImage(2, 2, {1, 2, 3, 4});
    TestImage dst(3, 3);
    const std::vector<unsigned char> before = dst.bytes;
    Pixgrid_Resample(&src.block, 0, 3, 1.0, &dst.block);
    Pixgrid_Resample(&src.block, 3, 0, 1.0, &dst.block);
    Pixgrid_Resample(&src.block, -1, -1, 1.0, &dst.block);
    EXPECT_EQ(dst.bytes, before);
}

/*
 * Layouts: the same pixels stored with padding, permuted channels or three
 * bytes must give the same result, and padding bytes of the target must
 * not be written.
 */

TEST(Layouts, PaddedPitchAndPermutedOffsetsGiveTheSamePixels)
{
    std::mt19937 rng(7);
    TestImage canonical(9, 7);
    canonical.Randomize(rng);
    const std::vector<int> expected = Resample(canonical, 5, 11, 0.75).Channels();

    const Layout layouts[] = {
	{4, 12, {0, 1, 2, 3}},
	{4, 0, {2, 1, 0, 3}},
	{4, 5, {3, 2, 1, 0}},
	{4, 3, {1, 3, 0, 2}},
    };
    for (const Layout &srcLayout : layouts) {
	for (const Layout &dstLayout : layouts) {
	    TestImage src(9, 7, srcLayout);
	    for (int y = 0; y < 7; y++) {
		for (int x = 0; x < 9; x++) {
		    src.Set(x, y, canonical.Get(x, y));
		}
	    }
	    TestImage dst = Resample(src, 5, 11, 0.75, dstLayout);
	    EXPECT_EQ(dst.Channels(), expected);
	    for (int y = 0; y < 11; y++) {
		for (int p = 0; p < dstLayout.padding; p++) {
		    EXPECT_EQ(dst.At(5, y)[p], 0xA5) << "padding written";
		}
	    }
	}
    }
}

/*
 * Randomized agreement with the plain reference over sizes, layouts and
 * alpha factors.
 */

TEST(Reference, RandomInputsAgreeByteForByte)
{
    std::mt19937 rng(20261222);
    const double factors[] = {1.0, 0.0, 0.5, 0.6, 0.999, 1.0 / 3.0, -0.25,
	    2.0, INFINITY, -INFINITY, std::numeric_limits<double>::quiet_NaN()};
    const Layout layouts[] = {
	{4, 0, {0, 1, 2, 3}}, {4, 7, {2, 1, 0, 3}}, {3, 0, {0, 1, 2, 0}},
	{3, 5, {2, 0, 1, 0}}, {4, 1, {3, 0, 1, 2}},
    };
    std::uniform_int_distribution<int> size(1, 40);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    for (int round = 0; round < 3000; round++) {
	const Layout &layout = layouts[pick(rng) % 5];
	int sw = size(rng), sh = size(rng), w = size(rng), h = size(rng);
	if (round % 10 == 0) {
	    sw = 1 + pick(rng) % 300;
	    w = 1 + pick(rng) % 3;
	}
	double factor = factors[pick(rng) % 11];
	TestImage src(sw, sh, layout);
	src.Randomize(rng);
	ASSERT_TRUE(AgreesWithReference(src, w, h, factor, layouts[pick(rng) % 2]));
    }
}

} // namespace

namespace {

/*
 * The reciprocal used in place of division: exact for every count it
 * serves and every sum a box of that count can have.
 */

TEST(ExactDivide, ReciprocalQuotientIsExactForEveryCountAndSum)
{
    for (int count = 1; count <= PIXGRID_MAX_RECIPROCAL_COUNT; count++) {
	const float r = Pixgrid_Reciprocal(count);
	const uint32_t maxSum = 255u * (uint32_t) count;
	for (uint32_t sum = 0; sum <= maxSum; sum++) {
	    if (Pixgrid_DivideByReciprocal(sum, r) != sum / (uint32_t) count) {
		FAIL() << sum << " / " << count;
	    }
	}
    }
}

TEST(ExactDivide, MultiplyHighDividesEveryInteriorSumByFive)
{
    for (unsigned sum = 0; sum <= PIXGRID_MAX_FIVE_SUM; sum++) {
	ASSERT_EQ((sum * PIXGRID_DIVIDE_BY_FIVE) >> 16, sum / 5) << sum;
    }
}

/*
 * Scales of at most 2 on both axes, in RGBA: same size, mild shrinking,
 * enlarging, mixed; several strips of filtered pixels or gather groups;
 * widths that end in a partial group; one-pixel rows and columns; every
 * alpha mode.
 */

class SmallBoxes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SmallBoxes, AgreeWithTheReferenceInEveryAlphaMode)
{
    const SizeCase &c = GetParam();
    std::mt19937 rng((unsigned) (c.sw * 7 + c.sh * 131 + c.w * 17 + c.h));
    TestImage src(c.sw, c.sh, Layout());
    src.Randomize(rng);
    ASSERT_EQ(PathOf(src, c.w, c.h), PIXGRID_PATH_SMALL_BOX);
    const double factors[] = {1.0, 0.0, 0.37, 0.999, 0.8, 0.7, 0.21, -1.0, 2.0, INFINITY,
	    std::numeric_limits<double>::quiet_NaN()};
    for (const double factor : factors) {
	ASSERT_TRUE(AgreesWithReference(src, c.w, c.h, factor));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallBoxes, ::testing::Values(
    SizeCase{1, 1, 1, 1, PIXGRID_PATH_SMALL_BOX}, SizeCase{1, 1, 9, 5, PIXGRID_PATH_SMALL_BOX}, SizeCase{2, 2, 1, 1, PIXGRID_PATH_SMALL_BOX},
    SizeCase{13, 11, 13, 11, PIXGRID_PATH_SMALL_BOX}, SizeCase{20, 20, 10, 10, PIXGRID_PATH_SMALL_BOX}, SizeCase{19, 17, 10, 9, PIXGRID_PATH_SMALL_BOX},
    SizeCase{30, 20, 20, 30, PIXGRID_PATH_SMALL_BOX}, SizeCase{7, 9, 23, 8, PIXGRID_PATH_SMALL_BOX}, SizeCase{1, 40, 17, 21, PIXGRID_PATH_SMALL_BOX},
    SizeCase{40, 1, 33, 2, PIXGRID_PATH_SMALL_BOX}, SizeCase{5000, 3, 4500, 2, PIXGRID_PATH_SMALL_BOX}, SizeCase{4100, 2, 4099, 3, PIXGRID_PATH_SMALL_BOX},
    SizeCase{600, 2, 9001, 3, PIXGRID_PATH_SMALL_BOX}, SizeCase{4097, 2, 8200, 2, PIXGRID_PATH_SMALL_BOX}, SizeCase{9000, 2, 4500, 1, PIXGRID_PATH_SMALL_BOX},
    SizeCase{3, 700, 5, 1399, PIXGRID_PATH_SMALL_BOX}, SizeCase{64, 48, 127, 95, PIXGRID_PATH_SMALL_BOX}, SizeCase{34, 6, 17, 3, PIXGRID_PATH_SMALL_BOX},
    SizeCase{64, 48, 32, 24, PIXGRID_PATH_SMALL_BOX}, SizeCase{8194, 4, 4097, 4, PIXGRID_PATH_SMALL_BOX}
));

/*
 * Shrinking with boxes of up to 257 samples, RGBA and RGB: counts at and
 * just past that bound, several strips of sums, one axis enlarged.
 */

class MediumBoxes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MediumBoxes, AgreeWithTheReferenceInBothPixelSizes)
{
    const SizeCase &c = GetParam();
    std::mt19937 rng((unsigned) (c.sw * 3 + c.sh * 101 + c.w * 11 + c.h));
    const Layout layouts[] = {{4, 0, {0, 1, 2, 3}}, {3, 0, {0, 1, 2, 0}},
	    {4, 5, {0, 1, 2, 3}}, {3, 1, {0, 1, 2, 0}}};
    const double factors[] = {1.0, 0.0, 0.37, 0.8, 2.0};
    for (const Layout &layout : layouts) {
	TestImage src(c.sw, c.sh, layout);
	src.Randomize(rng);
	ASSERT_EQ(PathOf(src, c.w, c.h), IsTkLayout(layout) ? c.path : PIXGRID_PATH_PLAIN);
	for (const double factor : factors) {
	    ASSERT_TRUE(AgreesWithReference(src, c.w, c.h, factor));
	}
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MediumBoxes, ::testing::Values(
    SizeCase{30, 30, 10, 10, PIXGRID_PATH_MEDIUM_BOX}, SizeCase{100, 75, 32, 24, PIXGRID_PATH_MEDIUM_BOX}, SizeCase{140, 140, 10, 10, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{150, 150, 10, 10, PIXGRID_PATH_MEDIUM_BOX}, SizeCase{224, 224, 16, 16, PIXGRID_PATH_MEDIUM_BOX}, SizeCase{9000, 5, 3000, 2, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{12000, 3, 1200, 1, PIXGRID_PATH_MEDIUM_BOX}, SizeCase{6000, 7, 5990, 3, PIXGRID_PATH_MEDIUM_BOX}, SizeCase{50, 9, 7, 40, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{3, 60, 9, 5, PIXGRID_PATH_MEDIUM_BOX}, SizeCase{2001, 1500, 640, 480, PIXGRID_PATH_MEDIUM_BOX},
    /* Counts of 257 and just past it: 16 x 16 + 1, 128 x 2 + 1 and 256 + 1
     * stay; 129 x 2 + 1 and 257 + 1 go to the prefix sums. */
    SizeCase{150, 150, 10, 10, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{256, 3, 1, 1, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{257, 3, 1, 1, PIXGRID_PATH_PREFIX_SUM},
    SizeCase{511, 2, 1, 1, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{513, 2, 1, 1, PIXGRID_PATH_PREFIX_SUM},
    SizeCase{3, 513, 1, 1, PIXGRID_PATH_PREFIX_SUM}
));

/*
 * A fade on the medium-box path multiplies instead of dividing alpha
 * (fade_table.cpp). The kernels of this build's set, given one count's
 * table entry as a call would make it, against the rule for every alpha
 * sum of that count and for every count: each run of one target column
 * has its own sums, so a wrong multiplier, a missed step or a product
 * near an integer that is not divided shows as one wrong byte. Where the
 * entry is exact the check that inexact tables need must not change it
 * either (tried on every eighth count). Colours ride in the same products
 * and are checked too.
 */

struct FadeRow {
    std::vector<uint16_t> prefix;	/* Four zero lanes, then the sums. */
    std::vector<unsigned char> anchors;
    std::vector<PixgridRun> runs;
    std::vector<std::array<uint32_t, 4>> sums;
};

/* Runs whose channel sums are, for run i, i for alpha and mixtures of i
 * for the colours: every sum from 0 to 255 * count once. */
FadeRow
EverySumOfCount(int count, int boxColumns)
{
    FadeRow row;
    const int nRuns = 255 * count + 1;
    row.prefix.assign((size_t) 4 * (nRuns + boxColumns + 1), 0);
    row.anchors.resize((size_t) 4 * nRuns);
    row.runs.resize((size_t) nRuns);
    row.sums.resize((size_t) nRuns);
    uint16_t *prefix = row.prefix.data() + 4;
    for (int i = 0; i < nRuns; i++) {
	row.runs[(size_t) i] = PixgridRun{i + 1, boxColumns, i, 1};
	for (int k = 0; k < 4; k++) {
	    const uint32_t sum = k == 3 ? (uint32_t) i : (uint32_t) (i * (k + 2) % nRuns);
	    const uint32_t anchor = sum < 255 ? sum : 255;
	    row.sums[(size_t) i][(size_t) k] = sum;
	    row.anchors[(size_t) (4 * i + k)] = (unsigned char) anchor;
	    /* The box of run i is the difference of prefix entries i and
	     * i + boxColumns, which leaves each later entry free to set. */
	    prefix[4 * (i + boxColumns) + k] = (uint16_t) (prefix[4 * i + k] + sum - anchor);
	}
    }
    return row;
}

::testing::AssertionResult
FadeRowIsTheRule(const FadeRow &row, int count, int nRows, double factor,
	const PixgridFadeTable &table)
{
    std::vector<float> reciprocals((size_t) count, Pixgrid_Reciprocal(count));
    PixgridRowJob job;
    memset(&job, 0, sizeof(job));
    job.sums = row.prefix.data() + 4;
    job.runs = row.runs.data();
    job.nRuns = (int) row.runs.size();
    job.nTargets = job.nRuns;
    job.nRows = nRows;
    job.anchorRowPtr = row.anchors.data();
    job.reciprocals = reciprocals.data();
    job.divideMode = PIXGRID_DIVIDE_RECIPROCAL;
    job.alphaMode = Pixgrid_AlphaModeOf(factor);
    job.alphaFactor = factor;
    job.fadePtr = &table;
    std::vector<unsigned char> out((size_t) 4 * job.nRuns + 16, 0);
    Pixgrid_Kernels()->fillRuns16(&job, out.data());
    for (size_t i = 0; i < row.sums.size(); i++) {
	const std::array<uint32_t, 4> &sum = row.sums[i];
	for (size_t k = 0; k < 4; k++) {
	    const int want = k < 3 ? (int) (sum[k] / (uint32_t) count)
		    : ReferenceByte(((double) sum[3] * factor) / count);
	    if (out[4 * i + k] != want) {
		return ::testing::AssertionFailure() << "count " << count << " factor "
			<< factor << " channel " << k << " sum " << sum[k] << ": "
			<< (int) out[4 * i + k] << ", the rule " << want
			<< (table.checked ? " (checked)" : "");
	    }
	}
    }
    return ::testing::AssertionSuccess();
}

TEST(FadeKernels, EveryCountAndSumGiveTheRule)
{
    /* 0.7 and 0.58 need the check for all or most counts. */
    std::vector<double> factors = {0.7, 0.8, 0.5, 0.999, 1e-9, 0.58};
    std::mt19937 rng(18);
    factors.push_back(std::uniform_real_distribution<double>(0.0, 1.0)(rng));
    std::vector<int> exact(factors.size(), 0);
    for (int count = 2; count <= PIXGRID_MEDIUM_MAX_COUNT; count++) {
	/* Both ways of indexing the table by count, by rows and columns. */
	const int nRows = count % 2 == 1 ? 2 : 1;
	const FadeRow row = EverySumOfCount(count, (count - 1) / nRows);
	for (size_t f = 0; f < factors.size(); f++) {
	    PixgridFadeTable table;
	    memset(&table, 0, sizeof(table));
	    float multiplier;
	    const int isExact = Pixgrid_FadeMultiplierOf(count, factors[f], &multiplier);
	    exact[f] += isExact;
	    for (int k = 0; k < 3; k++) {
		table.lanes[count][k] = Pixgrid_Reciprocal(count);
	    }
	    table.lanes[count][3] = multiplier;
	    table.checked = !isExact;
	    /*
	     * Under a sanitizer or an emulator, exact multipliers are held to
	     * every sum on a sample of counts; the factors that need the
	     * check always.
	     */
	    const bool sampled = PIXGRID_TEST_SHORT_BANDS && isExact && count % 8 != 1;
	    if (!sampled) {
		ASSERT_TRUE(FadeRowIsTheRule(row, count, nRows, factors[f], table));
	    }
	    /* The check with an exact multiplier, on a sample of counts. */
	    if (isExact && count % 8 == 1) {
		table.checked = 1;
		ASSERT_TRUE(FadeRowIsTheRule(row, count, nRows, factors[f], table));
	    }
	}
    }
    /* The factors that need no check, as the README says. */
    for (size_t f = 0; f < factors.size(); f++) {
	const double factor = factors[f];
	if (factor == 0.8 || factor == 0.5 || factor == 0.999 || factor == 1e-9) {
	    EXPECT_EQ(exact[f], PIXGRID_MEDIUM_MAX_COUNT - 1) << "factor " << factor;
	}
    }
}

/*
 * Whole calls large enough to use the fade table, against the reference:
 * several strips, edges with boxes of other sizes, one axis kept, and
 * alpha sums on the integers where 0.7's products need a division.
 */

class FadeCalls : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FadeCalls, AgreeWithTheReferenceAtEveryFade)
{
    const SizeCase &c = GetParam();
    std::mt19937 rng((unsigned) (c.sw * 5 + c.sh * 37 + c.w * 3 + c.h));
    TestImage src(c.sw, c.sh);
    src.Randomize(rng);
    /* Every tenth row at alpha 10 or 250, whose sums 0.7 turns into integers. */
    for (int y = 0; y < c.sh; y += 10) {
	for (int x = 0; x < c.sw; x++) {
	    src.At(x, y)[3] = (unsigned char) (y % 20 == 0 ? 10 : 250);
	}
    }
    ASSERT_EQ(PathOf(src, c.w, c.h), c.path);
    for (const double factor : {0.7, 0.8, 0.58}) {
	TestImage dst(c.w, c.h);
	PixgridPlan plan;
	Pixgrid_PlanResample(&src.block, c.w, c.h, &dst.block, &plan);
	PixgridJob job = {&src.block, &dst.block, c.w, c.h, 0, c.h, &plan,
		Pixgrid_AlphaModeOf(factor), factor, Pixgrid_Kernels(), NULL, NULL};
	PixgridFadeTable table;
	ASSERT_TRUE(Pixgrid_FadeTableOf(&job, &table)) << "no fade table for this size";
	ASSERT_TRUE(AgreesWithReference(src, c.w, c.h, factor));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FadeCalls, ::testing::Values(
    SizeCase{1000, 1000, 333, 333, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{1201, 901, 240, 181, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{9001, 60, 3001, 20, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{700, 2100, 700, 300, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{3000, 400, 250, 133, PIXGRID_PATH_MEDIUM_BOX}
));

/*
 * The resampler's workspace lives on the stack within 64 KiB: every path
 * runs on a thread whose whole stack is 64 KiB plus room for the test's
 * own frames. Overflowing it would crash the test program. Sanitizers
 * enlarge frames, so the check runs in the plain builds only. Where the
 * system's smallest thread stack is larger (128 KiB on aarch64), that is
 * the stack, a looser check.
 */

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PIXGRID_TEST_STACK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PIXGRID_TEST_STACK 0
#endif
#endif
#ifndef PIXGRID_TEST_STACK
#define PIXGRID_TEST_STACK 1
#endif

/* With bands 1, the calling thread alone; else it runs a band too. */
struct StackJob {
    const TestImage *src;
    TestImage *dst;
    int bands;
};

void *
RunOnSmallStack(void *data)
{
    StackJob *job = static_cast<StackJob *>(data);
    if (job->bands == 1) {
	Pixgrid_Resample(&job->src->block, job->dst->block.width, job->dst->block.height,
		0.5, &job->dst->block);
    } else {
	Pixgrid_ResampleBands(&job->src->block, job->dst->block.width,
		job->dst->block.height, 0.5, &job->dst->block, job->bands, job->bands);
    }
    return nullptr;
}

TEST(Stack, EveryPathFitsInABoundedStack)
{
    if (!PIXGRID_TEST_STACK) {
	GTEST_SKIP() << "frames are larger under a sanitizer";
    }
    const SizeCase cases[] = {{50, 40, 60, 50, PIXGRID_PATH_SMALL_BOX},
	    {300, 300, 30, 30, PIXGRID_PATH_MEDIUM_BOX}, {900, 900, 9, 9, PIXGRID_PATH_PREFIX_SUM},
	    {40, 30, 20, 15, PIXGRID_PATH_SMALL_BOX}, {6000, 1, 1, 1, PIXGRID_PATH_PLAIN}};
    const Layout layouts[] = {{4, 0, {0, 1, 2, 3}}, {4, 0, {2, 1, 0, 3}}};
    std::mt19937 rng(3);
    for (const SizeCase &c : cases) {
	for (const Layout &layout : layouts) {
	  for (const int bands : {1, 3}) {
	    TestImage src(c.sw, c.sh, layout);
	    src.Randomize(rng);
	    ASSERT_EQ(PathOf(src, c.w, c.h), IsTkLayout(layout) ? c.path : PIXGRID_PATH_PLAIN);
	    TestImage dst(c.w, c.h, Layout());
	    StackJob job = {&src, &dst, bands};
	    pthread_attr_t attr;
	    pthread_attr_init(&attr);
	    const size_t stackSize = std::max<size_t>((64 + 24) * 1024, PTHREAD_STACK_MIN);
	    ASSERT_EQ(pthread_attr_setstacksize(&attr, stackSize), 0);
	    pthread_t thread;
	    ASSERT_EQ(pthread_create(&thread, &attr, RunOnSmallStack, &job), 0);
	    pthread_join(thread, nullptr);
	    pthread_attr_destroy(&attr);
	    TestImage want(c.w, c.h, Layout());
	    ReferenceResample(&src.block, c.w, c.h, 0.5, &want.block);
	    ASSERT_EQ(dst.bytes, want.bytes) << bands << " bands";
	  }
	}
    }
}

/*
 * Runs a check in a child process, so that a resampler that never
 * returns fails the test after the bound instead of hanging the suite.
 * Where no child can run threads the check runs here, unbounded; the
 * plain builds of the same tests hold the bound.
 */

::testing::AssertionResult
WithinSeconds(int seconds, const std::function<::testing::AssertionResult()> &check)
{
    if (PIXGRID_TEST_NO_FORK) {
	return check();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
	return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
    }
    if (child == 0) {
	const ::testing::AssertionResult result = check();
	if (!result) {
	    std::fprintf(stderr, "%s\n", result.message());
	}
	_exit(result ? 0 : 1);
    }
    const int stepMicroseconds = 10000;
    for (long waited = 0; ; waited += stepMicroseconds) {
	int status = 0;
	if (waitpid(child, &status, WNOHANG) == child) {
	    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
		return ::testing::AssertionSuccess();
	    }
	    return ::testing::AssertionFailure() << "the check failed (status " << status
		    << "; its message is above)";
	}
	if (waited >= seconds * 1000000L) {
	    kill(child, SIGKILL);
	    waitpid(child, &status, 0);
	    return ::testing::AssertionFailure() << "did not finish within " << seconds << " s";
	}
	usleep(stepMicroseconds);
    }
}

/*
 * The widest box at the prefix sums' strip limit and a column either
 * side: at the limit a strip must still take the box (a strip planner
 * that took none would never finish), one past it is the plain rule's.
 * Each case takes milliseconds; the bound is for a resampler that loops.
 */

class StripLimits : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StripLimits, FinishAndAgreeWithTheReference)
{
    const SizeCase &c = GetParam();
    std::mt19937 rng((unsigned) (c.sw * 13 + c.sh * 7 + c.w * 5 + c.h));
    const Layout srcLayouts[] = {{4, 0, {0, 1, 2, 3}}, {3, 0, {0, 1, 2, 0}}};
    for (const Layout &srcLayout : srcLayouts) {
	TestImage src(c.sw, c.sh, srcLayout);
	src.Randomize(rng);
	ASSERT_EQ(PathOf(src, c.w, c.h), IsTkLayout(srcLayout) ? c.path : PIXGRID_PATH_PLAIN);
	ASSERT_TRUE(WithinSeconds(10, [&]() {
	    for (const double factor : {1.0, 0.37, 0.0}) {
		const ::testing::AssertionResult result = AgreesWithReference(src, c.w, c.h,
			factor);
		if (!result) {
		    return result;
		}
	    }
	    return ::testing::AssertionSuccess();
	}));
    }
}

/* Widest boxes of 2557, 2558 (PIXGRID_PREFIX_MAX_COLUMNS) and 2559 or 2560 columns. */
INSTANTIATE_TEST_SUITE_P(Sizes, StripLimits, ::testing::Values(
    SizeCase{5114, 1, 1, 1, PIXGRID_PATH_PREFIX_SUM}, SizeCase{5116, 1, 1, 1, PIXGRID_PATH_PREFIX_SUM},
    SizeCase{5118, 1, 1, 1, PIXGRID_PATH_PLAIN}, SizeCase{5116, 1, 2, 1, PIXGRID_PATH_PREFIX_SUM},
    SizeCase{5115, 2, 2, 1, PIXGRID_PATH_PREFIX_SUM}, SizeCase{7674, 1, 3, 1, PIXGRID_PATH_PREFIX_SUM},
    SizeCase{5116, 3, 2, 2, PIXGRID_PATH_PREFIX_SUM}, SizeCase{5118, 1, 2, 1, PIXGRID_PATH_PLAIN}
));

static_assert(PIXGRID_PREFIX_MAX_COLUMNS == 2558, "the strip limit's cases are sized for 2558");

/*
 * Sizes at and beyond the edges of the resampler's strategies: several
 * strips each way, boxes wider than a strip, counts beyond what single
 * precision divides exactly, factors above 100 and below 1/100, widths
 * that are no multiple of a vector, in every layout and alpha mode.
 */

class Extremes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Extremes, AgreeWithTheReferenceInEveryLayout)
{
    const SizeCase &c = GetParam();
    std::mt19937 rng((unsigned) (c.sw * 131 + c.sh * 17 + c.w * 7 + c.h));
    const Layout srcLayouts[] = {
	{4, 0, {0, 1, 2, 3}}, {3, 0, {0, 1, 2, 0}}, {4, 9, {3, 1, 2, 0}},
	{3, 2, {2, 1, 0, 0}},
    };
    const Layout dstLayouts[] = {{4, 0, {0, 1, 2, 3}}, {4, 3, {1, 2, 3, 0}}};
    const double factors[] = {1.0, 0.37, 0.0};
    int round = 0;
    for (const Layout &srcLayout : srcLayouts) {
	TestImage src(c.sw, c.sh, srcLayout);
	src.Randomize(rng);
	ASSERT_EQ(PathOf(src, c.w, c.h), IsTkLayout(srcLayout) ? c.path : PIXGRID_PATH_PLAIN);
	for (const double factor : factors) {
	    ASSERT_TRUE(AgreesWithReference(src, c.w, c.h, factor, dstLayouts[round++ % 2]));
	}
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Extremes, ::testing::Values(
    SizeCase{1, 1, 1, 1, PIXGRID_PATH_SMALL_BOX}, SizeCase{1, 1, 301, 7, PIXGRID_PATH_SMALL_BOX}, SizeCase{7, 301, 1, 1, PIXGRID_PATH_PREFIX_SUM},
    SizeCase{1, 9, 5, 1, PIXGRID_PATH_MEDIUM_BOX}, SizeCase{3000, 2, 20, 2, PIXGRID_PATH_PREFIX_SUM}, SizeCase{2600, 3, 2600, 3, PIXGRID_PATH_SMALL_BOX},
    SizeCase{5, 3, 2100, 4, PIXGRID_PATH_SMALL_BOX}, SizeCase{3000, 1, 1, 1, PIXGRID_PATH_PREFIX_SUM}, SizeCase{700, 700, 2, 2, PIXGRID_PATH_PREFIX_SUM},
    SizeCase{300, 300, 7, 7, PIXGRID_PATH_PREFIX_SUM}, SizeCase{37, 29, 19, 31, PIXGRID_PATH_SMALL_BOX}, SizeCase{17, 13, 1700, 3, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{2, 1500, 3, 11, PIXGRID_PATH_PREFIX_SUM}, SizeCase{101, 3, 1, 2, PIXGRID_PATH_MEDIUM_BOX}, SizeCase{33, 17, 16, 8, PIXGRID_PATH_MEDIUM_BOX},
    SizeCase{250, 2, 1, 1, PIXGRID_PATH_MEDIUM_BOX}, SizeCase{61, 2, 1, 1, PIXGRID_PATH_MEDIUM_BOX},
    /* Boxes wider than a prefix-sum strip. */
    SizeCase{6000, 2, 1, 1, PIXGRID_PATH_PLAIN}, SizeCase{8000, 3, 2, 1, PIXGRID_PATH_PLAIN}
));

} // namespace

namespace {

/*
 * The plain rule serves every layout but Tk's: each of them, over boxes
 * of every size class, against the reference. Small images with few
 * samples per box, where counting the anchor once or a sample twice moves
 * every value.
 */

TEST(Plain, EveryOtherLayoutAgreesWithTheReference)
{
    const Layout layouts[] = {
	{3, 0, {0, 1, 2, 0}}, {3, 2, {2, 1, 0, 0}}, {4, 0, {2, 1, 0, 3}},
	{4, 5, {3, 0, 1, 2}}, {4, 0, {1, 2, 3, 0}},
    };
    const SizeCase sizes[] = {
	{3, 3, 3, 3, PIXGRID_PATH_PLAIN}, {2, 2, 1, 1, PIXGRID_PATH_PLAIN},
	{5, 4, 11, 9, PIXGRID_PATH_PLAIN}, {31, 17, 7, 5, PIXGRID_PATH_PLAIN},
	{300, 40, 3, 2, PIXGRID_PATH_PLAIN}, {9, 600, 2, 1, PIXGRID_PATH_PLAIN},
    };
    const double factors[] = {1.0, 0.6, 0.0, 2.0};
    std::mt19937 rng(11);
    for (const Layout &layout : layouts) {
	for (const SizeCase &c : sizes) {
	    TestImage src(c.sw, c.sh, layout);
	    src.Randomize(rng);
	    ASSERT_EQ(PathOf(src, c.w, c.h), PIXGRID_PATH_PLAIN);
	    for (const double factor : factors) {
		ASSERT_TRUE(AgreesWithReference(src, c.w, c.h, factor));
	    }
	}
	/* A Tk-layout source into a target of another layout. */
	TestImage src(13, 7);
	src.Randomize(rng);
	ASSERT_EQ(PathOf(src, 5, 3, layout), layout.pixelSize == 4 && IsTkLayout(layout)
		? PIXGRID_PATH_MEDIUM_BOX : PIXGRID_PATH_PLAIN);
	if (layout.pixelSize == 4) {
	    ASSERT_TRUE(AgreesWithReference(src, 5, 3, 0.6, layout));
	}
    }
}

/*
 * Single precision divides exactly up to PIXGRID_MAX_FLOAT_COUNT: the
 * sums closest to and at every multiple of each count, the only ones
 * where a rounded quotient could reach or miss an integer.
 */

TEST(ExactDivide, FloatQuotientIsExactUpToItsBound)
{
    for (uint32_t count = PIXGRID_MAX_RECIPROCAL_COUNT + 1;
	    count <= PIXGRID_MAX_FLOAT_COUNT; count++) {
	for (uint32_t k = 1; k <= 255; k++) {
	    const uint32_t sums[2] = {k * count - 1, k * count};
	    for (const uint32_t sum : sums) {
		if (Pixgrid_DivideFloat(sum, (float) count) != sum / count) {
		    FAIL() << sum << " / " << count;
		}
	    }
	}
    }
}

/*
 * The small-box kernels of this build's kernel set against the rule for
 * every interior sum of every channel: pixel pairs whose second pixel's
 * sum is s, for each s, and each pixel checked against its own
 * neighbours. Alpha is checked where the divisor says the kernel gives it
 * exactly; elsewhere the path mends it from the rule's table, which must
 * equal the rule.
 */

struct Rows {
    std::vector<unsigned char> row, above;
};

Rows
EverySumRows()
{
    Rows rows;
    for (int s = 0; s <= PIXGRID_MAX_FIVE_SUM; s++) {
	int rest = s;
	const int cur = rest / 2 < 255 ? rest / 2 : 255;
	rest -= 2 * cur;
	const int left = rest < 255 ? rest : 255;
	rest -= left;
	const int up = rest < 255 ? rest : 255;
	const int upLeft = rest - up;
	for (int k = 0; k < 4; k++) {
	    rows.row.push_back((unsigned char) left);
	}
	for (int k = 0; k < 4; k++) {
	    rows.row.push_back((unsigned char) cur);
	}
	for (int k = 0; k < 4; k++) {
	    rows.above.push_back((unsigned char) upLeft);
	}
	for (int k = 0; k < 4; k++) {
	    rows.above.push_back((unsigned char) up);
	}
    }
    return rows;
}

TEST(SmallBoxKernels, FilterAndHalveGiveTheRuleForEverySum)
{
    const PixgridKernels *kernels = Pixgrid_Kernels();
    EXPECT_STREQ(kernels->name, Pixgrid_KernelSetName());
    std::vector<double> factors = {1.0, 0.0, 0.8, 0.7, 0.21, 0.29, 0.5, 1.0 / 3.0,
	    0.999, 1e-9, 2.0, -1.0, INFINITY, std::numeric_limits<double>::quiet_NaN()};
    std::mt19937 rng(5);
    for (int i = 0; i < 60; i++) {
	factors.push_back(std::uniform_real_distribution<double>(0.0, 1.0)(rng));
    }
    const Rows rows = EverySumRows();
    const int nPixels = (int) rows.row.size() / 4;
    for (const double factor : factors) {
	PixgridFiveDivisor div;
	Pixgrid_FiveDivisorOf(Pixgrid_AlphaModeOf(factor), factor, &div);
	for (int s = 0; s <= PIXGRID_MAX_FIVE_SUM; s++) {
	    ASSERT_EQ(div.alphaOfSum[s], ReferenceByte(((double) s * factor) / 5.0))
		    << "factor " << factor << " sum " << s;
	}
	if (factor == 1.0 || factor == 0.8 || factor == 0.5 || factor == 0.0) {
	    EXPECT_TRUE(div.exact) << "factor " << factor;
	}

	/* Every pixel but the first, which has no left neighbour here. */
	std::vector<unsigned char> filtered(rows.row.size());
	kernels->filterRow(rows.row.data() + 4, rows.above.data() + 4, nPixels - 1, &div,
		filtered.data() + 4);
	std::vector<unsigned char> halved(rows.row.size() / 2);
	kernels->halveRow(rows.row.data(), rows.above.data(), nPixels / 2, &div,
		halved.data());
	for (int i = 1; i < nPixels; i++) {
	    for (int k = 0; k < 4; k++) {
		const int b = 4 * i + k;
		const int sum = 2 * rows.row[b] + rows.row[b - 4] + rows.above[b] + rows.above[b - 4];
		const int want = k < 3 ? sum / 5 : div.alphaOfSum[sum];
		if (k < 3 || div.exact) {
		    ASSERT_EQ(filtered[b], want) << "factor " << factor << " pixel " << i
			    << " channel " << k << " sum " << sum;
		    if (i % 2 == 1) {
			ASSERT_EQ(halved[4 * (i / 2) + k], want) << "halved, factor " << factor
				<< " sum " << sum;
		    }
		}
	    }
	}
    }
}

} // namespace
