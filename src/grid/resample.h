/*
 * resample.h --
 *
 *	Box-average resampling of photo pixel blocks. The resampler works on
 *	plain memory described by Tk_PhotoImageBlock records; it makes no Tcl
 *	or Tk call and allocates nothing, so it can be used and tested on
 *	ordinary buffers.
 */

#ifndef PIXGRID_RESAMPLE_H
#define PIXGRID_RESAMPLE_H

#include <tk.h>

#ifdef __cplusplus
extern "C" {
#endif

void	Pixgrid_Resample(const Tk_PhotoImageBlock *sourcePtr,
			    int targetWidth, int targetHeight,
			    double alphaFactor, Tk_PhotoImageBlock *targetPtr);

/*
 * The same on up to `threads` threads (1 runs on the caller alone), with
 * the same result; small images stay on the calling thread.
 */

void	Pixgrid_ResampleThreads(const Tk_PhotoImageBlock *sourcePtr,
			    int targetWidth, int targetHeight,
			    double alphaFactor, Tk_PhotoImageBlock *targetPtr,
			    int threads);

#ifdef __cplusplus
}
#endif

#endif /* PIXGRID_RESAMPLE_H */
