/*
 * area_avx2.cpp --
 *
 *	The area rule's row reduction with AVX2, built for AVX2 and called
 *	only where the CPU runs it. Eight pixels a step: byte shuffles lay
 *	pairs of pixels side by side in 16-bit lanes, and one multiply-add
 *	gives a*c of both and their sum in 32 bits, so premultiplying costs
 *	no more than adding.
 */

#include <immintrin.h>

#include "kernels.h"
#include "quotient_avx2.h"

namespace {

/* 0x80: a zero byte. Per 128-bit lane of four pixels (r, g, b, a each). */
#define Z 0x80
const uint8_t VALUES01[16] = {0, Z, 4, Z, 1, Z, 5, Z, 2, Z, 6, Z, 3, Z, 7, Z};
const uint8_t VALUES23[16] = {8, Z, 12, Z, 9, Z, 13, Z, 10, Z, 14, Z, 11, Z, 15, Z};
const uint8_t ALPHAS01[16] = {3, Z, 7, Z, 3, Z, 7, Z, 3, Z, 7, Z, Z, Z, Z, Z};
const uint8_t ALPHAS23[16] = {11, Z, 15, Z, 11, Z, 15, Z, 11, Z, 15, Z, Z, Z, Z, Z};
/* Pixel weights (u16) laid out as VALUES01/23 pair their pixels. */
const uint8_t WEIGHTS01[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
const uint8_t WEIGHTS23[16] = {4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7};
const uint8_t WEIGHTS45[16] = {8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11};
const uint8_t WEIGHTS67[16] = {12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14,
	15};
#undef Z

/* The index of each 16-bit lane, for weights by position. */
const int16_t POSITIONS[8] = {0, 1, 2, 3, 4, 5, 6, 7};

/* Lane k of MASKS + 8 - m is all ones for k < m: the first m pixels. */
const int32_t MASKS[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

struct Shuffles {
    __m256i values01, values23, alphas01, alphas23, ones;
    __m256i weights01, weights23;	/* Lane 0 from pixels 0-3, lane 1 4-7. */
    __m128i positions;
    __m256i pairWeights01, pairWeights23;
    bool smallWeights;			/* At most PIXGRID_AREA_SMALL_WEIGHT. */
    __m256i lengthBias;			/* 32768 times the target length. */
};

inline __m256i
Broadcast(
    const uint8_t *table)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *) table));
}

/*
 * Adds eight pixels (zero where masked off) to the sums: in each 128-bit
 * half, premultiplied [a*r, a*g, a*b, 0] and plain [r, g, b, a], each the
 * sum of that half's four pixels.
 */

template <bool WEIGHTED>
inline void
AddGroup(
    const Shuffles &s,
    __m256i x,
    __m256i *premultiplied,
    __m256i *plain)
{
    const __m256i v01 = _mm256_shuffle_epi8(x, s.values01);
    const __m256i v23 = _mm256_shuffle_epi8(x, s.values23);
    if (WEIGHTED) {
	const __m256i p01 = _mm256_madd_epi16(v01, _mm256_shuffle_epi8(x, s.alphas01));
	const __m256i p23 = _mm256_madd_epi16(v23, _mm256_shuffle_epi8(x, s.alphas23));
	*premultiplied = _mm256_add_epi32(*premultiplied, _mm256_add_epi32(p01, p23));
    }
    *plain = _mm256_add_epi32(*plain,
	    _mm256_madd_epi16(_mm256_add_epi16(v01, v23), s.ones));
}

/*
 * The sums of m pixels from p, all of one weight (not yet applied). The
 * last group is loaded whole and masked when its eight pixels lie in the
 * row (avail of them from p), else by a masked load.
 */

template <bool WEIGHTED>
inline __m256i
SumRun(
    const Shuffles &s,
    const unsigned char *p,
    int m,
    int avail)
{
    __m256i premultiplied = _mm256_setzero_si256(), plain = _mm256_setzero_si256();
    int k = 0;
    for (; k + 8 <= m; k += 8) {
	AddGroup<WEIGHTED>(s, _mm256_loadu_si256((const __m256i *) (p + 4 * k)),
		&premultiplied, &plain);
    }
    if (k < m) {
	const __m256i mask = _mm256_loadu_si256((const __m256i *) (MASKS + 8 - (m - k)));
	__m256i x;
	if (k + 8 <= avail) {
	    x = _mm256_and_si256(_mm256_loadu_si256((const __m256i *) (p + 4 * k)), mask);
	} else {
	    /* Masked lanes are neither read nor able to fault. */
	    x = _mm256_maskload_epi32((const int *) (p + 4 * k), mask);
	}
	AddGroup<WEIGHTED>(s, x, &premultiplied, &plain);
    }
    const __m128i pre = _mm_add_epi32(_mm256_castsi256_si128(premultiplied),
	    _mm256_extracti128_si256(premultiplied, 1));
    const __m128i pla = _mm_add_epi32(_mm256_castsi256_si128(plain),
	    _mm256_extracti128_si256(plain, 1));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(pre), pla, 1);
}

/*
 * A span of at most eight pixels whose weights are at most 128, each
 * pixel times its own weight: a * w fits a signed 16-bit lane, so one
 * multiply-add gives r0 * a0 * w0 + r1 * a1 * w1 for a pair. Pixels past
 * the span weigh 0; those past the row are not read (avail of them from
 * p).
 */

template <bool WEIGHTED>
inline __m256i
WeightedSpan(
    const Shuffles &s,
    const unsigned char *p,
    const PixgridAreaSpan &span,
    uint32_t whole,
    int avail)
{
    /* Weights by position: first, whole ..., last, then 0. */
    const __m128i n = _mm_set1_epi16((short) span.n);
    __m128i w = _mm_and_si128(_mm_cmplt_epi16(s.positions, n),
	    _mm_set1_epi16((short) whole));
    w = _mm_blendv_epi8(w, _mm_set1_epi16((short) span.last),
	    _mm_cmpeq_epi16(s.positions, _mm_sub_epi16(n, _mm_set1_epi16(1))));
    w = _mm_blendv_epi8(w, _mm_set1_epi16((short) span.first),
	    _mm_cmpeq_epi16(s.positions, _mm_setzero_si128()));
    const __m256i wide = _mm256_broadcastsi128_si256(w);
    const __m256i w01 = _mm256_shuffle_epi8(wide, s.weights01);
    const __m256i w23 = _mm256_shuffle_epi8(wide, s.weights23);

    __m256i x;
    if (avail >= 8) {
	x = _mm256_loadu_si256((const __m256i *) p);
    } else {
	const __m256i mask = _mm256_loadu_si256((const __m256i *) (MASKS + 8 - avail));
	x = _mm256_maskload_epi32((const int *) p, mask);
    }
    const __m256i v01 = _mm256_shuffle_epi8(x, s.values01);
    const __m256i v23 = _mm256_shuffle_epi8(x, s.values23);
    __m256i plain = _mm256_add_epi32(_mm256_madd_epi16(v01, w01), _mm256_madd_epi16(v23, w23));
    __m256i premultiplied = _mm256_setzero_si256();
    if (WEIGHTED) {
	const __m256i m01 = _mm256_mullo_epi16(_mm256_shuffle_epi8(x, s.alphas01), w01);
	const __m256i m23 = _mm256_mullo_epi16(_mm256_shuffle_epi8(x, s.alphas23), w23);
	premultiplied = _mm256_add_epi32(_mm256_madd_epi16(v01, m01),
		_mm256_madd_epi16(v23, m23));
    }
    const __m128i pre = _mm_add_epi32(_mm256_castsi256_si128(premultiplied),
	    _mm256_extracti128_si256(premultiplied, 1));
    const __m128i pla = _mm_add_epi32(_mm256_castsi256_si128(plain),
	    _mm256_extracti128_si256(plain, 1));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(pre), pla, 1);
}

