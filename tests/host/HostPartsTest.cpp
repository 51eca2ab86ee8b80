// Pure parts of the host, called directly: the EXIF Orientation tag that
// the preview honours, and the bundled script name nearest to a typo.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BundledScripts.h"
#include "ExifOrientation.h"

namespace {

// A TIFF structure whose IFD0 holds `entries` (tag, type, count, value).
std::vector<unsigned char> Exif(bool little, const std::vector<std::vector<std::uint32_t>>& entries)
{
    std::vector<unsigned char> bytes;
    // Both writers pick the byte order from `little`: 0x0112 becomes 12 01 for "II" and 01 12 for
    // "MM". Bits above the sixteenth are dropped.
    const auto put16 = [&](std::uint32_t v) {
        bytes.push_back(static_cast<unsigned char>(little ? v & 0xFF : v >> 8 & 0xFF));
        bytes.push_back(static_cast<unsigned char>(little ? v >> 8 & 0xFF : v & 0xFF));
    };
    const auto put32 = [&](std::uint32_t v) {
        if (little) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        } else {
            put16(v >> 16);
            put16(v & 0xFFFF);
        }
    };
    bytes.push_back(little ? 'I' : 'M');
    bytes.push_back(little ? 'I' : 'M');
    put16(42);
    // The mark, the 42 and this offset fill 8 bytes, so IFD0 starts directly behind them.
    put32(8);
    put16(static_cast<std::uint32_t>(entries.size()));
    for (const std::vector<std::uint32_t>& e : entries) {
        put16(e[0]);
        put16(e[1]);
        put32(e[2]);
        // Writing the value with put32 would put it in the last two bytes under "MM", where a
        // reader of a SHORT finds 0.
        put16(e[3]);  // a SHORT sits in the first two bytes of the value field
        put16(0);
    }
    put32(0);
    return bytes;
}

TEST(ExifOrientation, ReadsTheTagInEitherByteOrderAndFallsBackToOne)
{
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        for (std::uint32_t value = 1; value <= 8; ++value) {
            // The entry in front makes the reader step over 12 bytes before it meets the tag.
            EXPECT_EQ(ExifOrientation(Exif(little, {{0x010F, 2, 4, 0}, {0x0112, 3, 1, value}})), value);
        }
        EXPECT_EQ(ExifOrientation(Exif(little, {{0x0112, 3, 1, 9}})), 1u) << "out of range";
        EXPECT_EQ(ExifOrientation(Exif(little, {{0x0112, 4, 1, 6}})), 1u) << "not a SHORT";
        EXPECT_EQ(ExifOrientation(Exif(little, {{0x010F, 2, 4, 0}})), 1u) << "no tag";
        std::vector<unsigned char> cut = Exif(little, {{0x010F, 2, 4, 0}, {0x0112, 3, 1, 6}});
        // Two entries make 8 + 2 + 24 + 4 = 38 bytes. The 26 that remain end four bytes into the
        // second entry, after its tag and type, while the count still says two.
        cut.resize(cut.size() - 12);
        EXPECT_EQ(ExifOrientation(cut), 1u) << "the entry runs past the end";
    }
    EXPECT_EQ(ExifOrientation({}), 1u);
    std::vector<unsigned char> badOffset = Exif(true, {{0x0112, 3, 1, 6}});
    // Byte 4 is the low byte of the little-endian IFD0 offset, which goes from 8 to 240 in a
    // structure of 26 bytes.
    badOffset[4] = 0xF0;
    EXPECT_EQ(ExifOrientation(badOffset), 1u);
}

TEST(BundledScriptNames, TheNearestNameOnlyWhenItIsNear)
{
    const std::vector<std::string> names = {"analyse", "auto-exposure", "preview", "set-exposure"};
    EXPECT_EQ(bundled::Nearest("auto-exposur", names), "auto-exposure");
    EXPECT_EQ(bundled::Nearest("set-exposre.lua", names), "set-exposure");
    EXPECT_EQ(bundled::Nearest("analyze", names), "analyse");
    EXPECT_EQ(bundled::Nearest("previwe", names), "preview");
    // An empty result means no suggestion, whether every name is too far away or there are none to
    // choose from.
    EXPECT_EQ(bundled::Nearest("levels-of-grey", names), "");
    EXPECT_EQ(bundled::Nearest("x", names), "");
    EXPECT_EQ(bundled::Nearest("preview", {}), "");
}

}  // namespace
