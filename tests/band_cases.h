/*
 * band_cases.h --
 *
 *	The band counts and thread counts that the tests of both rules run
 *	each reference check in, beside one thread.
 */

#ifndef PIXGRID_BAND_CASES_H
#define PIXGRID_BAND_CASES_H

#include <vector>

/*
 * Whether the band cuts are fewer: under a sanitizer or an emulator,
 * which run the code some five to twenty times slower, and where a fault
 * of the bands (a race, a write out of bounds) shows with any cut.
 */

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) \
	|| defined(PIXGRID_TEST_EMULATED)
#define PIXGRID_TEST_SHORT_BANDS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define PIXGRID_TEST_SHORT_BANDS 1
#endif
#endif
#ifndef PIXGRID_TEST_SHORT_BANDS
#define PIXGRID_TEST_SHORT_BANDS 0
#endif

/*
 * The bands a call is cut into, and the threads they run on: 2, 3 and 7
 * threads, more bands than threads, and more of both than there are rows
 * (stored rows for the area rule; one row a band). Each gives the bytes
 * of one thread.
 */
struct BandCase {
    int bands, threads;
};

inline std::vector<BandCase>
BandCases(int rows, double pixels = 0.0)
{
    if (PIXGRID_TEST_SHORT_BANDS) {
	if (pixels > 100000.0) {
	    return {{3, 3}};
	}
	return {{3, 3}, {rows + 3, rows + 3}};
    }
    return {{2, 2}, {3, 3}, {7, 7}, {7, 3}, {rows + 3, rows + 3}};
}

#endif /* PIXGRID_BAND_CASES_H */