/* Pixel weights of two spans, four each, laid out as VALUES01/23 pair
 * their pixels: lane 0 from the first span, lane 1 from the second. */
const uint8_t PAIR_WEIGHTS01[32] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3,
	8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11};
const uint8_t PAIR_WEIGHTS23[32] = {4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7,
	12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15};

/*
 * Two spans of at most four pixels each, one in each 128-bit lane: the
 * sums of both without any reduction across lanes. Pixels past a span
 * weigh 0; the loads stay inside the row (maskload past its end).
 *
 * Weights up to PIXGRID_AREA_SMALL_WEIGHT premultiply as a * w in 16
 * bits; larger ones, up to PIXGRID_AREA_LARGE_WEIGHT, take a * c as the
 * unsigned 16 bits it fits, its top bit flipped to make it the signed
 * a * c - 32768, so that the multiply-add gives w * (ac - 32768) + w' *
 * (a'c' - 32768) without overflow (no weight is -32768); the four
 * weights of a span add up to its target length (`length`), so adding
 * 32768 * length back gives the exact sum modulo 2^32, which it fits.
 */

template <bool WEIGHTED>
inline void
PairOfSpans(
    const Shuffles &s,
    const unsigned char *rowPtr,
    int rowPixels,
    const PixgridAreaSpan &a,
    const PixgridAreaSpan &b,
    const uint16_t *weights,		/* a's four, then b's four. */
    uint32_t *sums)			/* a's eight, then b's eight. */
{
    const int *pa = (const int *) (rowPtr + 4 * (ptrdiff_t) a.lo);
    const int *pb = (const int *) (rowPtr + 4 * (ptrdiff_t) b.lo);
    __m128i xa, xb;
    if (b.lo + 4 <= rowPixels) {
	xa = _mm_loadu_si128((const __m128i *) pa);
	xb = _mm_loadu_si128((const __m128i *) pb);
    } else {
	/* The end of the row: masked lanes are neither read nor able to fault. */
	xa = _mm_maskload_epi32(pa, _mm_loadu_si128((const __m128i *) (MASKS + 8
		- (rowPixels - a.lo < 4 ? rowPixels - a.lo : 4))));
	xb = _mm_maskload_epi32(pb, _mm_loadu_si128((const __m128i *) (MASKS + 8
		- (rowPixels - b.lo < 4 ? rowPixels - b.lo : 4))));
    }
    const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(xa), xb, 1);
    const __m256i wide = _mm256_broadcastsi128_si256(
	    _mm_loadu_si128((const __m128i *) weights));
    const __m256i w01 = _mm256_shuffle_epi8(wide, s.pairWeights01);
    const __m256i w23 = _mm256_shuffle_epi8(wide, s.pairWeights23);
    const __m256i v01 = _mm256_shuffle_epi8(x, s.values01);
    const __m256i v23 = _mm256_shuffle_epi8(x, s.values23);
    const __m256i plain = _mm256_add_epi32(_mm256_madd_epi16(v01, w01),
	    _mm256_madd_epi16(v23, w23));
    __m256i pre = _mm256_setzero_si256();
    if (WEIGHTED && s.smallWeights) {
	const __m256i m01 = _mm256_mullo_epi16(_mm256_shuffle_epi8(x, s.alphas01), w01);
	const __m256i m23 = _mm256_mullo_epi16(_mm256_shuffle_epi8(x, s.alphas23), w23);
	pre = _mm256_add_epi32(_mm256_madd_epi16(v01, m01), _mm256_madd_epi16(v23, m23));
    } else if (WEIGHTED) {
	const __m256i flip = _mm256_set1_epi16(-32768);
	const __m256i p01 = _mm256_xor_si256(_mm256_mullo_epi16(
		_mm256_shuffle_epi8(x, s.alphas01), v01), flip);
	const __m256i p23 = _mm256_xor_si256(_mm256_mullo_epi16(
		_mm256_shuffle_epi8(x, s.alphas23), v23), flip);
	pre = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(p01, w01),
		_mm256_madd_epi16(p23, w23)), s.lengthBias);
    }
    _mm256_storeu_si256((__m256i *) sums, _mm256_permute2x128_si256(pre, plain, 0x20));
    _mm256_storeu_si256((__m256i *) (sums + 8), _mm256_permute2x128_si256(pre, plain, 0x31));
}

/* One pixel's eight values times a weight. */

template <bool WEIGHTED>
inline __m256i
Pixel(
    const unsigned char *p,
    uint32_t weight)
{
    int32_t word;
    __builtin_memcpy(&word, p, 4);
    const __m128i plain = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(word));
    __m128i pre = _mm_setzero_si128();
    if (WEIGHTED) {
	const __m128i alpha = _mm_and_si128(_mm_shuffle_epi32(plain, 0xFF),
		_mm_set_epi32(0, -1, -1, -1));
	pre = _mm_mullo_epi32(plain, alpha);
    }
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(pre), plain, 1);
    return _mm256_mullo_epi32(v, _mm256_set1_epi32((int) weight));
}

