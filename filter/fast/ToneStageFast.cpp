// Vector tone stage, compiled for every x86 instruction set Highway targets
// and dispatched at run time; the same bytes as the plain loops (ToneStage.cpp).
//
// Per call, each byte position of a pixel gets one composed table (channel
// table, then master; the identity for a passed-through byte), so each byte
// takes one lookup. A 256-entry lookup is two runs of eight 16-entry byte
// shuffles, one for the bytes below 128 and one for the others (taken on
// x - 128), and a blend. In a run, shuffle t takes index i = x - 16 t: it
// gives entry i mod 16 of its table while the top bit of i is clear, 0 once
// it is set, so a byte whose high nibble within its half is h receives the
// shuffles t = 0 .. h. Stored as differences E_0 = T_0, E_t = T_t ^ T_(t-1),
// their exclusive or is T_h. This relies on the x86 shuffle using the low
// four bits of the index; elsewhere the plain loops run.
#include "ToneStageFast.h"

#include <cstring>

#include "PixelLayouts.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast/ToneStageFast.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

// Shared by every target's pass over this file: defined once.
#ifndef KIV_TONE_STAGE_FAST_SHARED
#define KIV_TONE_STAGE_FAST_SHARED
namespace kiv_fast_tone {

// A 256-entry table as the shuffles take it.
struct ShuffleTable {
    alignas(16) std::uint8_t windows[16][16];
    unsigned char plain[256];
};

inline void MakeShuffleTable(const unsigned char* table, ShuffleTable& out)
{
    std::memcpy(out.plain, table, 256);
    for (int t = 0; t < 16; ++t) {
        for (int l = 0; l < 16; ++l) {
            std::uint8_t e = table[16 * t + l];
            if (t % 8 != 0) {
                e ^= table[16 * (t - 1) + l];
            }
            out.windows[t][l] = e;
        }
    }
}

}  // namespace kiv_fast_tone
#endif

