// Histogram counting from 64-bit words; see WideHistogramRows.h.
#include "WideHistogramRows.h"

#include <cstddef>
#include <cstring>

#include "PixelLayouts.h"

namespace histogram_rows {
namespace {

// As in HistogramRows.h, neighbouring pixels count in turn into kSets sets
// of counters, so that a run of equal levels does not make each increment
// wait for the store of the one before.
constexpr unsigned kSets = 4;

// Each histogram of counters is padded by 64 bytes, so that no two of the
// twelve counters of one level lie a multiple of 4 KB apart: a load whose
// address matches an earlier store's in its low 12 bits waits for that
// store, which on a uniform image made every increment wait.
using Counts = std::uint32_t[kSets][3][256 + 16];

// The eight bytes at p as one word, the first byte lowest, whatever the
// machine's byte order.
inline std::uint64_t LoadWord(const unsigned char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

inline unsigned ByteOf(const std::uint64_t* words, unsigned i) { return (words[i / 8] >> (8 * (i % 8))) & 0xFF; }

// Three-byte pixels (a colour layout of PixelLayouts.h): eight pixels from
// three words, which end where the eighth pixel does, so nothing past a
// row's last pixel is read.
template <typename Layout>
void CountThreeByteRow(Counts& counts, const unsigned char* p, std::uint32_t width)
{
    static_assert(Layout::bytesPerPixel == 3, "three-byte pixels");
    constexpr unsigned channelByte[3] = {Layout::channel0, Layout::channel1, Layout::channel2};
    std::uint32_t x = 0;
    for (; x + 8 <= width; x += 8, p += 24) {
        const std::uint64_t words[3] = {LoadWord(p), LoadWord(p + 8), LoadWord(p + 16)};
#pragma GCC unroll 24
        for (unsigned i = 0; i < 24; ++i) {
            ++counts[(i / 3) % kSets][i % 3][ByteOf(words, 3 * (i / 3) + channelByte[i % 3])];
        }
    }
    for (; x < width; ++x, p += 3) {
        ++counts[0][0][p[Layout::channel0]];
        ++counts[0][1][p[Layout::channel1]];
        ++counts[0][2][p[Layout::channel2]];
    }
}

// Four-byte pixels (a colour layout of PixelLayouts.h): four pixels from two
// words.
template <typename Layout>
void CountFourByteRow(Counts& counts, const unsigned char* p, std::uint32_t width)
{
    static_assert(Layout::bytesPerPixel == 4, "four-byte pixels");
    constexpr unsigned channelByte[3] = {Layout::channel0, Layout::channel1, Layout::channel2};
    std::uint32_t x = 0;
    for (; x + 4 <= width; x += 4, p += 16) {
        const std::uint64_t words[2] = {LoadWord(p), LoadWord(p + 8)};
#pragma GCC unroll 12
        for (unsigned i = 0; i < 12; ++i) {
            ++counts[(i / 3) % kSets][i % 3][ByteOf(words, 4 * (i / 3) + channelByte[i % 3])];
        }
    }
    for (; x < width; ++x, p += 4) {
        ++counts[0][0][p[Layout::channel0]];
        ++counts[0][1][p[Layout::channel1]];
        ++counts[0][2][p[Layout::channel2]];
    }
}

// One byte a pixel, counted as channel 0: eight pixels from one word.
void CountGray8Row(Counts& counts, const unsigned char* p, std::uint32_t width)
{
    std::uint32_t x = 0;
    for (; x + 8 <= width; x += 8, p += 8) {
        const std::uint64_t words[1] = {LoadWord(p)};
#pragma GCC unroll 8
        for (unsigned i = 0; i < 8; ++i) {
            ++counts[i % kSets][0][ByteOf(words, i)];
        }
    }
    for (; x < width; ++x, ++p) {
        ++counts[0][0][*p];
    }
}

using RowCounter = void (*)(Counts&, const unsigned char*, std::uint32_t);

RowCounter RowCounterFor(std::uint32_t format)
{
    switch (format) {
    case EC_FORMAT_XRGB32:
        return CountFourByteRow<LayoutXRGB32>;
    case EC_FORMAT_BGRX32:
        return CountFourByteRow<LayoutBGRX32>;
    case EC_FORMAT_RGB24:
        return CountThreeByteRow<LayoutRGB24>;
    case EC_FORMAT_GRAY8:
        return CountGray8Row;
    default:
        return nullptr;
    }
}

bool CountBandWide(std::uint32_t (*histogram)[256], const tagECIMAGEINFO& info, unsigned long rows,
                   const unsigned char* data, const unsigned char* table)
{
    const RowCounter countRow = RowCounterFor(info.format);
    if (countRow == nullptr) {
        return false;
    }
    Counts counts = {};
    for (unsigned long y = 0; y < rows; ++y) {
        // Each row start is computed afresh rather than stepped past the
        // last row, which may end short of a full stride.
        countRow(counts, data + static_cast<std::size_t>(y) * info.stride, info.width);
    }
    const int channels = info.format == EC_FORMAT_GRAY8 ? 1 : 3;
    for (int c = 0; c < channels; ++c) {
        for (unsigned v = 0; v < 256; ++v) {
            std::uint32_t sum = 0;
            for (unsigned k = 0; k < kSets; ++k) {
                sum += counts[k][c][v];
            }
            histogram[c][table != nullptr ? table[v] : v] += sum;
        }
    }
    return true;
}

const BandCountingLoops kWordLoops = {CountBandWide};

}  // namespace
}  // namespace histogram_rows

const BandCountingLoops& WordBandCountingLoops() { return histogram_rows::kWordLoops; }
