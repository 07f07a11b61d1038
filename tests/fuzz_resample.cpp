/*
 * fuzz_resample.cpp --
 *
 *	libFuzzer target: decodes its input into a source and a target, each
 *	with its size and layout, a rule (pix_grid's box rule, or the area
 *	rule with its blend and orientation), an alpha factor and the
 *	source's pixels, resamples, and requires every byte of the target
 *	buffer, row padding included, to equal the plain reference's of that
 *	rule, on one thread and cut into bands on several. The same file is
 *	linked with each kernel set's build of the resampler.
 *
 *	Input, all integers little-endian; a shorter input reads as if
 *	padded with zero bytes:
 *	  0-11	 source width and height, target width and height, 24 bits
 *		 each; a size of 0 reads as 1
 *	  12	 bits 0-2, empty targets: 1 width 0, 2 height 0, 3 width
 *		 negated, 4 height negated, 5 both, else none of these;
 *		 bit 7 the area rule (else the box rule), and for it bit 6
 *		 -blend straight (else weighted), bits 3-5 the orientation
 *		 less 1 (the target size is the upright one), and bits 0-2
 *		 6 or 7 its stream with 8- or 16-bit samples instead of
 *		 photo blocks: bit 1 of byte 13 RGB (else grey), bit 0 of
 *		 byte 13 source alpha, bit 0 of byte 14 target alpha; the
 *		 samples are taken from the generated source pixels (for 16
 *		 bits, a byte and the next of its pixel)
 *	  13, 14 source and target layout (DecodeLayout)
 *	  15, 16 source and target row padding (DecodePadding)
 *	  17	 alpha: below 128 1.0, below 224 an entry of ALPHA_FACTORS,
 *		 else the double in bytes 18-25
 *	  26-32	 source pattern: kind, parameter, noise (below 128 none, else
 *		 up to n - 127 either way), 32-bit seed
 *	  33	 threads: 0 one thread; else 1 + (bits 0-5) bands, on as many
 *		 threads or with bit 6 on a third of them, at most one a
 *		 row; with bit 7 the planner's own choice for that many
 *		 threads. The result must equal one thread's, and the
 *		 reference's
 *	  34-	 source bytes, laid over the start of the pattern
 *	Inputs over MEMORY_CAP or the work caps are skipped (and so are
 *	large targets of the small path for a while after each; see
 *	STREAMED_TIME_SHARE).
 *
 *	At exit the target prints how many inputs reached each path, with
 *	the facts of those inputs that decide the paths' inner cases, for
 *	each rule.
 */

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <limits>
#include <memory>

#include "area_axis.h"
#include "area_plan.h"
#include "area_resample.h"
#include "area_stream.h"
#include "fuzz_support.h"
#include "resample.h"
#include "resample_plan.h"

