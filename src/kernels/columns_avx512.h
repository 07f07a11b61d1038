/*
 * columns_avx512.h --
 *
 *	The stores that the AVX-512 column sums and finishes share: sixteen
 *	columns' four lanes, as the byte unpacks leave them, put in column
 *	order; and sixteen pixels from their channels' planes of quotients.
 *	For AVX-512 builds only.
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

/*
 * Up to sixteen finished pixels from their channels' planes at outPtr,
 * those of the lanes in `valid`; 0 where one's alpha sum was 0, whose
 * pixel is then left to the caller. Packed to bytes, each 128-bit lane
 * holds its four pixels' channels, which a byte shuffle gathers into
 * pixels.
 */

static inline int
Pixgrid_StorePlanes16(
    const __m512i q[4],
    __mmask16 valid,
    unsigned char *outPtr)
{
#define ORDER 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15
    static const int8_t BY_PIXEL[64] = {ORDER, ORDER, ORDER, ORDER};
#undef ORDER
    const __m512i signs = _mm512_or_si512(_mm512_or_si512(q[0], q[1]),
	    _mm512_or_si512(q[2], q[3]));
    const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(q[0], q[1]),
	    _mm512_packus_epi32(q[2], q[3]));
    const __m512i pixels = _mm512_shuffle_epi8(bytes, _mm512_loadu_si512(BY_PIXEL));
    /* Masked stores are slow on some CPUs (AMD's): a whole step stores
     * all. */
    if (valid == 0xFFFF) {
	_mm512_storeu_si512(outPtr, pixels);
    } else {
	_mm512_mask_storeu_epi32(outPtr, valid, pixels);
    }
    return (_mm512_movepi32_mask(signs) & valid) == 0;
}

#endif /* PIXGRID_COLUMNS_AVX512_H */
