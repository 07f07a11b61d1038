/*
 * cpu_features.cpp --
 *
 *	Whether this CPU and system run the AVX2 kernels.
 */

#include <atomic>

#include "avx2_kernels.h"

#ifdef PIXGRID_HAVE_AVX2
#include <cpuid.h>
#endif

namespace {

bool
AskCpu()
{
#ifdef PIXGRID_HAVE_AVX2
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
#else
    return false;
#endif
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_CpuHasAvx2 --
 *
 *	Asks the CPU once whether it and the system support AVX2. Every
 *	thread gets the same answer, so a race on the first question is
 *	harmless; the atomic keeps it defined.
 *
 * Results:
 *	true when the AVX2 kernels may run.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

bool
Pixgrid_CpuHasAvx2(void)
{
    static std::atomic<int> known(-1);
    int answer = known.load(std::memory_order_relaxed);
    if (answer < 0) {
	answer = AskCpu() ? 1 : 0;
	known.store(answer, std::memory_order_relaxed);
    }
    return answer == 1;
}
