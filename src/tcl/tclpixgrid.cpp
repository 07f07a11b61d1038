/*
 * tclpixgrid.cpp --
 *
 *	The PixGrid package: its load entry point and the pixgrid::pix_grid
 *	command, which resizes one Tk photo image into another with a
 *	box-average filter. pixgrid::resize is in resize_cmd.cpp.
 */

#include <limits.h>
#include <stddef.h>
#include <string.h>

#include <tcl.h>
#include <tk.h>

#include "photo_result.h"
#include "pool.h"
#include "resample.h"
#include "settings.h"

namespace {

const char PACKAGE_NAME[] = "PixGrid";
const char PACKAGE_VERSION[] = "0.1";
const char COMMAND_NAME[] = "pixgrid::pix_grid";
const char RESIZE_COMMAND_NAME[] = "pixgrid::resize";
const char CONFIGURE_COMMAND_NAME[] = "pixgrid::configure";
const char USAGE[] = "srcimg newwid newhgt destimg ?alpha?";

/*
 * Tk 9 does not satisfy a request for 8.6, which package requirements read
 * as 8.6 up to but not including 9; a build for Tcl 9 asks for 8.6 or
 * later instead.
 */

#if TCL_MAJOR_VERSION >= 9
const char TK_VERSION_WANTED[] = "8.6-";
#else
const char TK_VERSION_WANTED[] = "8.6";
#endif

} // namespace

namespace {

struct GridOptions {
    double alphaFactor;
    int threads;
};

/* The grid rule as the fill of the destination. */

void
FillGrid(
    void *clientData,
    const Tk_PhotoImageBlock *sourcePtr,
    Tk_PhotoImageBlock *targetPtr)
{
    const GridOptions *o = static_cast<const GridOptions *>(clientData);
    Pixgrid_ResampleThreads(sourcePtr, targetPtr->width, targetPtr->height,
	    o->alphaFactor, targetPtr, o->threads);
}

/* The pool's threads end with the process, whichever interpreter made them. */

void
EndThreads(
    void *clientData)
{
    (void) clientData;
    Pixgrid_PoolShutdown();
}

} // namespace

extern "C" {
int	Pixgrid_Cmd(void *clientData, Tcl_Interp *interp, int objc,
	    Tcl_Obj *const objv[]);
int	Pixgrid_ResizeCmd(void *clientData, Tcl_Interp *interp, int objc,
	    Tcl_Obj *const objv[]);
DLLEXPORT int	Pixgrid_Init(Tcl_Interp *interp);
#if TCL_MAJOR_VERSION >= 9
DLLEXPORT int	PixGrid_Init(Tcl_Interp *interp);
#endif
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
 *	size, a source with a pixel size other than 3 or 4, memory that could
 *	not be had, or a size that Tk cannot give the destination (Tk's
 *	message and error code). A name that is no photo gives TCL_ERROR with
 *	no message; a source without pixel data gives TCL_OK and does
 *	nothing. On success the interpreter result is left as it was.
 *
 * Side effects:
 *	On success the destination photo is resized, with -width and -height
 *	set to the new size, blanked and overwritten. On failure neither
 *	photo changes.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_Cmd(
    void *clientData,		/* The interpreter's PixgridSettings. */
    Tcl_Interp *interp,		/* Current interpreter. */
    int objc,			/* Number of arguments. */
    Tcl_Obj *const objv[])	/* Argument objects. */
{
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
    GridOptions options = {1.0, static_cast<PixgridSettings *>(clientData)->threads};
    if (objc == 6) {
	if (Tcl_GetDoubleFromObj(interp, objv[5], &options.alphaFactor) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (options.alphaFactor > 1.0) {
	    options.alphaFactor = 1.0;
	}
    }
    if (Pixgrid_CheckSize(interp, objv[2], objv[3], width, height) != TCL_OK) {
	return TCL_ERROR;
    }
    return Pixgrid_ReplacePhoto(interp, sourceName, objv[4], width, height,
	    FillGrid, &options);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_Init --
 *
 *	Binds the library to the interpreter's Tcl and Tk, provides the
 *	package PixGrid and creates the commands pixgrid::pix_grid,
 *	pixgrid::resize and pixgrid::configure, which share the
 *	interpreter's settings.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with the message of the Tcl or Tk call that
 *	failed. When Tk cannot be had, the package is already provided and the
 *	command is not created.
 *
 * Side effects:
 *	May load Tk into the interpreter; creates the namespace pixgrid;
 *	makes sure that the threads of the library end when Tcl exits.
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
    if (Tk_InitStubs(interp, TK_VERSION_WANTED, 0) == NULL) {
	return TCL_ERROR;
    }
    PixgridSettings *settingsPtr = Pixgrid_SettingsOf(interp);
    Tcl_CreateObjCommand(interp, COMMAND_NAME, Pixgrid_Cmd, settingsPtr, NULL);
    Tcl_CreateObjCommand(interp, RESIZE_COMMAND_NAME, Pixgrid_ResizeCmd,
	    settingsPtr, NULL);
    Tcl_CreateObjCommand(interp, CONFIGURE_COMMAND_NAME, Pixgrid_ConfigureCmd,
	    settingsPtr, NULL);
    /* Once per process, however many interpreters load the package. */
    Tcl_DeleteExitHandler(EndThreads, NULL);
    Tcl_CreateExitHandler(EndThreads, NULL);
    return TCL_OK;
}

#if TCL_MAJOR_VERSION >= 9
/*
 *----------------------------------------------------------------------
 *
 * PixGrid_Init --
 *
 *	Pixgrid_Init under the package's own spelling: Tcl 9 takes the
 *	prefix of "load lib PixGrid" as given, where Tcl 8.6 turned it into
 *	Pixgrid.
 *
 * Results:
 *	Those of Pixgrid_Init.
 *
 * Side effects:
 *	Those of Pixgrid_Init.
 *
 *----------------------------------------------------------------------
 */

int
PixGrid_Init(
    Tcl_Interp *interp)		/* Interpreter loading the package. */
{
    return Pixgrid_Init(interp);
}
#endif
