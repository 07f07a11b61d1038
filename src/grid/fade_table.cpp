/*
 * fade_table.cpp --
 *
 *	The multipliers of a fade on the medium-box path. The rule's alpha,
 *	trunc((a * factor) / count) in double precision, is a division per
 *	pixel; a table of bytes for every count and sum would take 64 KiB for
 *	the largest count alone. But one call has few counts (the boxes of an
 *	axis have two or three sizes, its edges a few more), and for each the
 *	rule's alpha is a step function of the sum a with at most 255 steps,
 *	which a product trunc(fl(a * R)) in single precision, also a step
 *	function, reproduces exactly when the two step at the same sums.
 *	For most factors some R near factor / count does, for every count
 *	(0.8, 0.5 and 0.999 among them). For factors such as 0.7, whose
 *	products land on an integer in decimal but not in binary, the rule's
 *	double rounding decides those steps one way or the other, and no R
 *	matches them all; the kernels then divide the few products that lie
 *	near an integer (kernels.h).
 */

#include <string.h>

#include "exact_divide.h"
#include "fade_table.h"

static_assert(PIXGRID_FADE_COUNTS == PIXGRID_MEDIUM_MAX_COUNT + 1,
	"the fade table has an entry for every count of the medium-box path");

namespace {

/*
 * The search costs one or two microseconds per count, some hundreds of
 * divisions; below this many target pixels per count in the call it
 * would not be repaid.
 */

const long FADE_PIXELS_PER_COUNT = 4096;

/* Neighbours of fl(factor / count) tried on each side. */

const int FADE_CANDIDATES = 8;

const int MAX_SUM_PER_SAMPLE = 255;

/* The rule's alpha of sum a. */

inline int
RuleAlpha(
    uint32_t alphaSum,
    int count,
    double alphaFactor)
{
    return Pixgrid_ScaledAlpha((double) alphaSum, (double) count, alphaFactor);
}

/* The kernels' alpha of sum a with multiplier R, before any check. */

inline int
ProductAlpha(
    uint32_t alphaSum,
    float multiplier)
{
    const int q = (int) ((float) alphaSum * multiplier);
    return q < 255 ? q : 255;
}

/* The next float above or below a positive float. */

inline float
NeighbourOf(
    float value,
    int up)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    if (up) {
	bits++;
    } else if (bits > 0) {
	bits--;
    }
    memcpy(&value, &bits, sizeof(bits));
    return value;
}

/*
 *----------------------------------------------------------------------
 *
 * StepsOf --
 *
 *	Finds where the rule's alpha of one count steps: for each level v
 *	from 1 to the alpha of the largest sum, the least sum whose alpha is
 *	v or more. The real quotient reaches v at v * count / factor; the
 *	rule's own differs from it only by rounding, so the step lies within
 *	a sum or two of that.
 *
 * Results:
 *	The alpha of the largest sum, the number of steps found.
 *
 * Side effects:
 *	Fills steps[1 .. result].
 *
 *----------------------------------------------------------------------
 */

int
StepsOf(
    int count,
    double alphaFactor,			/* In (0, 1]. */
    uint32_t steps[256])		/* Receives the steps. */
{
    const uint32_t maxSum = (uint32_t) (MAX_SUM_PER_SAMPLE * count);
    const int top = RuleAlpha(maxSum, count, alphaFactor);
    for (int v = 1; v <= top; v++) {
	const double reach = (double) v * (double) count / alphaFactor;
	uint32_t s = maxSum;
	if (reach < (double) maxSum) {
	    s = (uint32_t) reach;
	    if ((double) s < reach) {
		s++;
	    }
	}
	while (s > 0 && RuleAlpha(s - 1, count, alphaFactor) >= v) {
	    s--;
	}
	while (RuleAlpha(s, count, alphaFactor) < v) {
	    s++;
	}
	steps[v] = s;
    }
    return top;
}

/*
 * Whether multiplier R steps where the rule does. Both are monotone in
 * the sum, so they agree on every sum when the product reaches each level
 * v at the rule's step for v and not one sum before, and reaches no level
 * past the top.
 */

bool
StepsAlike(
    const uint32_t steps[256],
    int top,
    uint32_t maxSum,
    float multiplier)
{
    if (ProductAlpha(maxSum, multiplier) > top) {
	return false;
    }
    for (int v = 1; v <= top; v++) {
	const uint32_t s = steps[v];
	if (ProductAlpha(s, multiplier) < v || (s > 0 && ProductAlpha(s - 1, multiplier) >= v)) {
	    return false;
	}
    }
    return true;
}

