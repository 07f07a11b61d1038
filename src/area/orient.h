/*
 * orient.h --
 *
 *	Turning a result upright. The area rule commutes with the EXIF
 *	orientations (each is a permutation of positions that keeps the
 *	overlaps of source and target cells), so the rule resizes the stored
 *	picture to the stored size of the result and each finished stored row
 *	is put where the orientation sends it. Internal to the area rule.
 *
 *	With the stored result ws x hs, upright pixel (x, y) is stored pixel
 *	1: (x, y); 2: (ws-1-x, y); 3: (ws-1-x, hs-1-y); 4: (x, hs-1-y);
 *	5: (y, x); 6: (y, hs-1-x); 7: (ws-1-y, hs-1-x); 8: (ws-1-y, x).
 */

#ifndef PIXGRID_ORIENT_H
#define PIXGRID_ORIENT_H

#include <stddef.h>

/* Whether an orientation turns rows into columns (5 .. 8). */

static inline int
Pixgrid_OrientSwapsAxes(
    int orientation)
{
    return orientation >= 5;
}

/*
 * Where a stored row goes in the upright block: the position of its first
 * pixel and the step from one of its pixels to the next, in bytes.
 */

typedef struct PixgridOrientedRow {
    ptrdiff_t start;
    ptrdiff_t step;
} PixgridOrientedRow;

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_OrientRow --
 *
 *	Places stored row sy, pixels sx0 .. of a stored ws x hs result, in
 *	an upright block with the given pitch and pixel size.
 *
 * Results:
 *	The byte offset of stored pixel (sx0, sy) in the upright block and
 *	the byte step to stored pixel (sx0 + 1, sy).
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static inline PixgridOrientedRow
Pixgrid_OrientRow(
    int orientation,		/* 1 .. 8 */
    int sx0, int sy,		/* First stored pixel of the row. */
    int ws, int hs,		/* Stored size of the result. */
    ptrdiff_t pitch,		/* Bytes from upright row to row. */
    ptrdiff_t pixelSize)	/* Bytes from upright pixel to pixel. */
{
    /* x, y: the upright position of (sx0, sy); dx, dy: its step. */
    ptrdiff_t x, y, dx, dy;
    switch (orientation) {
    case 2:
	x = ws - 1 - sx0; y = sy; dx = -1; dy = 0;
	break;
    case 3:
	x = ws - 1 - sx0; y = hs - 1 - sy; dx = -1; dy = 0;
	break;
    case 4:
	x = sx0; y = hs - 1 - sy; dx = 1; dy = 0;
	break;
    case 5:
	x = sy; y = sx0; dx = 0; dy = 1;
	break;
    case 6:
	x = hs - 1 - sy; y = sx0; dx = 0; dy = 1;
	break;
    case 7:
	x = hs - 1 - sy; y = ws - 1 - sx0; dx = 0; dy = -1;
	break;
    case 8:
	x = sy; y = ws - 1 - sx0; dx = 0; dy = -1;
	break;
    default:
	x = sx0; y = sy; dx = 1; dy = 0;
	break;
    }
    PixgridOrientedRow row;
    row.start = y * pitch + x * pixelSize;
    row.step = dy * pitch + dx * pixelSize;
    return row;
}

#endif /* PIXGRID_ORIENT_H */
