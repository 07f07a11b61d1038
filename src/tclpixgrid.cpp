/*
 * tclpixgrid.cpp --
 *
 *	The PixGrid package: its load entry point and the pixgrid::pix_grid
 *	command, which resizes one Tk photo image into another with a
 *	box-average filter.
 */

#include <limits.h>
#include <string.h>
#include <stdint.h>
#include <sys/mman.h>

#include <tcl.h>
#include <tk.h>

#include "resample.h"

namespace {

const char PACKAGE_NAME[] = "PixGrid";
const char PACKAGE_VERSION[] = "0.1";
const char COMMAND_NAME[] = "pixgrid::pix_grid";
const char USAGE[] = "srcimg newwid newhgt destimg ?alpha?";
const char BAD_PIXEL_SIZE[] =
	"I can't make heads or tails from this image, the bitfield is neither 3 nor 4";

/*
 * A photo block describes its storage with signed 32-bit fields, so the
 * scratch block of newwid x newhgt four-byte pixels may hold at most this
 * many bytes.
 */

const long long MAX_BLOCK_BYTES = INT_MAX;

/*
 *----------------------------------------------------------------------
 *
 * CheckSize --
 *
 *	Refuses a target size that is negative or whose four-byte pixels
 *	would not fit in one photo block.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with a message that names the size as typed.
 *
 * Side effects:
 *	Sets the interpreter result and error code on failure.
 *
 *----------------------------------------------------------------------
 */

int
CheckSize(
    Tcl_Interp *interp,		/* For the error message. */
    Tcl_Obj *widthObj,		/* The width as typed. */
    Tcl_Obj *heightObj,		/* The height as typed. */
    int width,			/* The width as read. */
    int height)			/* The height as read. */
{
    if (width < 0 || height < 0) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"bad size \"%s x %s\": width and height must not be negative",
		Tcl_GetString(widthObj), Tcl_GetString(heightObj)));
	Tcl_SetErrorCode(interp, "PIXGRID", "SIZE", NULL);
	return TCL_ERROR;
    }
    /* Divide rather than multiply, so that no product can overflow. */
    if (width > 0 && height > MAX_BLOCK_BYTES / 4 / width) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"bad size \"%s x %s\": an image of that size needs more than"
		" %lld bytes", Tcl_GetString(widthObj),
		Tcl_GetString(heightObj), MAX_BLOCK_BYTES));
	Tcl_SetErrorCode(interp, "PIXGRID", "SIZE", NULL);
	return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * AllocFailed --
 *
 *	Reports that a buffer of the given size could not be had.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	Sets the interpreter result and error code.
 *
 *----------------------------------------------------------------------
 */

