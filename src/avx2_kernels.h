/*
 * avx2_kernels.h --
 *
 *	Kernels built for AVX2 in a file of their own (avx2_kernels.cpp) and
 *	called only after Pixgrid_CpuHasAvx2 said yes, so that the rest of
 *	the library runs on any x86-64. Internal to the resampler.
 */

#ifndef PIXGRID_AVX2_KERNELS_H
#define PIXGRID_AVX2_KERNELS_H

#include "small_box.h"

#if (defined(__x86_64__) || defined(__i386__)) && !defined(PIXGRID_PORTABLE) \
	&& !defined(PIXGRID_NO_AVX2)
#define PIXGRID_HAVE_AVX2 1
PixgridFilterRowProc Pixgrid_FilterRowAvx2;
PixgridGatherProc Pixgrid_GatherAvx2;
PixgridHalveRowProc Pixgrid_HalveRowAvx2;

/*
 * Adds nRows rows of nBytes bytes, pitch apart, into 16-bit sums; at most
 * 257 rows.
 */

void	Pixgrid_SumRows16Avx2(const unsigned char *firstPtr, long pitch,
	    int nRows, int nBytes, uint16_t *sums);
#endif

/* Whether the CPU and the system run AVX2 code; asked once. */

bool	Pixgrid_CpuHasAvx2(void);

#endif /* PIXGRID_AVX2_KERNELS_H */
