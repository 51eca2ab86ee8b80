// Reads a fuzz input as a stream of choices. Every read succeeds: past the
// end it yields zeros, so any byte string is a valid input and a short one
// means "the simplest choice everywhere".
//
// The integer and floating-point reads first take a selector byte that picks
// one of the values where arithmetic goes wrong (0, the ends of the range,
// NaN, infinities) or, for the remaining selector values, raw bytes. Seeds
// can therefore name an extreme value in two bytes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_position >= m_size; }

    std::uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }

    bool Flag() { return (Byte() & 1) != 0; }

    // A value in 0..limit (limit included).
    std::uint32_t Below(std::uint32_t limit)
    {
        if (limit == 0) {
            return 0;
        }
        const std::uint32_t raw = limit < 256 ? Byte() : limit < 65536 ? Raw<std::uint16_t>() : Raw<std::uint32_t>();
        return static_cast<std::uint32_t>(raw % (std::uint64_t(limit) + 1));
    }

    template <typename T>
    T Raw()
    {
        unsigned char bytes[sizeof(T)] = {};
        for (unsigned char& b : bytes) {
            b = Byte();
        }
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    // Selector 0..15: a value from the table below; 16 and above: four raw bytes.
    std::int32_t Int32()
    {
        static const std::int32_t kSpecial[] = {
            0,       1,        -1,  100,  -100, 255, -255, 101, -101, 2147483647, -2147483647 - 1,
            8388608, -8388608, 256, 1000, -1000};
        const std::uint8_t selector = Byte();
        if (selector < sizeof kSpecial / sizeof kSpecial[0]) {
            return kSpecial[selector];
        }
        return Raw<std::int32_t>();
    }

    std::uint32_t UInt32()
    {
        static const std::uint32_t kSpecial[] = {0, 1, 2, 3, 4, 5, 6, 255, 0x7fffffffu, 0x80000000u, 0xffffffffu};
        const std::uint8_t selector = Byte();
        if (selector < sizeof kSpecial / sizeof kSpecial[0]) {
            return kSpecial[selector];
        }
        return Raw<std::uint32_t>();
    }

    // Selector 0..17: a value from the table below; 18 and above: eight raw
    // bytes, any bit pattern (signalling NaNs and subnormals included).
    double Double()
    {
        const double inf = std::numeric_limits<double>::infinity();
        const double kSpecial[] = {1.0,
                                   0.0,
                                   -0.0,
                                   -1.0,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   inf,
                                   -inf,
                                   std::numeric_limits<double>::max(),
                                   -std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::denorm_min(),
                                   std::nextafter(1.0, 2.0),
                                   std::nextafter(1.0, 0.0),
                                   0.5,
                                   2.0,
                                   2.2,
                                   1e300,
                                   -1e-300};
        const std::uint8_t selector = Byte();
        if (selector < sizeof kSpecial / sizeof kSpecial[0]) {
            return kSpecial[selector];
        }
        return Raw<double>();
    }

    // `count` bytes (zeros past the end).
    std::vector<std::uint8_t> Bytes(std::size_t count)
    {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint8_t& b : bytes) {
            b = Byte();
        }
        return bytes;
    }

    // Fills `count` bytes: the first byte picks a constant fill, a ramp or
    // a pattern of 1..64 bytes taken from the input and repeated.
    void Fill(std::uint8_t* out, std::size_t count)
    {
        const std::uint8_t mode = Byte() % 3;
        if (mode == 0) {
            std::memset(out, Byte(), count);
        } else if (mode == 1) {
            const std::uint8_t start = Byte();
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = static_cast<std::uint8_t>(start + i);
            }
        } else {
            const std::vector<std::uint8_t> pattern = Bytes(1 + Below(63));
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = pattern[i % pattern.size()];
            }
        }
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};
