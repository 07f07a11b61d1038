/*
 * photo_result.cpp --
 *
 *	The Tk side that both resizing commands share: the size bounds, and
 *	the replacement of the destination photo's content by a result block
 *	that a resampler fills, with every refusal leaving both photos as
 *	they were.
 */

#include <limits.h>
#include <stddef.h>
#include <string.h>

/*
 * Large scratch blocks get a mapping of their own, with a huge-page hint,
 * where the system has mappings and that hint; elsewhere every block comes
 * from Tcl's allocator.
 */

#if defined(__has_include)
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif
#endif
#if defined(MADV_HUGEPAGE) && defined(MAP_ANONYMOUS)
#define PIXGRID_OWN_MAPPINGS 1
#endif

#include "photo_result.h"

namespace {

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
 * Pixgrid_CheckSize --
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

} // namespace

int
Pixgrid_CheckSize(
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
	Tcl_SetErrorCode(interp, "PIXGRID", "SIZE", (char *) NULL);
	return TCL_ERROR;
    }
    /* Divide rather than multiply, so that no product can overflow. */
    if (width > 0 && height > MAX_BLOCK_BYTES / 4 / width) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"bad size \"%s x %s\": an image of that size needs more than"
		" %lld bytes", Tcl_GetString(widthObj),
		Tcl_GetString(heightObj), MAX_BLOCK_BYTES));
	Tcl_SetErrorCode(interp, "PIXGRID", "SIZE", (char *) NULL);
	return TCL_ERROR;
    }
    return TCL_OK;
}

namespace {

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
    Tcl_SetErrorCode(interp, "PIXGRID", "MEMORY", (char *) NULL);
    return TCL_ERROR;
}

/*
 * A scratch block of at least this many bytes is a mapping of its own with
 * a huge-page hint. Written fresh, it would otherwise be faulted in one
 * 4 KiB page at a time, which can cost more than the resampling itself
 * (without the hint, a 4000 x 4000 result took twice as long). The hint goes
 * only to a mapping of the block's own, since the mapping and its hint end
 * together: a block from the heap would leave the hint on memory that later
 * serves other allocations. The bound is where the C library maps a block
 * by itself anyway (glibc, from 32 MiB), so the own mapping costs nothing
 * extra there; below it, repeated calls reuse heap memory that is already
 * faulted in, which a fresh mapping each time would lose.
 */

const long long LARGE_BLOCK_BYTES = 32LL << 20;

/*
 * A scratch block and where it came from, so that it goes back there.
 */

struct Scratch {
    char *pixelPtr;		/* Start of the block, or NULL. */
    size_t bytes;		/* Its size. */
    bool mapped;		/* A mapping of its own, not from Tcl. */
};

/*
 *----------------------------------------------------------------------
 *
 * ScratchAlloc --
 *
 *	Takes a block of the given size: a mapping of its own, with the
 *	huge-page hint, when it is large and the system allows that, and
 *	otherwise memory from Tcl's allocator.
 *
 * Results:
 *	1 with the block in *scratchPtr, or 0 when the memory cannot be had.
 *
 * Side effects:
 *	Allocates memory that ScratchFree releases.
 *
 *----------------------------------------------------------------------
 */

