// AVX2 passes of the separable bilateral filter: eight centres at a time,
// the same window and the same integer results as the plain passes. Compiled
// with -mavx2 and used only when the processor has AVX2 (BilateralPassChoice).
//
// Eight consecutive centres of a row, or eight columns of a row of centres,
// have their k-th taps in eight consecutive bytes, so both passes share one
// kernel that differs only in the distance between taps. The weights are
// gathered by the signed difference; the quotient is taken exactly with a
// reciprocal table (see Reciprocals below).
#include <immintrin.h>

#include <cstring>

#include "BilateralMean.h"
#include "BilateralPassesAvx2.h"

namespace {

const unsigned kShift = 36;
const std::uint32_t kMaxWeightSum = 9000;  // 9 taps x the largest weight, 1000

// m[b] = floor(2^36 / b) + 1. For a weighted mean a / b with b <= 9000, a is at
// most 255 b, and (a x m[b]) >> 36 = floor(a / b) exactly: a x m[b] / 2^36
// exceeds a / b by less than 255 b / 2^36 < 1 / b, which is less than the gap
// from a / b below an integer to that integer. m[b] fits 32 bits for b >= 17
// (the centre alone contributes w(0) = 1000), and a x m[b] < 2^50.
const std::uint32_t* Reciprocals()
{
    static const struct Table {
        std::uint32_t m[kMaxWeightSum + 1];
        Table()
        {
            for (std::uint32_t b = 0; b <= kMaxWeightSum; ++b) {
                m[b] = b < 17 ? 0 : static_cast<std::uint32_t>(((std::uint64_t{1} << kShift) / b) + 1);
            }
        }
    } table;
    return table.m;
}

// Eight weighted means; tap k of centre j is first[k * step + j].
inline __m256i Means8(const unsigned char* first, std::size_t step, __m256i centre, const std::int32_t* weights,
                      const std::uint32_t* reciprocals)
{
    __m256i sum = _mm256_setzero_si256();
    __m256i weightSum = _mm256_setzero_si256();
    for (int k = 0; k < 9; ++k) {
        const __m256i tap = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + k * step)));
        const __m256i w =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(weights), _mm256_sub_epi32(centre, tap), 4);
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(w, tap));
        weightSum = _mm256_add_epi32(weightSum, w);
    }
    const __m256i m = _mm256_i32gather_epi32(reinterpret_cast<const int*>(reciprocals), weightSum, 4);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sum, m), kShift);
    const __m256i odd =
        _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sum, 32), _mm256_srli_epi64(m, 32)), kShift);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// Low byte of each 32-bit lane (all within 0..255) to eight bytes.
inline void Store8(unsigned char* out, __m256i means)
{
    const __m256i bytes =
        _mm256_shuffle_epi8(means, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4,
                                                    8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i packed = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

inline __m256i Load8(const unsigned char* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

void RowPassAvx2(const unsigned char* input, unsigned char* output, std::size_t width, std::size_t rows,
                 const std::int32_t* weights, std::size_t taps)
{
    const std::uint32_t* reciprocals = Reciprocals();
    const std::size_t r = taps / 2;  // taps is 9 (checked by the chooser)
    for (std::size_t y = 0; y < rows; ++y) {
        const unsigned char* in = input + y * width;
        unsigned char* out = output + y * width;
        if (taps >= width) {
            std::memcpy(out, in, width);
            continue;
        }
        const std::size_t last = width - taps + r;
        std::memcpy(out, in, r);
        std::size_t x = r;
        // A block of centres x..x+7 reads taps up to x + 7 + r <= last + r.
        for (; x + 7 <= last; x += 8) {
            Store8(out + x, Means8(in + x - r, 1, Load8(in + x), weights, reciprocals));
        }
        for (; x <= last; ++x) {
            out[x] = BilateralWeightedMean(in + x - r, 1, taps, in[x], weights);
        }
        std::memcpy(out + last + 1, in + last + 1, width - last - 1);
    }
}

void ColumnPassAvx2(const unsigned char* work, unsigned char* output, std::size_t width, std::size_t rows,
                    const std::int32_t* weights, std::size_t taps)
{
    if (taps >= rows) {
        return;
    }
    const std::uint32_t* reciprocals = Reciprocals();
    const std::size_t r = taps / 2;
    const std::size_t last = rows - taps + r;
    for (std::size_t y = r; y <= last; ++y) {
        const unsigned char* top = work + (y - r) * width;
        const unsigned char* centre = work + y * width;
        unsigned char* out = output + y * width;
        std::size_t x = 0;
        for (; x + 8 <= width; x += 8) {
            Store8(out + x, Means8(top + x, width, Load8(centre + x), weights, reciprocals));
        }
        for (; x < width; ++x) {
            out[x] = BilateralWeightedMean(top + x, width, taps, centre[x], weights);
        }
    }
}

const BilateralPasses kAvx2Passes = {RowPassAvx2, ColumnPassAvx2};

}  // namespace

const BilateralPasses& Avx2BilateralPasses() { return kAvx2Passes; }
