/*
 * columns_avx512.h --
 *
 *	The store that the AVX-512 column sums share, plain and
 *	premultiplied: sixteen columns' four lanes, as the byte unpacks leave
 *	them, put in column order. For AVX-512 builds only.
 */

#ifndef PIXGRID_COLUMNS_AVX512_H
#define PIXGRID_COLUMNS_AVX512_H

/* GCC 12's AVX-512 intrinsics pass undefined vectors, which its
 * -W(maybe-)uninitialized then reports where they are inlined. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <stdint.h>

/*
 * Stores sixteen columns' four lanes from c[k], whose 128-bit lane L
 * holds column 4 L + k: the lanes turned, so that each 64-byte store
 * holds four columns in order.
 */

static inline void
Pixgrid_StoreColumns16(
    const __m512i c[4],
    uint32_t *sums)
{
    const __m512i t0 = _mm512_shuffle_i32x4(c[0], c[1], 0x44);
    const __m512i t1 = _mm512_shuffle_i32x4(c[2], c[3], 0x44);
    const __m512i t2 = _mm512_shuffle_i32x4(c[0], c[1], 0xEE);
    const __m512i t3 = _mm512_shuffle_i32x4(c[2], c[3], 0xEE);
    _mm512_storeu_si512(sums, _mm512_shuffle_i32x4(t0, t1, 0x88));
    _mm512_storeu_si512(sums + 16, _mm512_shuffle_i32x4(t0, t1, 0xDD));
    _mm512_storeu_si512(sums + 32, _mm512_shuffle_i32x4(t2, t3, 0x88));
    _mm512_storeu_si512(sums + 48, _mm512_shuffle_i32x4(t2, t3, 0xDD));
}

#endif /* PIXGRID_COLUMNS_AVX512_H */