template <bool WEIGHTED>
void
ReduceRow(
    const unsigned char *rowPtr,
    int rowPixels,
    const PixgridAreaSpan *spans,
    const uint16_t *weights,
    int n,
    uint32_t whole,
    uint32_t *sums)
{
    Shuffles s;
    s.values01 = Broadcast(VALUES01);
    s.values23 = Broadcast(VALUES23);
    s.alphas01 = Broadcast(ALPHAS01);
    s.alphas23 = Broadcast(ALPHAS23);
    s.ones = _mm256_set1_epi16(1);
    /* Lane 1 of the weights reads positions 4-7. */
    s.weights01 = _mm256_inserti128_si256(Broadcast(WEIGHTS01),
	    _mm_loadu_si128((const __m128i *) WEIGHTS45), 1);
    s.weights23 = _mm256_inserti128_si256(Broadcast(WEIGHTS23),
	    _mm_loadu_si128((const __m128i *) WEIGHTS67), 1);
    s.positions = _mm_loadu_si128((const __m128i *) POSITIONS);
    s.pairWeights01 = _mm256_loadu_si256((const __m256i *) PAIR_WEIGHTS01);
    s.pairWeights23 = _mm256_loadu_si256((const __m256i *) PAIR_WEIGHTS23);
    const __m256i wholeVector = _mm256_set1_epi32((int) whole);
    /* Every weight is at most whole (or the target length, when a span
     * is one pixel, which is at most whole too). */
    const bool smallWeights = whole <= PIXGRID_AREA_SMALL_WEIGHT;
    s.smallWeights = smallWeights;
    /* A span's weights add up to the target length: the first's. */
    const uint32_t length = n == 0 ? 0 : spans[0].n == 1 ? spans[0].first
	    : spans[0].first + (uint32_t) (spans[0].n - 2) * whole + spans[0].last;
    s.lengthBias = _mm256_set1_epi32((int) (32768u * length));

    for (int j = 0; j < n; j++, sums += PIXGRID_AREA_LANES) {
	const PixgridAreaSpan &span = spans[j];
	if (weights != NULL && j + 1 < n && span.n <= 4 && spans[j + 1].n <= 4) {
	    PairOfSpans<WEIGHTED>(s, rowPtr, rowPixels, span, spans[j + 1], weights + 4 * j,
		    sums);
	    j++;
	    sums += PIXGRID_AREA_LANES;
	    continue;
	}
	const unsigned char *p = rowPtr + 4 * (ptrdiff_t) span.lo;
	__m256i total;
	if (smallWeights && span.n <= 8) {
	    total = WeightedSpan<WEIGHTED>(s, p, span, whole, rowPixels - span.lo);
	} else if (span.n == 1) {
	    total = Pixel<WEIGHTED>(p, span.first);
	} else if (span.first == whole && span.last == whole) {
	    /* Every pixel wholly covered, as in a shrink by a whole factor. */
	    total = SumRun<WEIGHTED>(s, p, span.n, rowPixels - span.lo);
	    if (whole != 1) {
		total = _mm256_mullo_epi32(total, wholeVector);
	    }
	} else {
	    total = _mm256_add_epi32(Pixel<WEIGHTED>(p, span.first),
		    Pixel<WEIGHTED>(p + 4 * (ptrdiff_t) (span.n - 1), span.last));
	    if (span.n > 2) {
		total = _mm256_add_epi32(total, _mm256_mullo_epi32(
			SumRun<WEIGHTED>(s, p + 4, span.n - 2, rowPixels - span.lo - 1),
			wholeVector));
	    }
	}
	_mm256_storeu_si256((__m256i *) sums, total);
    }
}

} // namespace

/* See Pixgrid_AreaReduceRowPortable; the same sums. */

void
Pixgrid_AreaReduceRowAvx2(
    const unsigned char *rowPtr,
    int rowPixels,
    const PixgridAreaSpan *spans,
    const uint16_t *weights,
    int n,
    uint32_t whole,
    int weighted,
    uint32_t *sums)
{
    if (weighted) {
	ReduceRow<true>(rowPtr, rowPixels, spans, weights, n, whole, sums);
    } else {
	ReduceRow<false>(rowPtr, rowPixels, spans, weights, n, whole, sums);
    }
}

namespace {

/* Lanes 0-3 (premultiplied) or 4-7 (plain) of eight sums as doubles; the
 * fast path keeps every lane below 2^31. */

inline __m256d
Low(
    __m256i v)
{
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v));
}

inline __m256d
High(
    __m256i v)
{
    return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1));
}

/*
 * Areas up to this are finished in single precision, two pixels a step:
 * every sum is then an integer below (2 * 255 * 255 + 255) * 128 < 2^24,
 * exact in a float, and so is each product and sum on the way; every
 * divisor 2 * a is at most 2 * 255 * 128 = 65280, so an inexact quotient
 * lies at least 1/65280 below the next integer, more than the 2^-17 that
 * rounding below 256 can move it, and its truncation is the floor.
 */

const double MAX_FLOAT_AREA = 128.0;

/* Eight sums of a pixel as floats: premultiplied (0-3), plain (4-7). */

inline __m256
SumsOf(
    const PixgridAreaFinish *f,
    int j,
    __m256 wFirst,
    __m256 wLast)
{
    if (f->current == NULL) {
	return _mm256_insertf128_ps(
		_mm256_castps128_ps256(_mm256_cvtpd_ps(_mm256_loadu_pd(f->inner + 8 * j))),
		_mm256_cvtpd_ps(_mm256_loadu_pd(f->inner + 8 * j + 4)), 1);
    }
    const __m256 c = _mm256_cvtepi32_ps(
	    _mm256_loadu_si256((const __m256i *) (f->current + 8 * j)));
    if (f->single) {
	return _mm256_mul_ps(wFirst, c);
    }
    const __m256 fi = _mm256_cvtepi32_ps(
	    _mm256_loadu_si256((const __m256i *) (f->first + 8 * j)));
    __m256 sum = _mm256_add_ps(_mm256_mul_ps(wFirst, fi), _mm256_mul_ps(wLast, c));
    if (f->withInner) {
	const __m256 inner = _mm256_insertf128_ps(
		_mm256_castps128_ps256(_mm256_cvtpd_ps(_mm256_loadu_pd(f->inner + 8 * j))),
		_mm256_cvtpd_ps(_mm256_loadu_pd(f->inner + 8 * j + 4)), 1);
	sum = _mm256_add_ps(sum, inner);
    }
    return sum;
}

/* What single-precision finishing needs, for two pixels at a time. */

struct FloatFinish {
    __m256 d, twiceD, two, zero, weighted;
};

inline FloatFinish
FloatFinishOf(
    double area,
    int weighted)
{
    FloatFinish ff;
    ff.d = _mm256_set1_ps((float) area);
    ff.twiceD = _mm256_set1_ps((float) (2.0 * area));
    ff.two = _mm256_set1_ps(2.0f);
    ff.zero = _mm256_setzero_ps();
    /* Colour lanes that may be weighted: 0-2 of each pixel. */
    ff.weighted = weighted ? _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0,
	    -1, -1, -1, 0)) : ff.zero;
    return ff;
}

/*
 * The four quotients of two pixels (one per 128-bit lane) from their
 * premultiplied and plain sums (MAX_FLOAT_AREA): three colours and alpha
 * before the table.
 */

inline __m256i
FloatQuotients(
    const FloatFinish &ff,
    __m256 pre,
    __m256 plain)
{
    const __m256 a = _mm256_permute_ps(plain, 0xFF);
    const __m256 useWeighted = _mm256_and_ps(ff.weighted, _mm256_cmp_ps(a, ff.zero,
	    _CMP_GT_OQ));
    const __m256 num = _mm256_blendv_ps(_mm256_add_ps(_mm256_mul_ps(ff.two, plain), ff.d),
	    _mm256_add_ps(_mm256_mul_ps(ff.two, pre), a), useWeighted);
    const __m256 den = _mm256_blendv_ps(ff.twiceD, _mm256_mul_ps(ff.two, a), useWeighted);
    return _mm256_cvttps_epi32(_mm256_div_ps(num, den));
}

/* Two pixels in single precision (MAX_FLOAT_AREA). */