int
ScratchAlloc(
    long long bytes,		/* Size wanted, 1 to MAX_BLOCK_BYTES. */
    Scratch *scratchPtr)	/* Filled with the block. */
{
    scratchPtr->bytes = (size_t) bytes;
    scratchPtr->mapped = false;
#ifdef PIXGRID_OWN_MAPPINGS
    if (bytes >= LARGE_BLOCK_BYTES) {
	void *mapPtr = mmap(NULL, scratchPtr->bytes, PROT_READ | PROT_WRITE,
		MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (mapPtr != MAP_FAILED) {
	    /* Only a hint: the block is sound whether or not it is taken. */
	    madvise(mapPtr, scratchPtr->bytes, MADV_HUGEPAGE);
	    scratchPtr->pixelPtr = static_cast<char *>(mapPtr);
	    scratchPtr->mapped = true;
	    return 1;
	}
    }
#endif
    /* Tcl 8 declares the result char *, Tcl 9 void *. */
    scratchPtr->pixelPtr = static_cast<char *>(Tcl_AttemptAlloc((unsigned) bytes));
    return scratchPtr->pixelPtr != NULL;
}

/*
 *----------------------------------------------------------------------
 *
 * ScratchFree --
 *
 *	Releases a block taken by ScratchAlloc.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The block's memory goes back to where it came from.
 *
 *----------------------------------------------------------------------
 */

void
ScratchFree(
    Scratch *scratchPtr)	/* The block. */
{
#ifdef PIXGRID_OWN_MAPPINGS
    if (scratchPtr->mapped) {
	munmap(scratchPtr->pixelPtr, scratchPtr->bytes);
	return;
    }
#endif
    Tcl_Free(scratchPtr->pixelPtr);
}

/*
 *----------------------------------------------------------------------
 *
 * GetSizeOptions --
 *
 *	Reads the -width and -height options of a photo through the photo's
 *	own command. Tk_PhotoSetSize sets both options before it tries to
 *	allocate and leaves them set when it fails, so the command reads them
 *	first to put them back. The command procedure is called directly, once
 *	the command is known to be the photo's own, so that no trace, unknown
 *	handler or other command of that name runs.
 *
 * Results:
 *	None. *widthPtr and *heightPtr hold the options, or 0 (unset) for
 *	any that cannot be read, as when the image command has been renamed.
 *
 * Side effects:
 *	None: the interpreter's result and error state are kept.
 *
 *----------------------------------------------------------------------
 */

void
GetSizeOptions(
    Tcl_Interp *interp,		/* Interpreter holding the photo. */
    Tcl_Obj *nameObj,		/* Name of the photo. */
    Tk_PhotoHandle photo,	/* The photo, to recognise its command. */
    int *widthPtr,		/* Receives -width. */
    int *heightPtr)		/* Receives -height. */
{
    *widthPtr = *heightPtr = 0;
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp, Tcl_GetString(nameObj), &info)
	    || info.objProc == NULL || info.deleteData != (void *) photo) {
	return;
    }
    const char *const options[2] = {"-width", "-height"};
    int *const valuePtrs[2] = {widthPtr, heightPtr};
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    for (int i = 0; i < 2; i++) {
	Tcl_Obj *words[3] = {nameObj, Tcl_NewStringObj("cget", -1),
		Tcl_NewStringObj(options[i], -1)};
	for (Tcl_Obj *wordPtr : words) {
	    Tcl_IncrRefCount(wordPtr);
	}
	int value;
	if (info.objProc(info.objClientData, interp, 3, words) == TCL_OK
		&& Tcl_GetIntFromObj(NULL, Tcl_GetObjResult(interp), &value) == TCL_OK
		&& value > 0) {
	    *valuePtrs[i] = value;
	}
	for (Tcl_Obj *wordPtr : words) {
	    Tcl_DecrRefCount(wordPtr);
	}
    }
    Tcl_RestoreInterpState(interp, state);
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_ReplacePhoto --
 *
 *	Replaces the content of the photo named by destNameObj by a block of
 *	width x height four-byte RGBA pixels that fill makes from the pixel
 *	block of the photo sourceName. Every check and allocation comes
 *	before the destination is touched.
 *
 * Results:
 *	The status of the final put, or TCL_ERROR for a name that is no
 *	photo (no message), a source with a pixel size other than 3 or 4,
 *	memory that could not be had, or a size that Tk cannot give the
 *	destination (Tk's message and error code). A source without pixel
 *	data gives TCL_OK and does nothing.
 *
 * Side effects:
 *	On success the destination photo is resized, with -width and -height
 *	set to the new size, blanked and overwritten. On failure neither
 *	photo changes.
 *
 *----------------------------------------------------------------------
 */

int
Pixgrid_ReplacePhoto(
    Tcl_Interp *interp,		/* Current interpreter. */
    const char *sourceName,	/* Name of the photo to read. */
    Tcl_Obj *destNameObj,	/* Name of the photo to replace. */
    int width, int height,	/* Size of the result, checked. */
    PixgridFillProc *fill,	/* Makes the result. */
    void *clientData)		/* Passed to fill. */
{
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
	Tcl_AppendResult(interp, BAD_PIXEL_SIZE, (char *) NULL);
	return TCL_ERROR;
    }
    Tk_PhotoHandle dest = Tk_FindPhoto(interp, Tcl_GetString(destNameObj));
    if (dest == NULL) {
	return TCL_ERROR;
    }

    /*
     * Take all memory before the destination is touched, so that a failed
     * allocation leaves both photos as they were.
     */

    const long long targetBytes = (long long) width * height * 4;
    Scratch scratch = {NULL, 0, false};
    if (targetBytes > 0 && !ScratchAlloc(targetBytes, &scratch)) {
	return AllocFailed(interp, targetBytes);
    }

    /*
     * The source block points into the photo's own storage, which sizing
     * and blanking the destination replace when both are the same photo;
     * resample from a private copy then.
     */

    char *copyPtr = NULL;
    if (source == dest && targetBytes > 0) {
	const long long rowBytes =
		(long long) sourceBlock.width * sourceBlock.pixelSize;
	const long long copyBytes = rowBytes * sourceBlock.height;
	copyPtr = static_cast<char *>(Tcl_AttemptAlloc((unsigned) copyBytes));
	if (copyPtr == NULL) {
	    ScratchFree(&scratch);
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

    /*
     * Size the destination before blanking it: when Tk cannot give it the
     * new size, it keeps the old storage and every pixel, and the call
     * fails with Tk's message before any work is done. Tk has set -width
     * and -height by then; they are put back, which needs no memory since
     * the storage still has the size they describe.
     */

    int oldWidth, oldHeight;
    GetSizeOptions(interp, destNameObj, dest, &oldWidth, &oldHeight);
    if (Tk_PhotoSetSize(interp, dest, width, height) != TCL_OK) {
	Tk_PhotoSetSize(NULL, dest, oldWidth, oldHeight);
	if (copyPtr != NULL) {
	    Tcl_Free(copyPtr);
	}
	if (scratch.pixelPtr != NULL) {
	    ScratchFree(&scratch);
	}
	return TCL_ERROR;
    }
    Tk_PhotoBlank(dest);

    Tk_PhotoImageBlock targetBlock;
    targetBlock.pixelPtr = (unsigned char *) scratch.pixelPtr;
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
    fill(clientData, &sourceBlock, &targetBlock);

    int result = Tk_PhotoPutBlock(interp, dest, &targetBlock, 0, 0,
	    width, height, TK_PHOTO_COMPOSITE_SET);
    if (copyPtr != NULL) {
	Tcl_Free(copyPtr);
    }
    if (scratch.pixelPtr != NULL) {
	ScratchFree(&scratch);
    }
    return result;
}