HWY_BEFORE_NAMESPACE();
namespace kiv_fast_tone {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#undef KIV_TONE_SHUFFLES
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
#define KIV_TONE_SHUFFLES 1
#else
#define KIV_TONE_SHUFFLES 0
#endif

#if KIV_TONE_SHUFFLES
using D8 = hn::ScalableTag<std::uint8_t>;

// Entries t * 8 .. t * 8 + 7 of the table for the bytes of x below 128.
HWY_INLINE hn::Vec<D8> HalfLookup(const ShuffleTable& table, int half, hn::Vec<D8> x)
{
    const D8 d8;
    const auto sixteen = hn::Set(d8, 16);
    auto index = x;
    auto result = hn::TableLookupBytesOr0(hn::LoadDup128(d8, table.windows[8 * half]), index);
    for (int t = 1; t < 8; ++t) {
        index = hn::Sub(index, sixteen);
        result = hn::Xor(result, hn::TableLookupBytesOr0(hn::LoadDup128(d8, table.windows[8 * half + t]), index));
    }
    return result;
}

HWY_INLINE hn::Vec<D8> Lookup(const ShuffleTable& table, hn::Vec<D8> x)
{
    const D8 d8;
    const hn::RebindToSigned<D8> di8;
    const auto upper = HalfLookup(table, 1, hn::Xor(x, hn::Set(d8, 0x80)));
    const auto lower = HalfLookup(table, 0, x);
    return hn::IfThenElse(hn::RebindMask(d8, hn::Lt(hn::BitCast(di8, x), hn::Zero(di8))), upper, lower);
}
#endif

// `count` bytes through one table.
void BytesThrough(const ShuffleTable& table, const unsigned char* s, unsigned char* d, std::size_t count)
{
    std::size_t i = 0;
#if KIV_TONE_SHUFFLES
    const D8 d8;
    const std::size_t N = hn::Lanes(d8);
    for (; i + N <= count; i += N) {
        hn::StoreU(Lookup(table, hn::LoadU(d8, s + i)), d8, d + i);
    }
#endif
    for (; i < count; ++i) {
        d[i] = table.plain[s[i]];
    }
}

// `width` pixels of Bpp bytes, byte j through tables[j].
template <unsigned Bpp>
void PixelsThrough(const ShuffleTable* tables, const unsigned char* s, unsigned char* d, std::size_t width)
{
    std::size_t x = 0;
#if KIV_TONE_SHUFFLES
    const D8 d8;
    const std::size_t N = hn::Lanes(d8);
    for (; x + N <= width; x += N, s += N * Bpp, d += N * Bpp) {
        if constexpr (Bpp == 3) {
            hn::Vec<D8> a, b, c;
            hn::LoadInterleaved3(d8, s, a, b, c);
            hn::StoreInterleaved3(Lookup(tables[0], a), Lookup(tables[1], b), Lookup(tables[2], c), d8, d);
        } else {
            hn::Vec<D8> a, b, c, e;
            hn::LoadInterleaved4(d8, s, a, b, c, e);
            hn::StoreInterleaved4(Lookup(tables[0], a), Lookup(tables[1], b), Lookup(tables[2], c),
                                  Lookup(tables[3], e), d8, d);
        }
    }
#endif
    for (; x < width; ++x, s += Bpp, d += Bpp) {
        for (unsigned j = 0; j < Bpp; ++j) {
            d[j] = tables[j].plain[s[j]];
        }
    }
}

bool ToneStage(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
               const unsigned char* source, unsigned char* destination, const unsigned char* master,
               const unsigned char (*channelTables)[256])
{
    return DispatchPixelFormat(
        format,
        [&](auto layout) {
            using Layout = decltype(layout);
            constexpr unsigned bpp = Layout::bytesPerPixel;
            const unsigned channelByte[3] = {Layout::channel0, Layout::channel1, Layout::channel2};
            unsigned char composed[4][256];
            for (unsigned j = 0; j < 4; ++j) {
                for (int v = 0; v < 256; ++v) {
                    composed[j][v] = static_cast<unsigned char>(v);  // the passed-through byte
                }
            }
            for (unsigned c = 0; c < 3; ++c) {
                for (int v = 0; v < 256; ++v) {
                    composed[channelByte[c]][v] = channelTables ? master[channelTables[c][v]] : master[v];
                }
            }
            ShuffleTable tables[4];
            for (unsigned j = 0; j < bpp; ++j) {
                MakeShuffleTable(composed[j], tables[j]);
            }
            for (std::size_t y = 0; y < rows; ++y) {
                const unsigned char* s = source + y * stride;
                unsigned char* d = destination + y * stride;
                if (bpp == 3 && !channelTables) {
                    BytesThrough(tables[0], s, d, width * 3);  // every byte through the master table
                } else {
                    PixelsThrough<bpp>(tables, s, d, width);
                }
            }
        },
        [&] {
            ShuffleTable table;
            MakeShuffleTable(master, table);
            for (std::size_t y = 0; y < rows; ++y) {
                BytesThrough(table, source + y * stride, destination + y * stride, width);
            }
        });
}

}  // namespace HWY_NAMESPACE
}  // namespace kiv_fast_tone
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kiv_fast_tone {
HWY_EXPORT(ToneStage);

namespace {

bool DispatchToneStage(std::uint32_t format, std::size_t width, std::size_t stride, std::size_t rows,
                       const unsigned char* source, unsigned char* destination, const unsigned char* master,
                       const unsigned char (*channelTables)[256])
{
    return HWY_DYNAMIC_DISPATCH(ToneStage)(format, width, stride, rows, source, destination, master, channelTables);
}

const ToneStageLoops kFastLoops = {DispatchToneStage};

}  // namespace
}  // namespace kiv_fast_tone

const ToneStageLoops& FastToneStageLoops() { return kiv_fast_tone::kFastLoops; }
#endif  // HWY_ONCE
