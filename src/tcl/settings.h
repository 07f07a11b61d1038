/*
 * settings.h --
 *
 *	What pixgrid::configure sets: one record per interpreter, read by
 *	both resizing commands. Internal to the library.
 */

#ifndef PIXGRID_SETTINGS_H
#define PIXGRID_SETTINGS_H

#include <tcl.h>

typedef struct PixgridSettings {
    int threads;			/* Most threads a resize may use. */
} PixgridSettings;

PixgridSettings *	Pixgrid_SettingsOf(Tcl_Interp *interp);
int	Pixgrid_ConfigureCmd(void *clientData, Tcl_Interp *interp, int objc,
	    Tcl_Obj *const objv[]);

#endif /* PIXGRID_SETTINGS_H */