void
FinishRowFloat(
    const PixgridAreaFinish *f,
    unsigned char *outPtr)
{
    const __m256 wFirst = _mm256_set1_ps((float) f->wFirst);
    const __m256 wLast = _mm256_set1_ps((float) f->wLast);
    const FloatFinish ff = FloatFinishOf(f->area, f->weighted);
    int j = 0;
    for (; j + 2 <= f->n; j += 2, outPtr += 8) {
	const __m256 s0 = SumsOf(f, j, wFirst, wLast), s1 = SumsOf(f, j + 1, wFirst, wLast);
	const __m256i q = FloatQuotients(ff, _mm256_permute2f128_ps(s0, s1, 0x20),
		_mm256_permute2f128_ps(s0, s1, 0x31));
	const __m128i q0 = _mm256_castsi256_si128(q), q1 = _mm256_extracti128_si256(q, 1);
	const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(q0, q1), _mm_setzero_si128());
	_mm_storel_epi64((__m128i *) outPtr, bytes);
	if (!f->alphaIdentity) {
	    outPtr[3] = f->alphaTable[_mm_extract_epi32(q0, 3)];
	    outPtr[7] = f->alphaTable[_mm_extract_epi32(q1, 3)];
	}
    }
    for (; j < f->n; j++, outPtr += 4) {
	Pixgrid_AreaFinishPixel(f, j, outPtr);
    }
}

/* Four sums of pixel j as doubles: from lane 0 (premultiplied) or
 * PIXGRID_AREA_RAW (plain). */

inline __m256d
PixelSums(
    const PixgridAreaFinish *f,
    int j,
    int lane,
    __m256d wFirst,
    __m256d wLast)
{
    const size_t at = (size_t) (8 * j + lane);
    if (f->current == NULL) {
	return _mm256_loadu_pd(f->inner + at);
    }
    const __m256d c = _mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i *) (f->current + at)));
    if (f->single) {
	return _mm256_mul_pd(wFirst, c);
    }
    const __m256d fi = _mm256_cvtepi32_pd(_mm_loadu_si128((const __m128i *) (f->first + at)));
    const __m256d sum = _mm256_add_pd(_mm256_mul_pd(wFirst, fi), _mm256_mul_pd(wLast, c));
    return f->withInner ? _mm256_add_pd(sum, _mm256_loadu_pd(f->inner + at)) : sum;
}

} // namespace

/*
 * See Pixgrid_AreaFinishPixel: the same values. Past MAX_FLOAT_AREA four
 * pixels a step, each quotient by Pixgrid_FloorQuotient: straight colour
 * and alpha by the reciprocal of 2 D, weighted colour by that of the
 * pixel's 2 A, one division for the four (every numerator 2 S + A <=
 * 511 A or 2 S + D <= 511 D lies below 2^48, every divisor below 2^40,
 * for D < 2^30); the last few pixels one division each, a correctly
 * rounded quotient of integers below 2^53 truncating to the floor as
 * area_fast.cpp says.
 */

void
Pixgrid_AreaFinishRowAvx2(
    const PixgridAreaFinish *f,
    unsigned char *outPtr)
{
    if (f->area <= MAX_FLOAT_AREA) {
	FinishRowFloat(f, outPtr);
	return;
    }
    const __m256d wFirst = _mm256_set1_pd(f->wFirst), wLast = _mm256_set1_pd(f->wLast);
    const __m256d d = _mm256_set1_pd(f->area), twiceD = _mm256_set1_pd(2.0 * f->area);
    const __m256d two = _mm256_set1_pd(2.0), one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd(), half = _mm256_set1_pd(0.5);
    const __m256d dHalf = _mm256_set1_pd(f->area + 0.5);
    const __m256d byD = _mm256_div_pd(one, twiceD);
    const __m256d opaque = _mm256_set1_pd(255.0 * f->area);
    int j = 0;
    for (; j + 4 <= f->n; j += 4, outPtr += 16) {
	__m256d plain[4];
	__m128i q[4];
	for (int k = 0; k < 4; k++) {
	    plain[k] = PixelSums(f, j + k, PIXGRID_AREA_RAW, wFirst, wLast);
	}
	/* [a0 a1 a2 a3]: lane 3 of each. */
	const __m256d a = _mm256_permute2f128_pd(_mm256_unpackhi_pd(plain[0], plain[1]),
		_mm256_unpackhi_pd(plain[2], plain[3]), 0x31);
	/* Where every pixel is opaque (A = 255 D), weighted colour is the
	 * straight one. */
	const __m256d weighted = f->weighted ? _mm256_andnot_pd(
		_mm256_cmp_pd(a, opaque, _CMP_EQ_OQ), _mm256_cmp_pd(a, zero, _CMP_GT_OQ))
		: zero;
	const int mask = _mm256_movemask_pd(weighted);
	if (mask == 0) {
	    /* Lane 3, alpha, is 2 a + D over 2 D as the straight colours are. */
	    for (int k = 0; k < 4; k++) {
		q[k] = Pixgrid_FloorQuotient(_mm256_add_pd(_mm256_add_pd(plain[k], plain[k]),
			dHalf), byD);
	    }
	    _mm_storeu_si128((__m128i *) outPtr, _mm_packus_epi16(
		    _mm_packus_epi32(q[0], q[1]), _mm_packus_epi32(q[2], q[3])));
	} else {
	    __m256d w[4], p[4];
	    if (mask != 0xF) {
		Pixgrid_ByChannel(plain[0], plain[1], plain[2], plain[3], p);
	    }
	    Pixgrid_ByChannel(PixelSums(f, j, 0, wFirst, wLast),
		    PixelSums(f, j + 1, 0, wFirst, wLast), PixelSums(f, j + 2, 0, wFirst, wLast),
		    PixelSums(f, j + 3, 0, wFirst, wLast), w);
	    /* Where a pixel is not weighted, 2 D gives the reciprocal byD. */
	    const __m256d recip = _mm256_div_pd(one,
		    _mm256_blendv_pd(twiceD, _mm256_add_pd(a, a), weighted));
	    const __m256d cHalf = _mm256_blendv_pd(dHalf, _mm256_add_pd(a, half), weighted);
	    for (int c = 0; c < 3; c++) {
		const __m256d sum = mask == 0xF ? w[c] : _mm256_blendv_pd(p[c], w[c], weighted);
		q[c] = Pixgrid_FloorQuotient(_mm256_add_pd(_mm256_add_pd(sum, sum), cHalf),
			recip);
	    }
	    q[3] = Pixgrid_FloorQuotient(_mm256_add_pd(_mm256_add_pd(a, a), dHalf), byD);
	    _mm_storeu_si128((__m128i *) outPtr, Pixgrid_PackByPixel(q));
	}
	if (!f->alphaIdentity) {
	    for (int k = 0; k < 4; k++) {
		outPtr[4 * k + 3] = f->alphaTable[outPtr[4 * k + 3]];
	    }
	}
    }
    for (; j < f->n; j++, outPtr += 4) {
	const __m256d pre = PixelSums(f, j, 0, wFirst, wLast);
	const __m256d plain = PixelSums(f, j, PIXGRID_AREA_RAW, wFirst, wLast);
	/* Lane 3 of plain is the alpha sum; 2 * plain + d is the straight
	 * numerator of every lane, alpha's included. */
	__m256d num = _mm256_add_pd(_mm256_mul_pd(two, plain), d);
	__m256d den = twiceD;
	const __m256d a = _mm256_permute4x64_pd(plain, 0xFF);
	if (f->weighted && _mm256_cvtsd_f64(a) > 0.0) {
	    num = _mm256_blend_pd(_mm256_add_pd(_mm256_mul_pd(two, pre), a), num, 8);
	    den = _mm256_blend_pd(_mm256_mul_pd(two, a), twiceD, 8);
	}
	const __m128i q = _mm256_cvttpd_epi32(_mm256_div_pd(num, den));
	const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(q, q), _mm_setzero_si128());
	uint32_t word = (uint32_t) _mm_cvtsi128_si32(bytes);
	__builtin_memcpy(outPtr, &word, 4);
	if (!f->alphaIdentity) {
	    outPtr[3] = f->alphaTable[_mm_extract_epi32(q, 3)];
	}
    }
}