namespace {

const int HEADER_BYTES = 34;

/* Source bytes plus both target buffers. */
const double MEMORY_CAP = 64.0 * 1024 * 1024;

/*
 * Time, in units of about 6 ns, as measured on the resampler as it is:
 * per source pixel, generating and reading it; per source row, the fast
 * paths' loops over narrow rows; per target row and column, their set-up;
 * per target row, a pass over the source row's width (a distinct box row
 * at most once per source row); per target pixel, the reference's box and
 * anchor plus the fast path's own work, or for the plain path the same
 * loop as the reference's, instrumented. WORK_CAP keeps an input within
 * about 6 ms; images one pixel thick have a larger cap, since their
 * length costs a row or a column at a time.
 */
const double WORK_CAP = 1.0e6;
const double THIN_WORK_CAP = 1.6e6;
const double SOURCE_PIXEL_WORK = 2.0;
const double SOURCE_ROW_WORK = 12.0;
const double TARGET_LINE_WORK = 30.0;
const double TARGET_ROW_PASS_WORK = 4.0;
const double FAST_PIXEL_WORK = 15.0;
const double PLAIN_SAMPLE_WORK = 25.0;

/*
 * Targets over 16 MiB, where the small path streams its stores, cost the
 * reference over 100 ms however small their boxes. Their cap admits
 * doubling 1024 x 1025; and they run only while they have taken at most
 * a tenth of the time so far (and always when they are the first), so
 * that the inputs derived from them do not crowd out all others.
 */
const double STREAMED_BYTES = 16.0 * 1024 * 1024;
const double STREAMED_WORK_CAP = 100.0e6;
const double STREAMED_TIME_SHARE = 0.1;

/*
 * The area rule, in the same units, as measured on its code as it is:
 * per source row and overlapping pair of source and target columns (the
 * fast code's horizontal pass) and per source row and target column (its
 * vertical pass), together; per pair of overlapping positions on both
 * axes, a sample of the reference; per pair of positions on one axis, the
 * reference's search of the overlaps, which tries every source position
 * for every target position. The fast code's strip width is used only to
 * report how many inputs went past it.
 */
const double AREA_ROW_WORK = 40.0;
const double AREA_FAST_ROW_WORK = 8.0;	/* The paths for Tk's layout. */
const double AREA_SAMPLE_WORK = 5.0;
const double AREA_AXIS_WORK = 0.4;
const int AREA_STRIP_COLUMNS = 256;

const double ALPHA_FACTORS[] = {
    1.0, 0.0, -0.0, 0.5, 0.6, 1.0 / 3.0, 1.0 / 255.0, 0.99999999999999989,
    1e-300, 5e-324, -1.0, -1e-300, 1.0000000000000002, 2.0, 255.0, 1e300,
    INFINITY, -INFINITY, std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN()
};

const int PERMUTATIONS[24][4] = {
    {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {0, 3, 2, 1},
    {1, 0, 2, 3}, {1, 0, 3, 2}, {1, 2, 0, 3}, {1, 2, 3, 0}, {1, 3, 0, 2}, {1, 3, 2, 0},
    {2, 0, 1, 3}, {2, 0, 3, 1}, {2, 1, 0, 3}, {2, 1, 3, 0}, {2, 3, 0, 1}, {2, 3, 1, 0},
    {3, 0, 1, 2}, {3, 0, 2, 1}, {3, 1, 0, 2}, {3, 1, 2, 0}, {3, 2, 0, 1}, {3, 2, 1, 0}
};

/*
 * Strip limits of the paths as the resampler has them today, used only to
 * report how many inputs went past them.
 */
const int SMALL_STRIP_PIXELS = 4096;
const int MEDIUM_STRIP_TARGETS = 1024;
const int MEDIUM_STRIP_COLUMNS = 4096;
const int PREFIX_STRIP_RUNS = 640;

/*
 *----------------------------------------------------------------------
 *
 * DecodeLayout --
 *
 *	Decodes a layout byte. Low four bits: 0-11 Tk's own layout, the
 *	common case; 12 colours permuted, alpha last; 13 alpha first; 14 a
 *	source's three-byte pixels, colours permuted, whose alpha offset may
 *	point past the pixel (it must never be read); 15, and 14 for a
 *	target, other permutations of four bytes. The high four bits choose
 *	the permutation.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Sets blockPtr->pixelSize and blockPtr->offset.
 *
 *----------------------------------------------------------------------
 */

void
DecodeLayout(
    uint8_t code,			/* Input byte. */
    bool source,			/* Three-byte pixels allowed. */
    Tk_PhotoImageBlock *blockPtr)	/* Receives the layout. */
{
    /* Indices into PERMUTATIONS: alpha at offset 3, or at offset 0. */
    static const int alphaLast[6] = {0, 2, 6, 8, 12, 14};
    static const int alphaFirst[6] = {9, 11, 15, 17, 21, 23};
    const int kind = code & 15, choice = code >> 4;
    int perm = 0;
    blockPtr->pixelSize = 4;
    if (kind == 12) {
	perm = alphaLast[choice % 6];
    } else if (kind == 13) {
	perm = alphaFirst[choice % 6];
    } else if (kind == 14 && source) {
	perm = alphaLast[choice % 6];
	blockPtr->pixelSize = 3;
    } else if (kind >= 14) {
	perm = (choice + 16 * (kind - 14)) % 24;
    }
    for (int k = 0; k < 4; k++) {
	blockPtr->offset[k] = PERMUTATIONS[perm][k];
    }
    if (blockPtr->pixelSize == 3) {
	blockPtr->offset[3] = (choice & 8) ? 3 : 0;
    }
}

/* Row padding: none for most byte values, else 0 to 63 bytes. */

int
DecodePadding(
    uint8_t code)
{
    return code < 192 ? 0 : code - 192;
}

int
DecodeSize(
    const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16;
}

double
DecodeAlpha(
    const uint8_t *header)
{
    const int code = header[17];
    const int nFactors = (int) (sizeof(ALPHA_FACTORS) / sizeof(ALPHA_FACTORS[0]));
    if (code < 128) {
	return 1.0;
    }
    if (code < 224) {
	return ALPHA_FACTORS[(code - 128) % nFactors];
    }
    double alpha;
    memcpy(&alpha, header + 18, sizeof(alpha));
    return alpha;
}

/*
 * What the run covered: inputs per path, and per path the inputs with each
 * fact that selects an inner case of a path.
 */

enum Fact {
    FACT_INPUTS,
    FACT_COUNT_OVER_65536,	/* Largest count: the double division. */
    FACT_TARGET_OVER_16MIB,	/* The small path's streamed stores. */
    FACT_WIDTH_OVER_4096,	/* Source or target. */
    FACT_STRIPS,		/* Past the path's own strip limit. */
    FACT_HALVING,		/* Source width exactly twice the target's. */
    FACT_ALPHA_ONE,
    FACT_ALPHA_ZERO,		/* 0, negative or NaN. */
    FACT_ALPHA_BELOW_ONE,	/* In (0, 1). */
    FACT_ALPHA_ABOVE_ONE,
    FACT_COUNT
};

const char *const FACT_NAMES[FACT_COUNT] = {
    "inputs", "count>65536", "target>16MiB", "width>4096", "strips", "halving",
    "alpha=1", "alpha<=0", "alpha<1", "alpha>1"
};

unsigned long long counts[PIXGRID_PATH_COUNT][FACT_COUNT];
unsigned long long skipped;

/*
 * The area rule's code paths: on photo blocks, the planner's (as they
 * come in PixgridAreaPath); the stream with 8- and with 16-bit samples.
 */

enum {
    AREA_STREAM_8 = PIXGRID_AREA_PATH_COUNT,
    AREA_STREAM_16,
    AREA_PATH_COUNT
};
typedef int AreaPath;

const char *const AREA_STREAM_NAMES[2] = {"area-stream-8", "area-stream-16"};

enum AreaFact {
    AREA_FACT_INPUTS,
    AREA_FACT_STRAIGHT,		/* -blend straight. */
    AREA_FACT_NO_ALPHA,		/* Three-byte pixels, or no source alpha. */
    AREA_FACT_FLIPPED,		/* Orientations 2 to 4. */
    AREA_FACT_TURNED,		/* Orientations 5 to 8: rows into columns. */
    AREA_FACT_STRIPS,		/* Stored result wider than a strip. */
    AREA_FACT_WITHIN,		/* Target rows inside one source row. */
    AREA_FACT_SHRINK_8,		/* By 8 or more on both axes. */
    AREA_FACT_SMALL_WEIGHTS,	/* Interior weight at most 128 (reduced). */
    AREA_FACT_SMALL_AREA,	/* Reduced area at most 128. */
    AREA_FACT_ALPHA_ONE,
    AREA_FACT_ALPHA_ZERO,	/* 0, negative or NaN. */
    AREA_FACT_ALPHA_BELOW_ONE,
    AREA_FACT_ALPHA_ABOVE_ONE,
    AREA_FACT_COUNT
};

const char *const AREA_FACT_NAMES[AREA_FACT_COUNT] = {
    "inputs", "straight", "no-alpha", "flipped", "turned", "strips", "within-row",
    "shrink>=8", "weights<=128", "area<=128", "alpha=1", "alpha<=0", "alpha<1", "alpha>1"
};

/* An area path's name in the report. */

const char *
AreaPathName(
    AreaPath path)
{
    static char names[PIXGRID_AREA_PATH_COUNT][32];
    if (path >= AREA_STREAM_8) {
	return AREA_STREAM_NAMES[path - AREA_STREAM_8];
    }
    if (names[path][0] == '\0') {
	snprintf(names[path], sizeof(names[path]), "area-%s",
		Pixgrid_AreaPathName((PixgridAreaPath) path));
    }
    return names[path];
}

unsigned long long areaCounts[AREA_PATH_COUNT][AREA_FACT_COUNT];
double areaMs[AREA_PATH_COUNT];

/* Inputs by time taken: under 1, 10 and 100 ms, and longer. */
unsigned long long timeCounts[4];
double slowestMs;
double pathMs[PIXGRID_PATH_COUNT];

/* When the first input came, and the time taken by streamed targets. */
double firstMs = -1.0;
double streamedMs;
unsigned long long deferred;
unsigned long long bandedInputs;		/* Inputs also run in bands. */

/*
 *----------------------------------------------------------------------
 *
 * PastStripLimit --
 *
 *	Whether an input's sizes take a path past the strip limit of its
 *	stack buffers, so that it fills the target in more than one strip.
 *
 * Results:
 *	True or false; false for paths without strips.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

bool
PastStripLimit(
    PixgridPath path,
    int sourceWidth,
    int targetWidth)
{
    /* Each run is a distinct anchor: every target column when shrinking. */
    const int runs = targetWidth < sourceWidth ? targetWidth : sourceWidth;
    switch (path) {
    case PIXGRID_PATH_SMALL_BOX:
	return targetWidth > SMALL_STRIP_PIXELS || sourceWidth > SMALL_STRIP_PIXELS;
    case PIXGRID_PATH_MEDIUM_BOX:
	return targetWidth > MEDIUM_STRIP_TARGETS || sourceWidth > MEDIUM_STRIP_COLUMNS;
    case PIXGRID_PATH_PREFIX_SUM:
	return runs > PREFIX_STRIP_RUNS || sourceWidth > PIXGRID_PREFIX_MAX_COLUMNS;
    default:
	return false;
    }
}

/* Counts an input that is about to run under its path and its facts. */

void
Count(
    const PixgridPlan &plan,
    const Tk_PhotoImageBlock &src,
    int w, int h,
    double alpha)
{
    unsigned long long *c = counts[plan.path];
    c[FACT_INPUTS]++;
    if (plan.path != PIXGRID_PATH_NONE) {
	const double count = 1.0 + (double) plan.x.largestBox * (double) plan.y.largestBox;
	c[FACT_COUNT_OVER_65536] += count > 65536.0;
	c[FACT_TARGET_OVER_16MIB] += (double) w * (double) h * 4.0 > STREAMED_BYTES;
	c[FACT_WIDTH_OVER_4096] += w > 4096 || src.width > 4096;
	c[FACT_STRIPS] += PastStripLimit(plan.path, src.width, w);
	c[FACT_HALVING] += src.width == 2 * w;
    }
    if (alpha == 1.0) {
	c[FACT_ALPHA_ONE]++;
    } else if (!(alpha > 0.0)) {
	c[FACT_ALPHA_ZERO]++;
    } else if (alpha < 1.0) {
	c[FACT_ALPHA_BELOW_ONE]++;
    } else {
	c[FACT_ALPHA_ABOVE_ONE]++;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * PrintCounts --
 *
 *	At exit, prints the table of what the run covered: a line per path,
 *	each starting "pixgrid-fuzz: " and the path's name, then its counts.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes to stderr, beside libFuzzer's own report.
 *
 *----------------------------------------------------------------------
 */

void
PrintCounts(void)
{
    unsigned long long total = 0;
    for (int p = 0; p < PIXGRID_PATH_COUNT; p++) {
	total += counts[p][FACT_INPUTS];
    }
    unsigned long long areaTotal = 0;
    for (int p = 0; p < AREA_PATH_COUNT; p++) {
	areaTotal += areaCounts[p][AREA_FACT_INPUTS];
    }
    if (total == 0 && areaTotal == 0 && skipped == 0) {
	return;		/* A -jobs parent: its workers report. */
    }
    fprintf(stderr, "pixgrid-fuzz: kernel set %s: %llu inputs resampled (%llu also in bands),"
	    " %llu over the caps, %llu streamed targets deferred\n", Pixgrid_KernelSetName(),
	    total + areaTotal, bandedInputs, skipped, deferred);
    fprintf(stderr, "pixgrid-fuzz: %-10s", "path");
    for (int f = 0; f < FACT_COUNT; f++) {
	fprintf(stderr, " %12s", FACT_NAMES[f]);
    }
    fprintf(stderr, " %9s\n", "seconds");
    for (int p = 0; p < PIXGRID_PATH_COUNT; p++) {
	fprintf(stderr, "pixgrid-fuzz: %-10s", Pixgrid_PathName((PixgridPath) p));
	for (int f = 0; f < FACT_COUNT; f++) {
	    fprintf(stderr, " %12llu", counts[p][f]);
	}
	fprintf(stderr, " %9.1f\n", pathMs[p] / 1000.0);
    }
    fprintf(stderr, "pixgrid-fuzz: %llu inputs of the area rule\n", areaTotal);
    fprintf(stderr, "pixgrid-fuzz: %-13s", "path");
    for (int f = 0; f < AREA_FACT_COUNT; f++) {
	fprintf(stderr, " %12s", AREA_FACT_NAMES[f]);
    }
    fprintf(stderr, " %9s\n", "seconds");
    for (int p = 0; p < AREA_PATH_COUNT; p++) {
	fprintf(stderr, "pixgrid-fuzz: %-13s", AreaPathName(p));
	for (int f = 0; f < AREA_FACT_COUNT; f++) {
	    fprintf(stderr, " %12llu", areaCounts[p][f]);
	}
	fprintf(stderr, " %9.1f\n", areaMs[p] / 1000.0);
    }
    fprintf(stderr, "pixgrid-fuzz: time per input: %llu under 1 ms, %llu under 10 ms,"
	    " %llu under 100 ms, %llu longer; the slowest %.0f ms\n",
	    timeCounts[0], timeCounts[1], timeCounts[2], timeCounts[3], slowestMs);
}

/* Monotonic time, for the time an input takes. */

double
NowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec * 1e3 + (double) t.tv_nsec * 1e-6;
}

/*
 * One decoded input: both blocks (the target's storage not yet set), the
 * target size, the alpha factor and the source pattern.
 */

struct Input {
    Tk_PhotoImageBlock src, dst;
    int w, h;
    double alpha;
    bool area;				/* The area rule, not the box rule. */
    int streamBits;			/* Its stream: 8 or 16; else 0. */
    int streamColours;			/* The stream's layout. */
    int streamSourceAlpha, streamTargetAlpha;
    PixgridBlend blend;			/* The area rule's options. */
    int orientation;
    int bands, threads;			/* 0 bands: the planner's choice. */
    size_t srcBytes, dstBytes;
    FuzzPattern pattern;
};

/*
 *----------------------------------------------------------------------
 *
 * Decode --
 *
 *	Decodes an input and checks it against the memory cap.
 *
 * Results:
 *	False when the blocks would pass MEMORY_CAP.
 *
 * Side effects:
 *	Fills *inPtr; pattern.bytes points into data.
 *
 *----------------------------------------------------------------------
 */

bool
Decode(
    const uint8_t *data,
    size_t size,
    Input *inPtr)
{
    uint8_t header[HEADER_BYTES] = {0};
    memcpy(header, data, size < (size_t) HEADER_BYTES ? size : (size_t) HEADER_BYTES);
    Tk_PhotoImageBlock &src = inPtr->src, &dst = inPtr->dst;

    src.width = DecodeSize(header);
    src.height = DecodeSize(header + 3);
    int w = DecodeSize(header + 6), h = DecodeSize(header + 9);
    src.width += src.width == 0;
    src.height += src.height == 0;
    w += w == 0;
    h += h == 0;
    inPtr->area = (header[12] & 128) != 0;
    inPtr->streamBits = !inPtr->area || (header[12] & 7) < 6 ? 0
	    : (header[12] & 7) == 7 ? 16 : 8;
    inPtr->streamColours = (header[13] & 2) ? 3 : 1;
    inPtr->streamSourceAlpha = header[13] & 1;
    inPtr->streamTargetAlpha = header[14] & 1;
    inPtr->blend = (header[12] & 64) ? PIXGRID_BLEND_STRAIGHT : PIXGRID_BLEND_WEIGHTED;
    inPtr->orientation = 1 + ((header[12] >> 3) & 7);
    switch (header[12] & 7) {
    case 1: w = 0; break;
    case 2: h = 0; break;
    case 3: w = -w; break;
    case 4: h = -h; break;
    case 5: w = -w; h = -h; break;
    }
    inPtr->w = w;
    inPtr->h = h;
    DecodeLayout(header[13], true, &src);
    DecodeLayout(header[14], false, &dst);
    inPtr->alpha = DecodeAlpha(header);
    inPtr->bands = 1 + (header[33] & 63);
    inPtr->threads = (header[33] & 64) ? 1 + inPtr->bands / 3 : inPtr->bands;
    if (header[33] == 0) {
	inPtr->threads = 1;
    } else if (header[33] & 128) {
	inPtr->threads = inPtr->bands;
	inPtr->bands = 0;
    }

    FuzzPattern &pattern = inPtr->pattern;
    pattern.kind = (FuzzPatternKind) (header[26] % FUZZ_PATTERN_COUNT);
    pattern.param = header[27];
    pattern.noise = header[28] < 128 ? 0 : header[28] - 127;
    pattern.seed = (uint32_t) header[29] | (uint32_t) header[30] << 8
	    | (uint32_t) header[31] << 16 | (uint32_t) header[32] << 24;
    pattern.bytes = data + (size > (size_t) HEADER_BYTES ? HEADER_BYTES : 0);
    pattern.nBytes = size > (size_t) HEADER_BYTES ? size - HEADER_BYTES : 0;

    /* Exactly the bytes the blocks describe: the last row has no padding. */
    const long long srcPitch = (long long) src.width * src.pixelSize + DecodePadding(header[15]);
    const long long srcBytes = srcPitch * (src.height - 1) + (long long) src.width * src.pixelSize;
    const bool empty = inPtr->w <= 0 || inPtr->h <= 0;
    const long long dstPitch = (empty ? 1 : 4LL * inPtr->w) + DecodePadding(header[16]);
    const long long dstBytes = empty ? 64 : dstPitch * (inPtr->h - 1) + 4LL * inPtr->w;
    if ((double) srcBytes + 2.0 * (double) dstBytes > MEMORY_CAP) {
	return false;
    }
    src.pitch = (int) srcPitch;
    dst.pitch = (int) dstPitch;
    dst.width = inPtr->w;
    dst.height = inPtr->h;
    inPtr->srcBytes = (size_t) srcBytes;
    inPtr->dstBytes = (size_t) dstBytes;
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * WithinWorkCap --
 *
 *	Estimates the time an input takes, first from its sizes alone (every
 *	box at least one sample), so that a hopeless input costs no plan,
 *	then from the plan's largest boxes.
 *
 * Results:
 *	False when the input would pass its work cap.
 *
 * Side effects:
 *	Fills *planPtr when the first estimate passes.
 *
 *----------------------------------------------------------------------
 */

bool
WithinWorkCap(
    const Input &in,
    PixgridPlan *planPtr)
{
    const bool empty = in.w <= 0 || in.h <= 0;
    const double sw = in.src.width, sh = in.src.height;
    const double w = empty ? 0.0 : in.w, h = empty ? 0.0 : in.h;
    const double fixedWork = SOURCE_PIXEL_WORK * sw * sh + SOURCE_ROW_WORK * sh
	    + TARGET_LINE_WORK * (w + h) + TARGET_ROW_PASS_WORK * (h < sh ? h : sh) * sw;
    const bool thin = sw == 1.0 || sh == 1.0 || w == 1.0 || h == 1.0;
    const double cap = thin ? THIN_WORK_CAP : WORK_CAP;
    const bool streamed = w * h * 4.0 > STREAMED_BYTES;
    if (fixedWork + w * h * (2.0 + FAST_PIXEL_WORK) > (streamed ? STREAMED_WORK_CAP : cap)) {
	return false;
    }
    Pixgrid_PlanResample(&in.src, in.w, in.h, &in.dst, planPtr);

    const PixgridPlan &plan = *planPtr;
    const bool plain = plan.path == PIXGRID_PATH_PLAIN;
    const double samples = 1.0 + (double) plan.x.largestBox * (double) plan.y.largestBox;
    const double pixelWork = plain ? samples * PLAIN_SAMPLE_WORK : samples + FAST_PIXEL_WORK;
    return fixedWork + w * h * pixelWork
	    <= (streamed && plan.path == PIXGRID_PATH_SMALL_BOX ? STREAMED_WORK_CAP : cap);
}

/*
 *----------------------------------------------------------------------
 *
 * AreaPathOf --
 *
 *	The area rule's path for a decoded input.
 *
 * Results:
 *	The path.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

AreaPath
AreaPathOf(
    const Input &in)
{
    if (in.streamBits != 0) {
	return in.streamBits == 16 ? AREA_STREAM_16 : AREA_STREAM_8;
    }
    return Pixgrid_PlanArea(&in.src, in.w, in.h, in.orientation, in.blend);
}

/*
 *----------------------------------------------------------------------
 *
 * AreaWithinWorkCap --
 *
 *	Estimates the time an input of the area rule takes, the reference's
 *	and the fast code's, from its sizes.
 *
 * Results:
 *	False when the input would pass its work cap.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

bool
AreaWithinWorkCap(
    const Input &in)
{
    const bool empty = in.w <= 0 || in.h <= 0;
    const bool turned = in.orientation >= 5;
    const double sw = in.src.width, sh = in.src.height;
    /* The stored size of the result, which the fast code computes. */
    const double w = empty ? 0.0 : turned ? in.h : in.w;
    const double h = empty ? 0.0 : turned ? in.w : in.h;
    /* Overlapping pairs on each axis: at most one per cell boundary. */
    const double pairsX = empty ? 0.0 : sw + w, pairsY = empty ? 0.0 : sh + h;
    const AreaPath path = AreaPathOf(in);
    const double rowWork = path == PIXGRID_AREA_PATH_PLAIN || path >= AREA_STREAM_8
	    ? AREA_ROW_WORK : AREA_FAST_ROW_WORK;
    const double work = SOURCE_PIXEL_WORK * sw * sh + rowWork * sh * pairsX
	    + AREA_SAMPLE_WORK * pairsX * pairsY + FAST_PIXEL_WORK * w * h
	    + AREA_AXIS_WORK * (sw * w + sh * h);
    const bool thin = sw == 1.0 || sh == 1.0 || w == 1.0 || h == 1.0;
    return work <= (thin ? THIN_WORK_CAP : WORK_CAP);
}

/* Counts an input of the area rule that is about to run. */

void
CountArea(
    AreaPath path,
    const Input &in)
{
    unsigned long long *c = areaCounts[path];
    c[AREA_FACT_INPUTS]++;
    const int o = in.orientation;
    c[AREA_FACT_STRAIGHT] += in.blend == PIXGRID_BLEND_STRAIGHT;
    c[AREA_FACT_NO_ALPHA] += in.streamBits ? !in.streamSourceAlpha : in.src.pixelSize != 4;
    c[AREA_FACT_FLIPPED] += o >= 2 && o <= 4;
    c[AREA_FACT_TURNED] += o >= 5;
    if (in.w > 0 && in.h > 0) {
	const int w = o >= 5 ? in.h : in.w, h = o >= 5 ? in.w : in.h;
	const PixgridAreaAxis x = Pixgrid_AreaAxisOf(in.src.width, w);
	const PixgridAreaAxis y = Pixgrid_AreaAxisOf(in.src.height, h);
	c[AREA_FACT_STRIPS] += w > AREA_STRIP_COLUMNS;
	c[AREA_FACT_WITHIN] += h >= in.src.height;
	c[AREA_FACT_SHRINK_8] += in.src.width >= 8 * w && in.src.height >= 8 * h;
	c[AREA_FACT_SMALL_WEIGHTS] += x.sourceLength <= 128;
	c[AREA_FACT_SMALL_AREA] += (double) x.targetLength * (double) y.targetLength <= 128.0;
    }
    const double alpha = in.alpha;
    if (alpha == 1.0) {
	c[AREA_FACT_ALPHA_ONE]++;
    } else if (!(alpha > 0.0)) {
	c[AREA_FACT_ALPHA_ZERO]++;
    } else if (alpha < 1.0) {
	c[AREA_FACT_ALPHA_BELOW_ONE]++;
    } else {
	c[AREA_FACT_ALPHA_ABOVE_ONE]++;
    }
}

/*
 * What the stream's sink checks and keeps: each row once, in order, and
 * when: for orientations 1 and 2 by the push that finishes it, for the
 * others during the last push.
 */

struct StreamSink {
    const Input *inPtr;
    int pushed;				/* Source rows pushed so far. */
    int next;				/* The row expected next. */
    size_t rowBytes;
    unsigned char *target;		/* Every row, packed. */
};

void
StreamFault(
    const Input &in,
    const char *what)
{
    fprintf(stderr, "pixgrid-fuzz: area stream, %d-bit, %dx%d (colours %d, alpha %d/%d)"
	    " to %dx%d, alpha %.17g, %s, orientation %d: %s\n", in.streamBits, in.src.width,
	    in.src.height, in.streamColours, in.streamSourceAlpha, in.streamTargetAlpha, in.w,
	    in.h, in.alpha, in.blend == PIXGRID_BLEND_WEIGHTED ? "weighted" : "straight",
	    in.orientation, what);
    abort();
}

void
StreamRow(
    void *clientData,
    int y,
    const void *rowPtr)
{
    StreamSink *s = static_cast<StreamSink *>(clientData);
    const Input &in = *s->inPtr;
    if (y != s->next || y >= in.h) {
	StreamFault(in, "a row out of order");
    }
    /* Target row y ends in source row ceil((y + 1) * sh / h) - 1. */
    const long long needed = in.orientation <= 2
	    ? ((long long) (y + 1) * in.src.height + in.h - 1) / in.h : in.src.height;
    if (s->pushed < needed) {
	StreamFault(in, "a row before the source rows it covers");
    }
    memcpy(s->target + (size_t) y * s->rowBytes, rowPtr, s->rowBytes);
    s->next++;
}

/* The stream's shape for an input. */

PixgridAreaShape
StreamShapeOf(
    const Input &in)
{
    PixgridAreaShape shape;
    memset(&shape, 0, sizeof(shape));
    shape.sourceWidth = in.src.width;
    shape.sourceHeight = in.src.height;
    shape.targetWidth = in.w;
    shape.targetHeight = in.h;
    shape.colourChannels = in.streamColours;
    shape.sourceAlpha = in.streamSourceAlpha;
    shape.targetAlpha = in.streamTargetAlpha;
    shape.bits = in.streamBits;
    shape.orientation = in.orientation;
    shape.alphaFactor = in.alpha;
    shape.blend = in.blend;
    return shape;
}

/*
 *----------------------------------------------------------------------
 *
 * StreamWithinMemoryCap --
 *
 *	Checks the shape of a stream input and the memory its run takes: the
 *	stream's, the samples, the rows out and the reference's target.
 *
 * Results:
 *	False when the memory would pass MEMORY_CAP.
 *
 * Side effects:
 *	Aborts when the stream refuses a shape within the caps.
 *
 *----------------------------------------------------------------------
 */

bool
StreamWithinMemoryCap(
    const Input &in)
{
    const PixgridAreaShape shape = StreamShapeOf(in);
    const char *problem = Pixgrid_AreaStreamCheck(&shape);
    if (problem != NULL) {
	StreamFault(in, problem);
    }
    const int inChannels = in.streamColours + in.streamSourceAlpha;
    const int outChannels = in.streamColours + in.streamTargetAlpha;
    const double pixels = (double) in.src.width * in.src.height;
    const double targetPixels = (double) in.w * in.h;
    return (double) Pixgrid_AreaStreamBytes(&shape) + pixels * inChannels * 4.0
	    + targetPixels * (4.0 * (in.streamColours + 1) + 2.0 * outChannels)
	    <= MEMORY_CAP;
}

/*
 *----------------------------------------------------------------------
 *
 * RunAreaStream --
 *
 *	Streams an input's samples, taken from its generated source pixels,
 *	row by row, and holds the rows that come out, and when they come, to
 *	the reference.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Aborts, with the input's facts on stderr, on a difference or a row
 *	delivered out of order, twice, early or late.
 *
 *----------------------------------------------------------------------
 */

void
RunAreaStream(
    Input &in,
    const unsigned char *pixelsPtr)	/* The generated source block. */
{
    const PixgridAreaShape shape = StreamShapeOf(in);
    const int inChannels = in.streamColours + in.streamSourceAlpha;
    const int outChannels = in.streamColours + in.streamTargetAlpha;
    const size_t sampleBytes = in.streamBits == 16 ? 2 : 1;
    const size_t pixels = (size_t) in.src.width * (size_t) in.src.height;
    const size_t targetPixels = (size_t) in.w * (size_t) in.h;
    const size_t streamBytes = Pixgrid_AreaStreamBytes(&shape);

    /* Channel c of a pixel: its c-th byte, and for 16 bits the next. */
    std::unique_ptr<uint32_t[]> samples(new uint32_t[pixels * (size_t) inChannels]);
    const int ps = in.src.pixelSize;
    for (int y = 0; y < in.src.height; y++) {
	const unsigned char *row = pixelsPtr + (size_t) y * (size_t) in.src.pitch;
	for (int x = 0; x < in.src.width; x++) {
	    const unsigned char *p = row + (size_t) x * (size_t) ps;
	    uint32_t *q = samples.get() + ((size_t) y * (size_t) in.src.width + (size_t) x)
		    * (size_t) inChannels;
	    for (int c = 0; c < inChannels; c++) {
		q[c] = in.streamBits == 16 ? (uint32_t) (p[c % ps] << 8 | p[(c + 1) % ps])
			: p[c % ps];
	    }
	}
    }

    std::unique_ptr<unsigned char[]> memory(new unsigned char[streamBytes + 1]);
    StreamSink sink;
    sink.inPtr = &in;
    sink.pushed = 0;
    sink.next = 0;
    sink.rowBytes = (size_t) in.w * (size_t) outChannels * sampleBytes;
    std::unique_ptr<unsigned char[]> target(new unsigned char[sink.rowBytes * (size_t) in.h]);
    sink.target = target.get();
    /* At an odd address: the stream takes memory of any alignment. */
    PixgridAreaStream *stream = Pixgrid_AreaStreamStart(&shape, memory.get() + 1,
	    StreamRow, &sink);
    const size_t rowSamples = (size_t) in.src.width * (size_t) inChannels;
    std::unique_ptr<unsigned char[]> row(new unsigned char[rowSamples * sampleBytes]);
    for (int y = 0; y < in.src.height; y++) {
	const uint32_t *q = samples.get() + (size_t) y * rowSamples;
	for (size_t i = 0; i < rowSamples; i++) {
	    if (sampleBytes == 2) {
		const uint16_t v = (uint16_t) q[i];
		memcpy(row.get() + 2 * i, &v, 2);
	    } else {
		row[i] = (unsigned char) q[i];
	    }
	}
	sink.pushed = y + 1;
	Pixgrid_AreaStreamPush(stream, row.get());
    }
    if (sink.next != in.h) {
	StreamFault(in, "rows missing at the end");
    }

    const int refChannels = in.streamColours + 1;
    std::unique_ptr<uint32_t[]> want(new uint32_t[targetPixels * (size_t) refChannels]);
    FuzzReferenceAreaSamples(samples.get(), in.src.width, in.src.height, in.streamColours,
	    in.streamSourceAlpha, in.streamBits, in.w, in.h, in.alpha, in.blend,
	    in.orientation, want.get());
    for (size_t i = 0; i < targetPixels; i++) {
	for (int c = 0; c < outChannels; c++) {
	    const size_t at = i * (size_t) outChannels + (size_t) c;
	    uint32_t got;
	    if (sampleBytes == 2) {
		uint16_t v;
		memcpy(&v, target.get() + 2 * at, 2);
		got = v;
	    } else {
		got = target[at];
	    }
	    if (got != want[i * (size_t) refChannels + (size_t) c]) {
		StreamFault(in, "the target differs from the reference");
	    }
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * RunArea --
 *
 *	Runs an input of the area rule, on photo blocks as
 *	LLVMFuzzerTestOneInput does one of the box rule, or through the
 *	stream.
 *
 * Results:
 *	0, or -1 for a skipped input.
 *
 * Side effects:
 *	Aborts, with the input's facts on stderr, when the fast code's
 *	target differs from the reference's (or the stream's rows come
 *	wrongly).
 *
 *----------------------------------------------------------------------
 */

int
RunArea(
    Input &in,
    double start)			/* When the input came. */
{
    if (!AreaWithinWorkCap(in)) {
	skipped++;
	return -1;
    }
    if (in.streamBits != 0 && !StreamWithinMemoryCap(in)) {
	skipped++;
	return -1;
    }
    const AreaPath path = AreaPathOf(in);
    CountArea(path, in);

    std::unique_ptr<unsigned char[]> srcPixels(new unsigned char[in.srcBytes]);
    in.src.pixelPtr = srcPixels.get();
    FuzzFillSource(&in.src, in.srcBytes, &in.pattern);
    if (in.streamBits != 0) {
	RunAreaStream(in, srcPixels.get());
	const double ms = NowMs() - start;
	timeCounts[ms < 1.0 ? 0 : ms < 10.0 ? 1 : ms < 100.0 ? 2 : 3]++;
	slowestMs = ms > slowestMs ? ms : slowestMs;
	areaMs[path] += ms;
	return 0;
    }

    std::unique_ptr<unsigned char[]> got(new unsigned char[in.dstBytes]);
    std::unique_ptr<unsigned char[]> want(new unsigned char[in.dstBytes]);
    memset(got.get(), 0x5A, in.dstBytes);
    memset(want.get(), 0x5A, in.dstBytes);
    in.dst.pixelPtr = got.get();
    Pixgrid_AreaResample(&in.src, in.w, in.h, in.alpha, in.blend, in.orientation, &in.dst);
    if (in.threads > 1) {
	bandedInputs++;
	std::unique_ptr<unsigned char[]> banded(new unsigned char[in.dstBytes]);
	memset(banded.get(), 0x5A, in.dstBytes);
	in.dst.pixelPtr = banded.get();
	if (in.bands == 0) {
	    Pixgrid_AreaResampleThreads(&in.src, in.w, in.h, in.alpha, in.blend,
		    in.orientation, &in.dst, in.threads);
	} else {
	    Pixgrid_AreaResampleBands(&in.src, in.w, in.h, in.alpha, in.blend,
		    in.orientation, &in.dst, in.bands, in.threads);
	}
	if (memcmp(got.get(), banded.get(), in.dstBytes) != 0) {
	    fprintf(stderr, "pixgrid-fuzz: area rule, %dx%d (pixelSize %d, pitch %d) to %dx%d"
		    " (pitch %d), alpha %.17g, %s, orientation %d, %d bands on %d threads:"
		    " the target differs from one thread's\n", in.src.width, in.src.height,
		    in.src.pixelSize, in.src.pitch, in.w, in.h, in.dst.pitch, in.alpha,
		    in.blend == PIXGRID_BLEND_WEIGHTED ? "weighted" : "straight",
		    in.orientation, in.bands, in.threads);
	    abort();
	}
    }
    in.dst.pixelPtr = want.get();
    FuzzReferenceArea(&in.src, in.w, in.h, in.alpha, in.blend, in.orientation, &in.dst);
    if (memcmp(got.get(), want.get(), in.dstBytes) != 0) {
	fprintf(stderr, "pixgrid-fuzz: area rule, %dx%d (pixelSize %d, pitch %d) to %dx%d"
		" (pitch %d), alpha %.17g, %s, orientation %d: the target differs from the"
		" reference\n", in.src.width, in.src.height, in.src.pixelSize, in.src.pitch,
		in.w, in.h, in.dst.pitch, in.alpha,
		in.blend == PIXGRID_BLEND_WEIGHTED ? "weighted" : "straight", in.orientation);
	abort();
    }

    const double ms = NowMs() - start;
    timeCounts[ms < 1.0 ? 0 : ms < 10.0 ? 1 : ms < 100.0 ? 2 : 3]++;
    slowestMs = ms > slowestMs ? ms : slowestMs;
    areaMs[path] += ms;
    return 0;
}

} // namespace

/* Registers the report of what the run covered. */

extern "C" int
LLVMFuzzerInitialize(int *, char ***)
{
    atexit(PrintCounts);
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * LLVMFuzzerTestOneInput --
 *
 *	Runs one input: decodes it, resamples into a buffer filled with a
 *	marker byte, runs the reference into another, and compares them
 *	whole, so that a byte written where it should not be counts too.
 *
 * Results:
 *	0, or -1 for a skipped input, which libFuzzer keeps out of its
 *	corpus (clang 14's ignores the value; a few skipped inputs may then
 *	enter the corpus, where they cost next to nothing).
 *
 * Side effects:
 *	Aborts, with the sizes on stderr, when the buffers differ.
 *
 *----------------------------------------------------------------------
 */

extern "C" int
LLVMFuzzerTestOneInput(
    const uint8_t *data,
    size_t size)
{
    const double start = NowMs();
    if (firstMs < 0.0) {
	firstMs = start;
    }
    Input in;
    PixgridPlan plan;
    if (!Decode(data, size, &in)) {
	skipped++;
	return -1;
    }
    if (in.area) {
	return RunArea(in, start);
    }
    if (!WithinWorkCap(in, &plan)) {
	skipped++;
	return -1;
    }
    const bool streamed = plan.path == PIXGRID_PATH_SMALL_BOX
	    && (double) in.w * (double) in.h * 4.0 > STREAMED_BYTES;
    if (streamed && streamedMs > STREAMED_TIME_SHARE * (start - firstMs)) {
	deferred++;
	return -1;
    }
    Count(plan, in.src, in.w, in.h, in.alpha);

    std::unique_ptr<unsigned char[]> srcPixels(new unsigned char[in.srcBytes]);
    in.src.pixelPtr = srcPixels.get();
    FuzzFillSource(&in.src, in.srcBytes, &in.pattern);

    std::unique_ptr<unsigned char[]> got(new unsigned char[in.dstBytes]);
    std::unique_ptr<unsigned char[]> want(new unsigned char[in.dstBytes]);
    memset(got.get(), 0x5A, in.dstBytes);
    memset(want.get(), 0x5A, in.dstBytes);
    in.dst.pixelPtr = got.get();
    Pixgrid_Resample(&in.src, in.w, in.h, in.alpha, &in.dst);
    if (in.threads > 1) {
	bandedInputs++;
	std::unique_ptr<unsigned char[]> banded(new unsigned char[in.dstBytes]);
	memset(banded.get(), 0x5A, in.dstBytes);
	in.dst.pixelPtr = banded.get();
	if (in.bands == 0) {
	    Pixgrid_ResampleThreads(&in.src, in.w, in.h, in.alpha, &in.dst, in.threads);
	} else {
	    Pixgrid_ResampleBands(&in.src, in.w, in.h, in.alpha, &in.dst, in.bands,
		    in.threads);
	}
	if (memcmp(got.get(), banded.get(), in.dstBytes) != 0) {
	    fprintf(stderr, "pixgrid-fuzz: %dx%d (pixelSize %d, pitch %d) to %dx%d (pitch %d),"
		    " alpha %.17g, path %s, %d bands on %d threads: the target differs from"
		    " one thread's\n", in.src.width, in.src.height, in.src.pixelSize,
		    in.src.pitch, in.w, in.h, in.dst.pitch, in.alpha,
		    Pixgrid_PathName(plan.path), in.bands, in.threads);
	    abort();
	}
    }
    in.dst.pixelPtr = want.get();
    FuzzReferenceResample(&in.src, in.w, in.h, in.alpha, &in.dst);
    if (memcmp(got.get(), want.get(), in.dstBytes) != 0) {
	fprintf(stderr, "pixgrid-fuzz: %dx%d (pixelSize %d, pitch %d) to %dx%d (pitch %d),"
		" alpha %.17g, path %s: the target differs from the reference\n",
		in.src.width, in.src.height, in.src.pixelSize, in.src.pitch, in.w, in.h,
		in.dst.pitch, in.alpha, Pixgrid_PathName(plan.path));
	abort();
    }

    const double ms = NowMs() - start;
    timeCounts[ms < 1.0 ? 0 : ms < 10.0 ? 1 : ms < 100.0 ? 2 : 3]++;
    slowestMs = ms > slowestMs ? ms : slowestMs;
    pathMs[plan.path] += ms;
    streamedMs += streamed ? ms : 0.0;
    return 0;
}
