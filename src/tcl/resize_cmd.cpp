/*
 * resize_cmd.cpp --
 *
 *	The pixgrid::resize command: a photo resized by the area rule, with
 *	alpha-weighted or straight colour and an EXIF orientation applied.
 */

#include <tcl.h>
#include <tk.h>

#include "area_resample.h"
#include "photo_result.h"
#include "settings.h"

namespace {

const char USAGE[] = "srcimg newwid newhgt destimg ?-option value ...?";

/* Tcl_GetIndexFromObj keeps pointers to these tables: they stay put. */

const char *const OPTIONS[] = {"-alpha", "-blend", "-orient", NULL};
enum Option { OPT_ALPHA, OPT_BLEND, OPT_ORIENT };
const char *const BLENDS[] = {"straight", "weighted", NULL};
const PixgridBlend BLEND_OF[] = {PIXGRID_BLEND_STRAIGHT, PIXGRID_BLEND_WEIGHTED};
const char *const ORIENTATIONS[] = {"1", "2", "3", "4", "5", "6", "7", "8", NULL};

struct AreaOptions {
    double alphaFactor;
    PixgridBlend blend;
    int orientation;
    int threads;
};

/* The area rule as the fill of the destination. */

void
FillArea(
    void *clientData,
    const Tk_PhotoImageBlock *sourcePtr,
    Tk_PhotoImageBlock *targetPtr)
{
    const AreaOptions *o = static_cast<const AreaOptions *>(clientData);
    Pixgrid_AreaResampleThreads(sourcePtr, targetPtr->width, targetPtr->height,
	    o->alphaFactor, o->blend, o->orientation, targetPtr, o->threads);
}

/*
 *----------------------------------------------------------------------
 *
 * ParseOptions --
 *
 *	Reads the option-value pairs from left to right; an option given
 *	twice takes its last value.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with Tcl's message for an unknown option, a
 *	missing value or a bad value.
 *
 * Side effects:
 *	Fills *optionsPtr; sets the interpreter result on failure.
 *
 *----------------------------------------------------------------------
 */

int
ParseOptions(
    Tcl_Interp *interp,
    int objc,			/* Words of the options. */
    Tcl_Obj *const objv[],
    AreaOptions *optionsPtr)
{
    for (int i = 0; i < objc; i += 2) {
	int option;
	if (Tcl_GetIndexFromObj(interp, objv[i], OPTIONS, "option", 0,
		&option) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (i + 1 == objc) {
	    Tcl_SetObjResult(interp, Tcl_ObjPrintf("value for \"%s\" missing",
		    Tcl_GetString(objv[i])));
	    Tcl_SetErrorCode(interp, "TCL", "ARGUMENT", "MISSING", (char *) NULL);
	    return TCL_ERROR;
	}
	Tcl_Obj *valueObj = objv[i + 1];
	int index;
	switch ((Option) option) {
	case OPT_ALPHA:
	    if (Tcl_GetDoubleFromObj(interp, valueObj, &optionsPtr->alphaFactor) != TCL_OK) {
		return TCL_ERROR;
	    }
	    break;
	case OPT_BLEND:
	    if (Tcl_GetIndexFromObj(interp, valueObj, BLENDS, "blend", 0, &index) != TCL_OK) {
		return TCL_ERROR;
	    }
	    optionsPtr->blend = BLEND_OF[index];
	    break;
	case OPT_ORIENT:
	    if (Tcl_GetIndexFromObj(interp, valueObj, ORIENTATIONS, "orientation", 0,
		    &index) != TCL_OK) {
		return TCL_ERROR;
	    }
	    optionsPtr->orientation = index + 1;
	    break;
	}
    }
    return TCL_OK;
}

} // namespace

extern "C" int	Pixgrid_ResizeCmd(void *clientData, Tcl_Interp *interp,
		    int objc, Tcl_Obj *const objv[]);

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_ResizeCmd --
 *
 *	Implements "pixgrid::resize srcimg newwid newhgt destimg ?-option
 *	value ...?": replaces the content of the photo destimg by the photo
 *	srcimg turned upright (-orient), resized to newwid x newhgt by the
 *	area rule with alpha-weighted or straight colour (-blend), its alpha
 *	scaled by -alpha.
 *
 * Results:
 *	As pix_grid's: the status of the final put, or TCL_ERROR for bad
 *	arguments, a bad size, a source pixel size other than 3 or 4, memory
 *	that could not be had, or a size Tk cannot give the destination.
 *	Checks run in this order: word count, sizes as integers, options left
 *	to right, size bounds, photos.
 *
 * Side effects:
 *	On success the destination photo is resized, with -width and -height
 *	set to the new size, blanked and overwritten. On failure neither
 *	photo changes.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_ResizeCmd(
    void *clientData,		/* The interpreter's PixgridSettings. */
    Tcl_Interp *interp,		/* Current interpreter. */
    int objc,			/* Number of arguments. */
    Tcl_Obj *const objv[])	/* Argument objects. */
{
    if (objc < 5) {
	Tcl_WrongNumArgs(interp, 1, objv, USAGE);
	return TCL_ERROR;
    }
    int width, height;
    if (Tcl_GetIntFromObj(interp, objv[2], &width) != TCL_OK
	    || Tcl_GetIntFromObj(interp, objv[3], &height) != TCL_OK) {
	return TCL_ERROR;
    }
    AreaOptions options = {1.0, PIXGRID_BLEND_WEIGHTED, 1,
	static_cast<PixgridSettings *>(clientData)->threads};
    if (ParseOptions(interp, objc - 5, objv + 5, &options) != TCL_OK) {
	return TCL_ERROR;
    }
    if (Pixgrid_CheckSize(interp, objv[2], objv[3], width, height) != TCL_OK) {
	return TCL_ERROR;
    }
    return Pixgrid_ReplacePhoto(interp, Tcl_GetString(objv[1]), objv[4], width,
	    height, FillArea, &options);
}