namespace {

/* The alpha pair of a pixel of two rows, in its 16-bit lanes
 * [r r' g g' b b' a a']: [a a' a a' a a' 0 0]. */
#define Z 0x80
const uint8_t ROW_ALPHAS[16] = {12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, Z, Z, Z, Z};
#undef Z

/*
 * The sums of eight columns over nRows rows from p, unweighted, then
 * times w: rows two at a time, their bytes interleaved so that one
 * multiply-add gives a*c + a'*c' of a column. Stores or adds them to
 * sums (eight columns of eight lanes).
 */

void
ColumnPart(
    const unsigned char *p,
    long pitch,
    int nRows,
    uint32_t w,
    bool add,
    uint32_t *sums)
{
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(1);
    const __m256i alphas = Broadcast(ROW_ALPHAS);
    __m256i pre[4], plain[4];
    for (int k = 0; k < 4; k++) {
	pre[k] = plain[k] = zero;
    }
    for (int r = 0; r < nRows; r += 2, p += 2 * pitch) {
	const __m256i x = _mm256_loadu_si256((const __m256i *) p);
	const __m256i y = r + 1 < nRows ? _mm256_loadu_si256((const __m256i *) (p + pitch))
		: zero;
	const __m256i lo = _mm256_unpacklo_epi8(x, y), hi = _mm256_unpackhi_epi8(x, y);
	/* Columns 0 and 4, 1 and 5, 2 and 6, 3 and 7, one per 128-bit lane. */
	const __m256i v[4] = {_mm256_unpacklo_epi8(lo, zero), _mm256_unpackhi_epi8(lo, zero),
		_mm256_unpacklo_epi8(hi, zero), _mm256_unpackhi_epi8(hi, zero)};
	for (int k = 0; k < 4; k++) {
	    pre[k] = _mm256_add_epi32(pre[k],
		    _mm256_madd_epi16(v[k], _mm256_shuffle_epi8(v[k], alphas)));
	    plain[k] = _mm256_add_epi32(plain[k], _mm256_madd_epi16(v[k], ones));
	}
    }
    const __m256i weight = _mm256_set1_epi32((int) w);
    for (int k = 0; k < 4; k++) {
	if (w != 1) {
	    pre[k] = _mm256_mullo_epi32(pre[k], weight);
	    plain[k] = _mm256_mullo_epi32(plain[k], weight);
	}
	__m256i a = _mm256_permute2x128_si256(pre[k], plain[k], 0x20);
	__m256i b = _mm256_permute2x128_si256(pre[k], plain[k], 0x31);
	__m256i *pa = (__m256i *) (sums + 8 * k), *pb = (__m256i *) (sums + 8 * (k + 4));
	if (add) {
	    a = _mm256_add_epi32(a, _mm256_loadu_si256(pa));
	    b = _mm256_add_epi32(b, _mm256_loadu_si256(pb));
	}
	_mm256_storeu_si256(pa, a);
	_mm256_storeu_si256(pb, b);
    }
}


/*
 * The sums of eight columns over nRows >= 2 rows from p in one pass, the
 * first row times wFirst, the last times wLast and those between times
 * wWhole: the rows between added unweighted, two at a time, as in
 * ColumnPart; the first and the last interleaved, so that one
 * multiply-add gives wFirst * c + wLast * c' of a column's plain values
 * (weights of at most 32767, in 16-bit lanes) and two, one per row, its
 * premultiplied values, each then times its weight. Stores the sums
 * (eight columns of eight lanes).
 */

void
EdgedColumnPart(
    const unsigned char *p,
    long pitch,
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    uint32_t *sums)
{
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(1);
    const __m256i alphas = Broadcast(ROW_ALPHAS);
    __m256i pre[4], plain[4];
    for (int k = 0; k < 4; k++) {
	pre[k] = plain[k] = zero;
    }
    const unsigned char *q = p + pitch;
    for (int r = 1; r < nRows - 1; r += 2, q += 2 * pitch) {
	const __m256i x = _mm256_loadu_si256((const __m256i *) q);
	const __m256i y = r + 1 < nRows - 1 ? _mm256_loadu_si256((const __m256i *) (q + pitch))
		: zero;
	const __m256i lo = _mm256_unpacklo_epi8(x, y), hi = _mm256_unpackhi_epi8(x, y);
	const __m256i v[4] = {_mm256_unpacklo_epi8(lo, zero), _mm256_unpackhi_epi8(lo, zero),
		_mm256_unpacklo_epi8(hi, zero), _mm256_unpackhi_epi8(hi, zero)};
	for (int k = 0; k < 4; k++) {
	    pre[k] = _mm256_add_epi32(pre[k],
		    _mm256_madd_epi16(v[k], _mm256_shuffle_epi8(v[k], alphas)));
	    plain[k] = _mm256_add_epi32(plain[k], _mm256_madd_epi16(v[k], ones));
	}
    }
    const __m256i x = _mm256_loadu_si256((const __m256i *) p);
    const __m256i y = _mm256_loadu_si256((const __m256i *) (p + (nRows - 1) * pitch));
    const __m256i lo = _mm256_unpacklo_epi8(x, y), hi = _mm256_unpackhi_epi8(x, y);
    const __m256i v[4] = {_mm256_unpacklo_epi8(lo, zero), _mm256_unpackhi_epi8(lo, zero),
	    _mm256_unpacklo_epi8(hi, zero), _mm256_unpackhi_epi8(hi, zero)};
    /* [wFirst, wLast] in each pair of 16-bit lanes; the first row's lane. */
    const __m256i edgeWeights = _mm256_set1_epi32((int) (wFirst | (wLast << 16)));
    const __m256i firstLane = _mm256_set1_epi32(0xFFFF);
    const __m256i first = _mm256_set1_epi32((int) wFirst), last = _mm256_set1_epi32((int) wLast);
    const __m256i whole = _mm256_set1_epi32((int) wWhole);
    for (int k = 0; k < 4; k++) {
	const __m256i a = _mm256_shuffle_epi8(v[k], alphas);
	const __m256i preFirst = _mm256_madd_epi16(v[k], _mm256_and_si256(a, firstLane));
	const __m256i preLast = _mm256_madd_epi16(v[k], _mm256_andnot_si256(firstLane, a));
	const __m256i edgePre = _mm256_add_epi32(_mm256_mullo_epi32(preFirst, first),
		_mm256_mullo_epi32(preLast, last));
	const __m256i edgePlain = _mm256_madd_epi16(v[k], edgeWeights);
	const __m256i sumPre = nRows > 2
		? _mm256_add_epi32(_mm256_mullo_epi32(pre[k], whole), edgePre) : edgePre;
	const __m256i sumPlain = nRows > 2
		? _mm256_add_epi32(_mm256_mullo_epi32(plain[k], whole), edgePlain) : edgePlain;
	_mm256_storeu_si256((__m256i *) (sums + 8 * k),
		_mm256_permute2x128_si256(sumPre, sumPlain, 0x20));
	_mm256_storeu_si256((__m256i *) (sums + 8 * (k + 4)),
		_mm256_permute2x128_si256(sumPre, sumPlain, 0x31));
    }
}
} // namespace