/* Marks the box sizes of one axis that some target coordinate has. */

void
BoxSizesOf(
    int targetSize,
    const PixgridAxisFacts &facts,
    int sourceSize,
    bool sizes[PIXGRID_FADE_COUNTS])	/* Receives true per size seen. */
{
    for (int t = 0; t < targetSize; t++) {
	const PixgridAxisBox box = Pixgrid_BoxOf(t, facts.scale, facts.half, sourceSize);
	const int n = box.hi - box.lo;
	if (n < PIXGRID_FADE_COUNTS) {
	    sizes[n] = true;
	}
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_FadeMultiplierOf --
 *
 *	Looks for a single-precision multiplier that gives the rule's alpha
 *	for every sum of one count: fl(factor / count) and its neighbours.
 *
 * Results:
 *	1 and the multiplier when one is found; otherwise 0 and
 *	fl(factor / count), which the kernels check (kernels.h).
 *
 * Side effects:
 *	Sets *multiplierPtr.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_FadeMultiplierOf(
    int count,				/* 2 .. PIXGRID_MEDIUM_MAX_COUNT */
    double alphaFactor,			/* In (0, 1]. */
    float *multiplierPtr)		/* Receives the multiplier. */
{
    uint32_t steps[256];
    const int top = StepsOf(count, alphaFactor, steps);
    const uint32_t maxSum = (uint32_t) (MAX_SUM_PER_SAMPLE * count);
    const float nearest = (float) (alphaFactor / (double) count);
    *multiplierPtr = nearest;
    if (StepsAlike(steps, top, maxSum, nearest)) {
	return 1;
    }
    float above = nearest, below = nearest;
    for (int k = 0; k < FADE_CANDIDATES; k++) {
	above = NeighbourOf(above, 1);
	below = NeighbourOf(below, 0);
	if (StepsAlike(steps, top, maxSum, above)) {
	    *multiplierPtr = above;
	    return 1;
	}
	if (StepsAlike(steps, top, maxSum, below)) {
	    *multiplierPtr = below;
	    return 1;
	}
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_FadeTableOf --
 *
 *	Finds the counts of the call, 1 + rows * columns over the box sizes
 *	of both axes, and a multiplier for each, when the call scales alpha
 *	by a factor in (0, 1) and the target has enough pixels per count.
 *
 * Results:
 *	1 when the table is filled, 0 when alpha is to be divided.
 *
 * Side effects:
 *	Fills *tablePtr: every count gets its colour reciprocal and
 *	fl(factor / count), the counts of the call their search's result.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_FadeTableOf(
    const PixgridJob *jobPtr,
    PixgridFadeTable *tablePtr)		/* Receives the multipliers. */
{
    const double factor = jobPtr->alphaFactor;
    if (jobPtr->alphaMode != ALPHA_SCALED || !(factor < 1.0)) {
	return 0;
    }
    bool rows[PIXGRID_FADE_COUNTS] = {false}, columns[PIXGRID_FADE_COUNTS] = {false};
    bool used[PIXGRID_FADE_COUNTS] = {false};
    BoxSizesOf(jobPtr->height, jobPtr->planPtr->y, jobPtr->srcPtr->height, rows);
    BoxSizesOf(jobPtr->width, jobPtr->planPtr->x, jobPtr->srcPtr->width, columns);
    long nUsed = 0;
    for (int r = 1; r < PIXGRID_FADE_COUNTS; r++) {
	for (int c = 1; rows[r] && c < PIXGRID_FADE_COUNTS && 1 + r * c < PIXGRID_FADE_COUNTS;
		c++) {
	    if (columns[c] && !used[1 + r * c]) {
		used[1 + r * c] = true;
		nUsed++;
	    }
	}
    }
    if ((long) jobPtr->width * jobPtr->height < FADE_PIXELS_PER_COUNT * nUsed) {
	return 0;
    }

    tablePtr->checked = 0;
    for (int count = 1; count < PIXGRID_FADE_COUNTS; count++) {
	float multiplier = (float) (factor / (double) count);
	if (used[count] && !Pixgrid_FadeMultiplierOf(count, factor, &multiplier)) {
	    tablePtr->checked = 1;
	}
	const float reciprocal = Pixgrid_Reciprocal(count);
	for (int k = 0; k < 3; k++) {
	    tablePtr->lanes[count][k] = reciprocal;
	}
	tablePtr->lanes[count][3] = multiplier;
    }
    for (int k = 0; k < 4; k++) {
	tablePtr->lanes[0][k] = 0.0f;
    }
    return 1;
}
