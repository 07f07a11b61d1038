/*
 * photo_result.h --
 *
 *	The Tk side that both resizing commands share. Internal to the
 *	library.
 */

#ifndef PIXGRID_PHOTO_RESULT_H
#define PIXGRID_PHOTO_RESULT_H

#include <tcl.h>
#include <tk.h>

/*
 * Fills the target block (its size and Tk's RGBA layout set, its storage
 * allocated) from the source block; sizes of 0 are passed on unchanged.
 */

typedef void (PixgridFillProc)(void *clientData,
	const Tk_PhotoImageBlock *sourcePtr, Tk_PhotoImageBlock *targetPtr);

int	Pixgrid_CheckSize(Tcl_Interp *interp, Tcl_Obj *widthObj,
	    Tcl_Obj *heightObj, int width, int height);
int	Pixgrid_ReplacePhoto(Tcl_Interp *interp, const char *sourceName,
	    Tcl_Obj *destNameObj, int width, int height,
	    PixgridFillProc *fill, void *clientData);

#endif /* PIXGRID_PHOTO_RESULT_H */
