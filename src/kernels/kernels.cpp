/*
 * kernels.cpp --
 *
 *	Chooses the kernel set for this CPU once per process: AVX2 where the
 *	CPU and the system support it, else SSE2 (the x86-64 baseline), else
 *	the portable C++.
 */

#include <atomic>

#include "kernels.h"

#ifdef PIXGRID_HAVE_AVX2
#include <cpuid.h>
#endif

#ifdef PIXGRID_HAVE_AVX2
namespace {

/* Whether the CPU and the system run AVX2 code. */

bool
CpuHasAvx2()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) {
	return false;
    }
    /* OSXSAVE and AVX: the system saves the vector registers. */
    if ((c & (1u << 27)) == 0 || (c & (1u << 28)) == 0) {
	return false;
    }
    unsigned xcrLo, xcrHi;
    __asm__("xgetbv" : "=a"(xcrLo), "=d"(xcrHi) : "c"(0));
    if ((xcrLo & 6u) != 6u) {
	return false;
    }
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
	return false;
    }
    return (b & (1u << 5)) != 0;
}

#ifdef PIXGRID_HAVE_AVX512
/* Whether it also runs AVX-512 F, DQ, BW and VL, and the system saves
 * the mask and the upper vector registers too. */

bool
CpuHasAvx512()
{
    unsigned a, b, c, d;
    if (!CpuHasAvx2() || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
	return false;
    }
    const unsigned features = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
    if ((b & features) != features) {
	return false;
    }
    unsigned xcrLo, xcrHi;
    __asm__("xgetbv" : "=a"(xcrLo), "=d"(xcrHi) : "c"(0));
    return (xcrLo & 0xE6u) == 0xE6u;
}
#endif

} // namespace
#endif

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_Kernels --
 *
 *	Gives the kernel set of this CPU, asking the CPU on the first call.
 *	Every thread computes the same answer, so two first calls racing
 *	store the same pointer; the atomic keeps that defined, and no lock
 *	or guard of the C++ runtime is needed.
 *
 * Results:
 *	The table; never NULL.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

const PixgridKernels *
Pixgrid_Kernels(void)
{
    static std::atomic<const PixgridKernels *> chosen(nullptr);
    const PixgridKernels *kernels = chosen.load(std::memory_order_acquire);
    if (kernels == nullptr) {
	kernels = &pixgridPortableKernels;
#ifdef PIXGRID_HAVE_SSE2
	kernels = &pixgridSse2Kernels;
#endif
#ifdef PIXGRID_HAVE_AVX2
	if (CpuHasAvx2()) {
	    kernels = &pixgridAvx2Kernels;
	}
#endif
#ifdef PIXGRID_HAVE_AVX512
	if (CpuHasAvx512()) {
	    kernels = &pixgridAvx512Kernels;
	}
#endif
	chosen.store(kernels, std::memory_order_release);
    }
    return kernels;
}
