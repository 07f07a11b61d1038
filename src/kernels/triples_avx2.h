/*
 * triples_avx2.h --
 *
 *	Sums of spans of at most three source columns (PixgridAreaTriple)
 *	with AVX2, two target columns a step, which the plain and the
 *	weighted finishes of the columns path share. For AVX2 builds only.
 */

#ifndef PIXGRID_TRIPLES_AVX2_H
#define PIXGRID_TRIPLES_AVX2_H

#include <immintrin.h>

#include "kernels.h"

/*
 * The sums of the spans t[0] and t[1] over column sums of four 32-bit
 * lanes, in the low and high 128-bit lanes, without a branch on the
 * spans' lengths: both triples in one load, their weights spread by
 * in-lane shuffles, and three columns read for each, those past a span's
 * last of weight 0. The caller bounds every pixel's sums below 2^32, and
 * so every product and partial sum on the way. Where every span has at
 * most three columns this took 0.87 of the time of the spans' branches
 * and scalar weights (4000 x 3000 -> 2300 x 1700).
 */

static inline __m256i
Pixgrid_TriplePairSums(
    const uint32_t *sums,		/* Four lanes a column, from firstColumn
					 * to two columns past the spans'. */
    int firstColumn,
    const PixgridAreaTriple *t)
{
    const int lanes = 4;
    const __m256i w = _mm256_loadu_si256((const __m256i *) t);
    const uint32_t *a = sums + (ptrdiff_t) (t[0].lo - firstColumn) * lanes;
    const uint32_t *b = sums + (ptrdiff_t) (t[1].lo - firstColumn) * lanes;
    __m256i s = _mm256_mullo_epi32(_mm256_loadu2_m128i((const __m128i *) b,
	    (const __m128i *) a), _mm256_shuffle_epi32(w, 0x00));
    s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_loadu2_m128i(
	    (const __m128i *) (b + lanes), (const __m128i *) (a + lanes)),
	    _mm256_shuffle_epi32(w, 0x55)));
    return _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_loadu2_m128i(
	    (const __m128i *) (b + 2 * lanes), (const __m128i *) (a + 2 * lanes)),
	    _mm256_shuffle_epi32(w, 0xAA)));
}

/*
 * The same of the spans q[0] and q[1] of at most four columns
 * (PixgridAreaQuad), four columns read for each; where FLOATS, the sums
 * also in floats, in *floatsPtr, which the caller may let pass 2^32 (the
 * integers are then theirs modulo 2^32).
 */

template <bool FLOATS>
static inline __m256i
Pixgrid_QuadPairSumsOf(
    const uint32_t *sums,		/* From firstColumn to three columns
					 * past the spans'; with FLOATS each
					 * below 2^31. */
    int firstColumn,
    const PixgridAreaQuad *q,
    __m256 *floatsPtr)
{
    const int lanes = 4;
    const __m256i w = _mm256_loadu2_m128i((const __m128i *) q[1].w, (const __m128i *) q[0].w);
    const __m256 wf = _mm256_cvtepi32_ps(w);
    const uint32_t *a = sums + (ptrdiff_t) (q[0].lo - firstColumn) * lanes;
    const uint32_t *b = sums + (ptrdiff_t) (q[1].lo - firstColumn) * lanes;
    __m256i s = _mm256_setzero_si256();
    __m256 f = _mm256_setzero_ps();
    for (int i = 0; i < 4; i++) {
	const __m256i columns = _mm256_loadu2_m128i((const __m128i *) (b + i * lanes),
		(const __m128i *) (a + i * lanes));
	const __m256i wi = i == 0 ? _mm256_shuffle_epi32(w, 0x00)
		: i == 1 ? _mm256_shuffle_epi32(w, 0x55)
		: i == 2 ? _mm256_shuffle_epi32(w, 0xAA) : _mm256_shuffle_epi32(w, 0xFF);
	s = _mm256_add_epi32(s, _mm256_mullo_epi32(columns, wi));
	if (FLOATS) {
	    const __m256 wfi = i == 0 ? _mm256_permute_ps(wf, 0x00)
		    : i == 1 ? _mm256_permute_ps(wf, 0x55)
		    : i == 2 ? _mm256_permute_ps(wf, 0xAA) : _mm256_permute_ps(wf, 0xFF);
	    f = _mm256_add_ps(f, _mm256_mul_ps(_mm256_cvtepi32_ps(columns), wfi));
	}
    }
    if (FLOATS) {
	*floatsPtr = f;
    }
    return s;
}

static inline __m256i
Pixgrid_QuadPairSums(
    const uint32_t *sums,
    int firstColumn,
    const PixgridAreaQuad *q)
{
    return Pixgrid_QuadPairSumsOf<false>(sums, firstColumn, q, NULL);
}

#endif /* PIXGRID_TRIPLES_AVX2_H */
