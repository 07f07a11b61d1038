/*
 * configure_cmd.cpp --
 *
 *	The pixgrid::configure command, which reads and sets the package's
 *	settings for one interpreter as chan configure does for a channel,
 *	and the record that holds them.
 */

#include <tcl.h>

#include "pool.h"
#include "settings.h"

namespace {

const char USAGE[] = "?-option? ?value -option value ...?";
const char ASSOC_KEY[] = "pixgrid::settings";

/* Tcl_GetIndexFromObj keeps a pointer to this table: it stays put. */

const char *const OPTIONS[] = {"-threads", NULL};
enum Option { OPT_THREADS };

/* Frees an interpreter's settings with the interpreter. */

void
FreeSettings(
    void *clientData,
    Tcl_Interp *interp)
{
    (void) interp;
    Tcl_Free(static_cast<char *>(clientData));
}

/* The value of one option, as configure returns it. */

Tcl_Obj *
ValueOf(
    const PixgridSettings *settingsPtr,
    Option option)
{
    switch (option) {
    case OPT_THREADS:
	return Tcl_NewIntObj(settingsPtr->threads);
    }
    return Tcl_NewObj();
}

/*
 *----------------------------------------------------------------------
 *
 * ReadValue --
 *
 *	Reads the value given for one option into a copy of the settings.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with Tcl's message for a value that is no
 *	integer, or ours, errorCode PIXGRID VALUE, for one out of range.
 *
 * Side effects:
 *	Sets a field of *settingsPtr; sets the interpreter result on
 *	failure.
 *
 *----------------------------------------------------------------------
 */

int
ReadValue(
    Tcl_Interp *interp,
    Option option,
    Tcl_Obj *valueObj,
    PixgridSettings *settingsPtr)
{
    switch (option) {
    case OPT_THREADS: {
	int threads;
	if (Tcl_GetIntFromObj(interp, valueObj, &threads) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (threads < 1 || threads > PIXGRID_MAX_THREADS) {
	    Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		    "bad thread count \"%s\": must be an integer from 1 to %d",
		    Tcl_GetString(valueObj), (int) PIXGRID_MAX_THREADS));
	    Tcl_SetErrorCode(interp, "PIXGRID", "VALUE", (char *) NULL);
	    return TCL_ERROR;
	}
	settingsPtr->threads = threads;
	break;
    }
    }
    return TCL_OK;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_SettingsOf --
 *
 *	The settings of an interpreter, made with their defaults on first
 *	use: as many threads as the process may run on, at most 16.
 *
 * Results:
 *	The interpreter's record; it lives as long as the interpreter.
 *
 * Side effects:
 *	May allocate the record and attach it to the interpreter.
 *
 *----------------------------------------------------------------------
 */

PixgridSettings *
Pixgrid_SettingsOf(
    Tcl_Interp *interp)
{
    void *dataPtr = Tcl_GetAssocData(interp, ASSOC_KEY, NULL);
    if (dataPtr == NULL) {
	PixgridSettings *settingsPtr = static_cast<PixgridSettings *>(
		(void *) Tcl_Alloc(sizeof(PixgridSettings)));
	settingsPtr->threads = Pixgrid_DefaultThreads();
	Tcl_SetAssocData(interp, ASSOC_KEY, FreeSettings, settingsPtr);
	dataPtr = settingsPtr;
    }
    return static_cast<PixgridSettings *>(dataPtr);
}

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_ConfigureCmd --
 *
 *	Implements "pixgrid::configure ?-option? ?value -option value ...?".
 *	With no arguments it returns every option and its value; with an
 *	option, that option's value; with pairs, it sets them, from left to
 *	right, an option given twice taking its last value.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR for a wrong number of words, an unknown option
 *	or a bad value.
 *
 * Side effects:
 *	With pairs, changes the interpreter's settings, and only when every
 *	pair is good.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_ConfigureCmd(
    void *clientData,		/* The interpreter's PixgridSettings. */
    Tcl_Interp *interp,		/* Current interpreter. */
    int objc,			/* Number of arguments. */
    Tcl_Obj *const objv[])	/* Argument objects. */
{
    PixgridSettings *settingsPtr = static_cast<PixgridSettings *>(clientData);

    if (objc == 1) {
	Tcl_Obj *listObj = Tcl_NewListObj(0, NULL);
	for (int i = 0; OPTIONS[i] != NULL; i++) {
	    Tcl_ListObjAppendElement(NULL, listObj, Tcl_NewStringObj(OPTIONS[i], -1));
	    Tcl_ListObjAppendElement(NULL, listObj, ValueOf(settingsPtr, (Option) i));
	}
	Tcl_SetObjResult(interp, listObj);
	return TCL_OK;
    }
    if (objc > 2 && objc % 2 == 0) {
	Tcl_WrongNumArgs(interp, 1, objv, USAGE);
	return TCL_ERROR;
    }
    int option;
    if (objc == 2) {
	if (Tcl_GetIndexFromObj(interp, objv[1], OPTIONS, "option", 0,
		&option) != TCL_OK) {
	    return TCL_ERROR;
	}
	Tcl_SetObjResult(interp, ValueOf(settingsPtr, (Option) option));
	return TCL_OK;
    }
    PixgridSettings changed = *settingsPtr;
    for (int i = 1; i < objc; i += 2) {
	if (Tcl_GetIndexFromObj(interp, objv[i], OPTIONS, "option", 0,
		&option) != TCL_OK
		|| ReadValue(interp, (Option) option, objv[i + 1], &changed) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    *settingsPtr = changed;
    return TCL_OK;
}