/* See Pixgrid_AreaSumColumnsPortable; eight columns a step. */

void
Pixgrid_AreaSumColumnsAvx2(
    const unsigned char *firstPtr,
    long pitch,
    int nRows,
    uint32_t wFirst, uint32_t wWhole, uint32_t wLast,
    int m,
    uint32_t *sums)
{
    const bool even = nRows == 1 || (wFirst == wWhole && wLast == wWhole);
    int i = 0;
    for (; i + 8 <= m; i += 8) {
	const unsigned char *p = firstPtr + 4 * (ptrdiff_t) i;
	uint32_t *s = sums + PIXGRID_AREA_LANES * (ptrdiff_t) i;
	if (even) {
	    ColumnPart(p, pitch, nRows, wFirst, false, s);
	    continue;
	}
	if (wFirst <= 32767 && wLast <= 32767) {
	    EdgedColumnPart(p, pitch, nRows, wFirst, wWhole, wLast, s);
	    continue;
	}
	ColumnPart(p, pitch, 1, wFirst, false, s);
	if (nRows > 2) {
	    ColumnPart(p + pitch, pitch, nRows - 2, wWhole, true, s);
	}
	ColumnPart(p + (nRows - 1) * pitch, pitch, 1, wLast, true, s);
    }
    if (i < m) {
	Pixgrid_AreaSumColumnsPortable(firstPtr + 4 * (ptrdiff_t) i, pitch, nRows, wFirst,
		wWhole, wLast, m - i, sums + PIXGRID_AREA_LANES * (ptrdiff_t) i);
    }
}

/* See Pixgrid_AreaSpanColumnsPortable; the eight lanes at once. */

void
Pixgrid_AreaSpanColumnsAvx2(
    const uint32_t *sums,
    const PixgridAreaSpan *spans,
    int n,
    int firstColumn,
    uint32_t whole,
    double *outPtr)
{
    const __m256d wholeVector = _mm256_set1_pd((double) whole);
    for (int j = 0; j < n; j++, outPtr += PIXGRID_AREA_LANES) {
	const PixgridAreaSpan &span = spans[j];
	const uint32_t *c = sums + (ptrdiff_t) (span.lo - firstColumn) * PIXGRID_AREA_LANES;
	__m256i v = _mm256_loadu_si256((const __m256i *) c);
	const __m256d wFirst = _mm256_set1_pd((double) span.first);
	__m256d lo = _mm256_mul_pd(wFirst, Low(v)), hi = _mm256_mul_pd(wFirst, High(v));
	if (span.n > 1) {
	    __m256d innerLo = _mm256_setzero_pd(), innerHi = _mm256_setzero_pd();
	    for (int k = 1; k < span.n - 1; k++) {
		v = _mm256_loadu_si256((const __m256i *) (c + 8 * k));
		innerLo = _mm256_add_pd(innerLo, Low(v));
		innerHi = _mm256_add_pd(innerHi, High(v));
	    }
	    v = _mm256_loadu_si256((const __m256i *) (c + 8 * (span.n - 1)));
	    const __m256d wLast = _mm256_set1_pd((double) span.last);
	    lo = _mm256_add_pd(_mm256_add_pd(lo, _mm256_mul_pd(wholeVector, innerLo)),
		    _mm256_mul_pd(wLast, Low(v)));
	    hi = _mm256_add_pd(_mm256_add_pd(hi, _mm256_mul_pd(wholeVector, innerHi)),
		    _mm256_mul_pd(wLast, High(v)));
	}
	_mm256_storeu_pd(outPtr, lo);
	_mm256_storeu_pd(outPtr + 4, hi);
    }
}

namespace {

/* 0x80: a zero byte. Per 128-bit lane of four pixels p0 .. p3. */
#define Z 0x80
/* As 16-bit lanes for the multiply-adds: r0 r1 r2 r3 g0 g1 g2 g3; b0 b1
 * b2 b3 and four lanes for ones; a0 a1 a2 a3 twice. */
const uint8_t HALVE_RG[16] = {0, Z, 4, Z, 8, Z, 12, Z, 1, Z, 5, Z, 9, Z, 13, Z};
const uint8_t HALVE_B[16] = {2, Z, 6, Z, 10, Z, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z};
const uint8_t HALVE_A[16] = {3, Z, 7, Z, 11, Z, 15, Z, 3, Z, 7, Z, 11, Z, 15, Z};
#undef Z
const int16_t HALVE_ONES[16] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1};
/* The bytes of p0 and p1 side by side per channel, then of p2 and p3. */
const uint8_t HALVE_PAIRS[16] = {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15};
/* Four planes of four bytes (r0 r1 r2 r3 g0 ..) into four pixels. */
const uint8_t HALVE_PIXELS[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

struct HalveConstants {
    __m256i rg, b, a, ones, pairs, pixels, onesBytes;
};

/*
 * The weighted sums of one row's eight pixels for four target pixels, two
 * per 128-bit lane (t0 from p0 and p1, t1 from p2 and p3): a multiply-add
 * of colours by alphas gives a0 c0 + a1 c1, and of the ones beside blue
 * a0 + a1. rg = [R(t0) R(t1) G(t0) G(t1)], ba = [B(t0) B(t1) A(t0) A(t1)].
 */

inline void
HalveRowSums(
    const HalveConstants &k,
    __m256i x,
    __m256i *rgPtr,
    __m256i *baPtr)
{
    const __m256i alphas = _mm256_shuffle_epi8(x, k.a);
    *rgPtr = _mm256_madd_epi16(_mm256_shuffle_epi8(x, k.rg), alphas);
    *baPtr = _mm256_madd_epi16(_mm256_or_si256(_mm256_shuffle_epi8(x, k.b), k.ones), alphas);
}

/*
 * The straight values of four target pixels from their two rows of eight
 * pixels: each channel's four bytes added in 16 bits, floor((2 s + 4) /
 * 8); t0 t1 | t2 t3, [r g b a] each.
 */

inline __m256i
HalveStraight(
    const HalveConstants &k,
    __m256i x0,
    __m256i x1)
{
    const __m256i s = _mm256_add_epi16(
	    _mm256_maddubs_epi16(_mm256_shuffle_epi8(x0, k.pairs), k.onesBytes),
	    _mm256_maddubs_epi16(_mm256_shuffle_epi8(x1, k.pairs), k.onesBytes));
    return _mm256_srli_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(2)), 2);
}

/* Eight pixels in order from the 16-bit values of t0 t1 | t2 t3 and t4 t5
 * | t6 t7. */

inline __m256i
HalveJoin(
    __m256i u,
    __m256i v)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(u, v), 0xD8);
}

/* Eight alphas (32-bit lanes of at most 255) through the table. */

inline __m256i
HalveAlphas(
    __m256i a,
    const unsigned char *alphaTable)
{
    alignas(32) int32_t v[8];
    _mm256_store_si256((__m256i *) v, a);
    for (int k = 0; k < 8; k++) {
	v[k] = alphaTable[v[k]];
    }
    return _mm256_load_si256((const __m256i *) v);
}