int
AllocFailed(
    Tcl_Interp *interp,		/* For the error message. */
    long long bytes)		/* The size that was asked for. */
{
    Tcl_SetObjResult(interp, Tcl_ObjPrintf(
	    "not enough free memory for a %lld-byte image buffer", bytes));
    Tcl_SetErrorCode(interp, "PIXGRID", "MEMORY", NULL);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * PreferLargePages --
 *
 *	Asks the system to back a large scratch block with huge pages where
 *	it allows that. A fresh block of many megabytes is otherwise faulted
 *	in one 4 KiB page at a time as the resampler writes it, which can
 *	cost more than the resampling itself.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	A hint to the system only; the memory and its content are unchanged.
 *
 *----------------------------------------------------------------------
 */

void
PreferLargePages(
    char *blockPtr,		/* Start of the block. */
    long long bytes)		/* Its size. */
{
#if defined(MADV_HUGEPAGE)
    const uintptr_t HUGE_PAGE = 2u << 20;
    if (bytes < (long long) (4 * HUGE_PAGE)) {
	return;
    }
    const uintptr_t start = ((uintptr_t) blockPtr + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = ((uintptr_t) blockPtr + (uintptr_t) bytes) & ~(HUGE_PAGE - 1);
    if (end > start) {
	madvise((void *) start, end - start, MADV_HUGEPAGE);
    }
#else
    (void) blockPtr;
    (void) bytes;
#endif
}

} // namespace

extern "C" {
int	Pixgrid_Cmd(ClientData clientData, Tcl_Interp *interp, int objc,
	    Tcl_Obj *const objv[]);
DLLEXPORT int	Pixgrid_Init(Tcl_Interp *interp);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_Cmd --
 *
 *	Implements "pixgrid::pix_grid srcimg newwid newhgt destimg ?alpha?":
 *	replaces the content of the photo destimg by the photo srcimg resized
 *	to newwid x newhgt, its averaged alpha scaled by alpha (at most 1.0).
 *
 * Results:
 *	The status of the final put, or TCL_ERROR for bad arguments, a bad
 *	size, a source with a pixel size other than 3 or 4, or memory that
 *	could not be had. A name that is no photo gives TCL_ERROR with no
 *	message; a source without pixel data gives TCL_OK and does nothing.
 *
 * Side effects:
 *	The destination photo is blanked, resized and overwritten.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_Cmd(
    ClientData clientData,	/* Not used. */
    Tcl_Interp *interp,		/* Current interpreter. */
    int objc,			/* Number of arguments. */
    Tcl_Obj *const objv[])	/* Argument objects. */
{
    (void) clientData;

    if (objc != 5 && objc != 6) {
	Tcl_WrongNumArgs(interp, 1, objv, USAGE);
	return TCL_ERROR;
    }
    const char *sourceName = Tcl_GetString(objv[1]);
    int width, height;
    if (Tcl_GetIntFromObj(interp, objv[2], &width) != TCL_OK
	    || Tcl_GetIntFromObj(interp, objv[3], &height) != TCL_OK) {
	return TCL_ERROR;
    }
    const char *destName = Tcl_GetString(objv[4]);
    double alpha = 1.0;
    if (objc == 6) {
	if (Tcl_GetDoubleFromObj(interp, objv[5], &alpha) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (alpha > 1.0) {
	    alpha = 1.0;
	}
    }
    if (CheckSize(interp, objv[2], objv[3], width, height) != TCL_OK) {
	return TCL_ERROR;
    }

    Tk_PhotoHandle source = Tk_FindPhoto(interp, sourceName);
    if (source == NULL) {
	return TCL_ERROR;
    }
    Tk_PhotoImageBlock sourceBlock;
    Tk_PhotoGetImage(source, &sourceBlock);
    if (sourceBlock.pixelPtr == NULL
	    || sourceBlock.width <= 0 || sourceBlock.height <= 0) {
	return TCL_OK;
    }
    if (sourceBlock.pixelSize != 3 && sourceBlock.pixelSize != 4) {
	Tcl_AppendResult(interp, BAD_PIXEL_SIZE, NULL);
	return TCL_ERROR;
    }
    Tk_PhotoHandle dest = Tk_FindPhoto(interp, destName);
    if (dest == NULL) {
	return TCL_ERROR;
    }

    /*
     * Take all memory before the destination is touched, so that a failed
     * allocation leaves both photos as they were.
     */

    const long long targetBytes = (long long) width * height * 4;
    char *scratchPtr = NULL;
    if (targetBytes > 0) {
	scratchPtr = Tcl_AttemptAlloc((unsigned) targetBytes);
	if (scratchPtr == NULL) {
	    return AllocFailed(interp, targetBytes);
	}
	PreferLargePages(scratchPtr, targetBytes);
    }

    /*
     * The source block points into the photo's own storage, which blanking
     * and resizing the destination release when both are the same photo;
     * resample from a private copy then.
     */

    char *copyPtr = NULL;
    if (source == dest && targetBytes > 0) {
	const long long rowBytes =
		(long long) sourceBlock.width * sourceBlock.pixelSize;
	const long long copyBytes = rowBytes * sourceBlock.height;
	copyPtr = Tcl_AttemptAlloc((unsigned) copyBytes);
	if (copyPtr == NULL) {
	    Tcl_Free(scratchPtr);
	    return AllocFailed(interp, copyBytes);
	}
	for (int row = 0; row < sourceBlock.height; row++) {
	    memcpy(copyPtr + row * rowBytes,
		    sourceBlock.pixelPtr + (long long) row * sourceBlock.pitch,
		    (size_t) rowBytes);
	}
	sourceBlock.pixelPtr = (unsigned char *) copyPtr;
	sourceBlock.pitch = (int) rowBytes;
    }

    Tk_PhotoBlank(dest);
    Tk_PhotoSetSize(interp, dest, width, height);

    Tk_PhotoImageBlock targetBlock;
    targetBlock.pixelPtr = (unsigned char *) scratchPtr;
    targetBlock.width = width;
    targetBlock.height = height;
    /*
     * With a height of 0 the width may be too large for a row's byte count;
     * the block is empty then and its pitch is never used.
     */
    targetBlock.pitch = width <= INT_MAX / 4 ? width * 4 : 0;
    targetBlock.pixelSize = 4;
    targetBlock.offset[0] = 0;
    targetBlock.offset[1] = 1;
    targetBlock.offset[2] = 2;
    targetBlock.offset[3] = 3;
    Pixgrid_Resample(&sourceBlock, width, height, alpha, &targetBlock);

    int result = Tk_PhotoPutBlock(interp, dest, &targetBlock, 0, 0,
	    width, height, TK_PHOTO_COMPOSITE_SET);
    if (copyPtr != NULL) {
	Tcl_Free(copyPtr);
    }
    if (scratchPtr != NULL) {
	Tcl_Free(scratchPtr);
    }
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_Init --
 *
 *	Binds the library to the interpreter's Tcl and Tk, provides the
 *	package PixGrid and creates the command pixgrid::pix_grid.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the message of the Tcl or Tk call that
 *	failed. When Tk cannot be had, the package is already provided and the
 *	command is not created.
 *
 * Side effects:
 *	May load Tk into the interpreter; creates the namespace pixgrid.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_Init(
    Tcl_Interp *interp)		/* Interpreter loading the package. */
{
    if (Tcl_InitStubs(interp, "8.5", 0) == NULL) {
	return TCL_ERROR;
    }
    if (Tcl_PkgProvideEx(interp, PACKAGE_NAME, PACKAGE_VERSION, NULL) != TCL_OK) {
	return TCL_ERROR;
    }
    if (Tk_InitStubs(interp, "8.6", 0) == NULL) {
	return TCL_ERROR;
    }
    Tcl_CreateObjCommand(interp, COMMAND_NAME, Pixgrid_Cmd, NULL, NULL);
    return TCL_OK;
}
