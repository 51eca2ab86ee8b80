// The quality a lossy WebP file was encoded at, estimated from the quantiser
// indices in its VP8 frame header, so that a corrected copy is saved at
// about the same quality (as a JPEG's is from its tables).
//
// The header's fields after the first ten bytes are coded with the boolean
// entropy coder; only the fields ahead of the quantiser indices are read.
#include <cmath>

#include "TiffWebpHeifCodecs.h"

namespace {

// The boolean decoder of the VP8 format, reading past the end as zeros.
class BoolDecoder {
public:
    BoolDecoder(const unsigned char* bytes, std::size_t size) : m_bytes(bytes), m_size(size)
    {
        m_value = (NextByte() << 8) | NextByte();
    }
    unsigned Bit(unsigned probability)
    {
        const unsigned split = 1 + (((m_range - 1) * probability) >> 8);
        const unsigned bigSplit = split << 8;
        unsigned bit = 0;
        if (m_value >= bigSplit) {
            bit = 1;
            m_range -= split;
            m_value -= bigSplit;
        } else {
            m_range = split;
        }
        while (m_range < 128) {
            m_value <<= 1;
            m_range <<= 1;
            if (++m_bitCount == 8) {
                m_bitCount = 0;
                m_value |= NextByte();
            }
        }
        return bit;
    }
    unsigned Literal(int bits)
    {
        unsigned value = 0;
        while (bits-- > 0) {
            value = (value << 1) | Bit(128);
        }
        return value;
    }
    int Signed(int bits)
    {
        const int magnitude = static_cast<int>(Literal(bits));
        return Bit(128) ? -magnitude : magnitude;
    }
    // An optional field: a flag, then the value.
    int Optional(int bits, bool withSign)
    {
        if (!Bit(128)) {
            return 0;
        }
        return withSign ? Signed(bits) : static_cast<int>(Literal(bits));
    }
    bool Overran() const { return m_at > m_size + 2; }

private:
    unsigned NextByte() { return m_at < m_size ? m_bytes[m_at++] : (++m_at, 0u); }

    const unsigned char* m_bytes;
    std::size_t m_size;
    std::size_t m_at = 0;
    unsigned m_value = 0;
    unsigned m_range = 255;
    int m_bitCount = 0;
};

// libwebp's encoder turns quality q into a compression factor
// c = cbrt(q < 75 ? q * 2/3 : 2q - 1) (q in 0..1), raises it per segment to
// a power near 1 (smaller for the segments of busy content) and picks the
// quantiser index 127 (1 - c). The inverse of that, taken at the middle of
// the segments' indices, reads low by a few points below 80; the table
// undoes that as measured on eight photographs encoded by libwebp 1.2.4 at
// every fifth quality (the mean reading at each).
int QualityForIndex(double index)
{
    const double c = 1.0 - index / 127.0;
    const double linear = c * c * c;
    const double reading = 100.0 * (linear < 0.5 ? linear * 1.5 : (linear + 1.0) / 2.0);
    static const double kReadings[][2] = {
        {0, 0},         {4.5, 5},      {8.75, 10},   {13.1, 15},  {17.75, 20}, {22.4, 25},  {26.75, 30},
        {31.1, 35},     {36.4, 40},    {41.25, 45},  {45.5, 50},  {50.9, 55},  {55.5, 60},  {60.4, 65},
        {65.4, 70},     {70.5, 75},    {78.75, 80},  {83.75, 85}, {89.9, 90},  {94.9, 95},  {100, 100},
    };
    double quality = 100;
    for (std::size_t i = 1; i < sizeof kReadings / sizeof kReadings[0]; ++i) {
        if (reading <= kReadings[i][0]) {
            const double* low = kReadings[i - 1];
            const double* high = kReadings[i];
            quality = low[1] + (reading - low[0]) * (high[1] - low[1]) / (high[0] - low[0]);
            break;
        }
    }
    const long rounded = std::lround(quality);
    return rounded < 1 ? 1 : rounded > 100 ? 100 : static_cast<int>(rounded);
}

}  // namespace

int EstimateWebpQuality(const unsigned char* bytes, std::size_t size)
{
    // Frame tag (3 bytes: key frame when bit 0 is clear, the first
    // partition's size in bits 5..23), start code, width and height.
    if (size < 10 || (bytes[0] & 1) != 0 || bytes[3] != 0x9d || bytes[4] != 0x01 || bytes[5] != 0x2a) {
        return 0;
    }
    const std::size_t partition = (std::size_t(bytes[0]) | std::size_t(bytes[1]) << 8 | std::size_t(bytes[2]) << 16) >> 5;
    BoolDecoder bits(bytes + 10, partition < size - 10 ? partition : size - 10);
    bits.Literal(2);  // colour space, clamping
    int segmentIndex[4] = {0, 0, 0, 0};
    bool segmented = bits.Bit(128) != 0;
    bool absolute = false;
    if (segmented) {
        const bool updateMap = bits.Bit(128) != 0;
        const bool updateData = bits.Bit(128) != 0;
        segmented = updateData;
        if (updateData) {
            absolute = bits.Bit(128) != 0;
            for (int& index : segmentIndex) {
                index = bits.Optional(7, true);
            }
            for (int i = 0; i < 4; ++i) {
                bits.Optional(6, true);  // loop filter levels
            }
        }
        if (updateMap) {
            for (int i = 0; i < 3; ++i) {
                bits.Optional(8, false);
            }
        }
    }
    bits.Literal(1 + 6 + 3);  // filter type, level, sharpness
    if (bits.Bit(128) && bits.Bit(128)) {
        for (int i = 0; i < 8; ++i) {
            bits.Optional(6, true);  // reference frame and mode deltas
        }
    }
    bits.Literal(2);  // partitions
    const int base = static_cast<int>(bits.Literal(7));
    if (bits.Overran()) {
        return 0;
    }
    if (!segmented) {
        return QualityForIndex(base);
    }
    int low = 127;
    int high = 0;
    for (const int index : segmentIndex) {
        int value = absolute ? index : base + index;
        value = value < 0 ? 0 : value > 127 ? 127 : value;
        low = value < low ? value : low;
        high = value > high ? value : high;
    }
    return QualityForIndex((low + high) / 2.0);
}
