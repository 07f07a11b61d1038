/*
 * quotient_avx2.h --
 *
 *	The area rule's exact quotients with AVX2, four pixels by channel:
 *	a division by reciprocal, which the finishes of the fast and the
 *	columns paths share. For AVX2 builds only.
 */

#ifndef PIXGRID_QUOTIENT_AVX2_H
#define PIXGRID_QUOTIENT_AVX2_H

#include <immintrin.h>
#include <stdint.h>

/* The bytes of four pixels laid out by channel (r0 r1 r2 r3 g0 ..) put
 * back pixel by pixel. */
static const uint8_t PIXGRID_BY_PIXEL[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7,
	11, 15};

/*
 * floor(num / den) of four integers num below 2^52 and den below 2^40
 * whose quotients lie below 256, from recip, the double nearest 1 / den,
 * without a division: (num + 1/2) / den lies at least 1 / (2 den) > 2^-41
 * above floor(num / den) and as far below the next integer, since the
 * quotient of the integers is either an integer or 1 / den or more from
 * one; the product (num + 1/2) * recip is within 2^-44 of it (two
 * roundings of at most 2^-53 relatively, on a quotient below 2^8), and
 * so truncates to the floor. num + 1/2 is exact, below 2^52.
 */

static inline __m128i
Pixgrid_FloorQuotient(
    __m256d numHalf,			/* num + 1/2 */
    __m256d recip)
{
    return _mm256_cvttpd_epi32(_mm256_mul_pd(numHalf, recip));
}

/* Four pixels' quotients, one register per channel (R, G, B, A), packed
 * back into their 16 bytes. */

static inline __m128i
Pixgrid_PackByPixel(
    const __m128i q[4])
{
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(q[0], q[1]),
	    _mm_packus_epi32(q[2], q[3]));
    return _mm_shuffle_epi8(bytes, _mm_loadu_si128((const __m128i *) PIXGRID_BY_PIXEL));
}

/* Four pixels' registers of four lanes, turned by lane: channels[k] is
 * [s0[k] s1[k] s2[k] s3[k]]. */

static inline void
Pixgrid_ByChannel(
    __m256d s0, __m256d s1, __m256d s2, __m256d s3,
    __m256d channels[4])
{
    /* [r0 r1 b0 b1], [g0 g1 a0 a1] and the same of pixels 2 and 3. */
    const __m256d t0 = _mm256_unpacklo_pd(s0, s1), t1 = _mm256_unpackhi_pd(s0, s1);
    const __m256d t2 = _mm256_unpacklo_pd(s2, s3), t3 = _mm256_unpackhi_pd(s2, s3);
    channels[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    channels[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    channels[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    channels[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

#endif /* PIXGRID_QUOTIENT_AVX2_H */