/*
 * Eight weighted pixels from the four loads of their blocks (the first
 * and second row of t0 .. t3, then of t4 .. t7).
 */

inline __m256i
HalveWeighted(
    const HalveConstants &k,
    __m256i x0, __m256i x1, __m256i x2, __m256i x3,
    const unsigned char *alphaTable,
    int alphaIdentity)
{
    __m256i rg[4], ba[4];
    HalveRowSums(k, x0, &rg[0], &ba[0]);
    HalveRowSums(k, x1, &rg[1], &ba[1]);
    HalveRowSums(k, x2, &rg[2], &ba[2]);
    HalveRowSums(k, x3, &rg[3], &ba[3]);
    const __m256i urg = _mm256_add_epi32(rg[0], rg[1]), uba = _mm256_add_epi32(ba[0], ba[1]);
    const __m256i vrg = _mm256_add_epi32(rg[2], rg[3]), vba = _mm256_add_epi32(ba[2], ba[3]);
    /* One vector per channel, t0 t1 t4 t5 | t2 t3 t6 t7. */
    const __m256i sums[3] = {_mm256_unpacklo_epi64(urg, vrg), _mm256_unpackhi_epi64(urg, vrg),
	    _mm256_unpacklo_epi64(uba, vba)};
    const __m256i a = _mm256_unpackhi_epi64(uba, vba);
    __m256i alpha = _mm256_srli_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(2)), 2);
    if (!alphaIdentity) {
	alpha = HalveAlphas(alpha, alphaTable);
    }
    /* A = 0 gives infinity here and NaN below, in lanes mended after. */
    const __m256 reciprocal = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(a));
    const __m256 bias = _mm256_set1_ps(0.5f + 1.0f / 4096.0f);
    __m256i q[3];
    for (int c = 0; c < 3; c++) {
	q[c] = _mm256_cvttps_epi32(_mm256_add_ps(
		_mm256_mul_ps(_mm256_cvtepi32_ps(sums[c]), reciprocal), bias));
    }
    const __m256i planes = _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]),
	    _mm256_packus_epi32(q[2], alpha));
    const __m256i pixels = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(planes, k.pixels),
	    0xD8);
    const __m256i none = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
    if (_mm256_movemask_epi8(none) == 0) {
	return pixels;
    }
    /* Fully transparent blocks keep the straight colour. */
    const __m256i straight = HalveJoin(HalveStraight(k, x0, x1), HalveStraight(k, x2, x3));
    const __m256i mend = _mm256_and_si256(_mm256_permute4x64_epi64(none, 0xD8),
	    _mm256_set1_epi32(0xFFFFFF));
    return _mm256_blendv_epi8(pixels, straight, mend);
}

/*
 * The groups of eight target pixels of a row, in a loop of their own for
 * each kind of call, which then keeps its constants in registers and
 * tests nothing per group.
 */

template <bool WEIGHTED, bool IDENTITY>
void
HalveGroups(
    const unsigned char *rowPtr,
    long pitch,
    int nGroups,
    const unsigned char *alphaTable,
    ptrdiff_t ahead,			/* Bytes to the rows to prefetch. */
    unsigned char *outPtr)
{
    HalveConstants k;
    k.rg = Broadcast(HALVE_RG);
    k.b = Broadcast(HALVE_B);
    k.a = Broadcast(HALVE_A);
    k.ones = _mm256_loadu_si256((const __m256i *) HALVE_ONES);
    k.pairs = Broadcast(HALVE_PAIRS);
    k.pixels = Broadcast(HALVE_PIXELS);
    k.onesBytes = _mm256_set1_epi8(1);
    const __m256i alphaBytes = _mm256_set1_epi32((int) 0xFF000000u);
    for (int g = 0; g < nGroups; g++, rowPtr += 64, outPtr += 32) {
	const __m256i x0 = _mm256_loadu_si256((const __m256i *) rowPtr);
	/* The later rows' line at this column (the next target row's where
	 * rows are whole): it keeps the memory busy through the arithmetic
	 * (about 0.8 of the time without it on 4000 x 3000, where the
	 * hardware's prefetch alone fell behind). */
	__builtin_prefetch(rowPtr + ahead);
	__builtin_prefetch(rowPtr + ahead + pitch);
	const __m256i x1 = _mm256_loadu_si256((const __m256i *) (rowPtr + pitch));
	const __m256i x2 = _mm256_loadu_si256((const __m256i *) (rowPtr + 32));
	const __m256i x3 = _mm256_loadu_si256((const __m256i *) (rowPtr + pitch + 32));
	/* Blocks of opaque pixels only have the straight colour as their
	 * weighted one: floor((510 s + 1020) / 2040) = floor((s + 2) / 4). */
	const bool straight = !WEIGHTED || _mm256_testc_si256(_mm256_and_si256(
		_mm256_and_si256(x0, x1), _mm256_and_si256(x2, x3)), alphaBytes);
	__m256i pixels;
	if (!straight) {
	    pixels = HalveWeighted(k, x0, x1, x2, x3, alphaTable, IDENTITY);
	} else {
	    pixels = HalveJoin(HalveStraight(k, x0, x1), HalveStraight(k, x2, x3));
	    if (!IDENTITY) {
		const __m256i a = HalveAlphas(_mm256_srli_epi32(pixels, 24), alphaTable);
		pixels = _mm256_or_si256(_mm256_and_si256(pixels, _mm256_set1_epi32(0xFFFFFF)),
			_mm256_slli_epi32(a, 24));
	    }
	}
	_mm256_storeu_si256((__m256i *) outPtr, pixels);
    }
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * Pixgrid_AreaHalveRowAvx2 --
 *
 *	A target row of an exact halving: each pixel the four of a 2 x 2
 *	block, all of weight 1 (area 4). Eight target pixels a step. Alpha
 *	and straight colour are floor((2 s + 4) / 8), a shift of 16-bit
 *	sums. Weighted colour is floor((2 S + A) / (2 A)) = floor(q) with q =
 *	S / A + 1/2, formed as trunc(fl(fl(S * r) + (1/2 + 2^-12))) with r =
 *	fl(1 / A), one division for the three colours. That is exact: S <=
 *	255 A <= 4 * 255 * 255 and A are integers below 2^24, exact in
 *	single precision; fl(S * r) = (S / A)(1 + e) with |e| <= 2^-23 +
 *	2^-48 (two roundings), so it is within 255 |e| < 2^-15 of S / A. The
 *	bias lifts the sum past an integer q (2^-12 > 2^-15), and an inexact
 *	q, at least 1 / (2 A) >= 1/2040 below the next integer, stays below
 *	it (2^-12 + 2^-15 < 1/2040 by more than 2^-13); the last rounding
 *	(below 256, to within 2^-17) is monotone and integers are values of
 *	single precision, so neither crosses one. The truncation is the
 *	floor. (Without the bias, or with one of 2^-10, the tests of every
 *	boundary fail.)
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Writes n pixels (R, G, B, A) at outPtr.
 *
 *----------------------------------------------------------------------
 */

void
Pixgrid_AreaHalveRowAvx2(
    const unsigned char *rowPtr,	/* Column 0 of the first source row. */
    long pitch,				/* Bytes to the second. */
    int n,				/* Target pixels. */
    int weighted,
    const unsigned char *alphaTable,
    int alphaIdentity,			/* alphaTable[v] == v for every v. */
    const unsigned char *aheadPtr,	/* Column 0 of later rows, or NULL. */
    unsigned char *outPtr)
{
    /* With no rows ahead, the lines at hand are asked for again: a no-op. */
    const ptrdiff_t ahead = aheadPtr != NULL ? aheadPtr - rowPtr : 0;
    const int nGroups = n / 8;
    if (weighted && alphaIdentity) {
	HalveGroups<true, true>(rowPtr, pitch, nGroups, alphaTable, ahead, outPtr);
    } else if (weighted) {
	HalveGroups<true, false>(rowPtr, pitch, nGroups, alphaTable, ahead, outPtr);
    } else if (alphaIdentity) {
	HalveGroups<false, true>(rowPtr, pitch, nGroups, alphaTable, ahead, outPtr);
    } else {
	HalveGroups<false, false>(rowPtr, pitch, nGroups, alphaTable, ahead, outPtr);
    }
    const int j = 8 * nGroups;
    if (j < n) {
	Pixgrid_AreaHalveRowPortable(rowPtr + 8 * (ptrdiff_t) j, pitch, n - j, weighted,
		alphaTable, alphaIdentity, NULL, outPtr + 4 * (ptrdiff_t) j);
    }
}

/*
 * See Pixgrid_AreaFadeRowPortable: eight pixels a step, the table's
 * value computed as the table was made, in the same double operations
 * (each rounded to nearest, no fused multiply-add), so it is the table's.
 */

void
Pixgrid_AreaFadeRowAvx2(
    const unsigned char *rowPtr,
    int n,
    double factor,
    const unsigned char *alphaTable,
    unsigned char *outPtr)
{
    const __m256d f = _mm256_set1_pd(factor), half = _mm256_set1_pd(0.5);
    const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
	const __m256i p = _mm256_loadu_si256((const __m256i *) (rowPtr + 4 * (ptrdiff_t) j));
	const __m256i a = _mm256_srli_epi32(p, 24);
	const __m128i lo = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(
		_mm256_cvtepi32_pd(_mm256_castsi256_si128(a)), f), half));
	const __m128i hi = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(
		_mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1)), f), half));
	const __m256i t = _mm256_slli_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(lo),
		hi, 1), 24);
	_mm256_storeu_si256((__m256i *) (outPtr + 4 * (ptrdiff_t) j),
		_mm256_or_si256(_mm256_and_si256(p, colours), t));
    }
    if (j < n) {
	Pixgrid_AreaFadeRowPortable(rowPtr + 4 * (ptrdiff_t) j, n - j, factor, alphaTable,
		outPtr + 4 * (ptrdiff_t) j);
    }
}

