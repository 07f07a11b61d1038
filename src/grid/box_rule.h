/*
 * box_rule.h --
 *
 *	The parts of the box-average rule that every resampling path shares:
 *	the box of a target coordinate along one axis and the truncation of a
 *	channel value to a byte. Internal to the resampler.
 */

#ifndef PIXGRID_BOX_RULE_H
#define PIXGRID_BOX_RULE_H

/*
 * How the averaged alpha becomes the target's alpha: as a colour channel
 * (factor 1), always 0 (factor 0, negative or NaN), or scaled in double
 * precision.
 */

enum PixgridAlphaMode { ALPHA_AS_COLOUR, ALPHA_ZERO, ALPHA_SCALED };

static inline PixgridAlphaMode
Pixgrid_AlphaModeOf(
    double alphaFactor)
{
    if (alphaFactor == 1.0) {
	return ALPHA_AS_COLOUR;
    }
    /* Zero, negative or NaN: (sum * factor) / count is never above 0. */
    return alphaFactor > 0.0 ? ALPHA_SCALED : ALPHA_ZERO;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_ToByte --
 *
 *	Truncates a channel value toward zero and stores it as a byte.
 *
 * Results:
 *	The byte. Values below 0 and NaN give 0; values above 255 give 255.
 *	Colour channels, and alpha for factors in [0, 1], already lie in
 *	0..255; the clamp makes any other alpha factor safe.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static inline unsigned char
Pixgrid_ToByte(
    double value)		/* Channel value before truncation. */
{
    if (!(value > 0.0)) {
	return 0;
    }
    if (value >= 255.0) {
	return 255;
    }
    return (unsigned char) (int) value;
}

/*
 * The rule's alpha: the alpha sum times the factor, then divided by the
 * count, in double precision, truncated to a byte.
 */

static inline unsigned char
Pixgrid_ScaledAlpha(
    double alphaSum,		/* Alpha of the anchor and the box. */
    double count,		/* Samples, anchor included. */
    double alphaFactor)		/* Multiplies the averaged alpha. */
{
    return Pixgrid_ToByte((alphaSum * alphaFactor) / count);
}

/*
 * The box of target coordinate t along one axis: its anchor and the
 * half-open range [lo, hi) of source positions inside the image.
 */

struct PixgridAxisBox {
    int anchor;
    int lo;
    int hi;
};

static inline PixgridAxisBox
Pixgrid_BoxOf(
    int t,			/* Target coordinate. */
    double scale,		/* Source size / target size. */
    double half,		/* scale * 0.5 */
    int size)			/* Source size on this axis. */
{
    PixgridAxisBox box;
    box.anchor = (int) ((double) t * scale);
    int lo = (int) ((double) box.anchor - half);
    const double limit = (double) box.anchor + half;

    /* Positions are visited while below the limit: up to ceil(limit). */
    int hi = (int) limit;
    if ((double) hi < limit) {
	hi++;
    }
    if (lo < 0) {
	lo = 0;
    }
    if (hi > size) {
	hi = size;
    }
    box.lo = lo;
    box.hi = hi > lo ? hi : lo;
    return box;
}

#endif /* PIXGRID_BOX_RULE_H */