/*
 * See Pixgrid_AreaRepeatRowPortable: eight target pixels a step, one
 * permute of the source pixels they repeat. A step's lane i takes source
 * pixel base + (ph + i) / kx, where the step's first pixel is source pixel
 * `base` repeated from its `ph`th time on.
 */

namespace {

/*
 * Factors below 8: the steps' phases come round every KX / gcd(KX, 8)
 * steps, in which the base moves on by 8 / gcd(KX, 8). A round's lanes and
 * bases are made once, so that no step waits on the last one's phase.
 */

template <int KX>
int
RepeatSmall(
    const unsigned char *rowPtr,
    int phase,
    int n,
    unsigned char *outPtr)
{
    constexpr int G = (KX % 8 == 0) ? 8 : (KX % 4 == 0) ? 4 : (KX % 2 == 0) ? 2 : 1;
    constexpr int STEPS = KX / G;
    constexpr int ROUND = 8 / G;		/* Sources a round moves on. */
    const int nSources = (phase + n - 1) / KX + 1;
    __m256i lanes[STEPS];
    int at[STEPS];
    for (int g = 0; g < STEPS; g++) {
	alignas(32) int32_t lane[8];
	at[g] = (phase + 8 * g) / KX;
	for (int i = 0; i < 8; i++) {
	    lane[i] = (phase + 8 * g + i) / KX - at[g];
	}
	lanes[g] = _mm256_load_si256((const __m256i *) lane);
    }
    /* Whole rounds whose loads of eight sources stay within the row. */
    int j = 0, base = 0;
    for (; j + 8 * STEPS <= n && base + at[STEPS - 1] + 8 <= nSources;
	    j += 8 * STEPS, base += ROUND) {
	for (int g = 0; g < STEPS; g++) {
	    const __m256i v = _mm256_loadu_si256(
		    (const __m256i *) (rowPtr + 4 * (ptrdiff_t) (base + at[g])));
	    _mm256_storeu_si256((__m256i *) (outPtr + 4 * (ptrdiff_t) (j + 8 * g)),
		    _mm256_permutevar8x32_epi32(v, lanes[g]));
	}
    }
    return j;
}

} // namespace

void
Pixgrid_AreaRepeatRowAvx2(
    const unsigned char *rowPtr,
    int phase,
    int n,
    int kx,
    unsigned char *outPtr)
{
    int j = 0;
    switch (kx) {
    case 1:
	memcpy(outPtr, rowPtr, 4 * (size_t) n);
	return;
    case 2: j = RepeatSmall<2>(rowPtr, phase, n, outPtr); break;
    case 3: j = RepeatSmall<3>(rowPtr, phase, n, outPtr); break;
    case 4: j = RepeatSmall<4>(rowPtr, phase, n, outPtr); break;
    case 5: j = RepeatSmall<5>(rowPtr, phase, n, outPtr); break;
    case 6: j = RepeatSmall<6>(rowPtr, phase, n, outPtr); break;
    case 7: j = RepeatSmall<7>(rowPtr, phase, n, outPtr); break;
    default:
	break;
    }
    /* Where the rounds stopped: source pixel base, from its ph'th repeat. */
    int base = (phase + j) / kx, ph = (phase + j) % kx;
    if (kx >= 8) {
	/* A step repeats one or two source pixels: lane i takes the second
	 * where ph + i reaches kx. */
	const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
	const __m256i last = _mm256_set1_epi32(kx - 1);
	for (; j + 8 <= n; j += 8) {
	    uint32_t first, second;
	    memcpy(&first, rowPtr + 4 * (ptrdiff_t) base, 4);
	    second = first;
	    if (ph + 7 >= kx) {
		memcpy(&second, rowPtr + 4 * (ptrdiff_t) base + 4, 4);
	    }
	    const __m256i v = _mm256_set1_epi64x((long long) (((uint64_t) second << 32) | first));
	    const __m256i lanes = _mm256_srli_epi32(
		    _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_set1_epi32(ph), iota), last), 31);
	    _mm256_storeu_si256((__m256i *) (outPtr + 4 * (ptrdiff_t) j),
		    _mm256_permutevar8x32_epi32(v, lanes));
	    ph += 8;
	    if (ph >= kx) {
		ph -= kx;
		base++;
	    }
	}
    }
    if (j < n) {
	Pixgrid_AreaRepeatRowPortable(rowPtr + 4 * (ptrdiff_t) base, ph, n - j, kx,
		outPtr + 4 * (ptrdiff_t) j);
    }
}
