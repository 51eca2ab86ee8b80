// The records' copy operations.
#include <gtest/gtest.h>

#include <cstring>

#include "ExpcorrTypes.h"

TEST(RecordsTest, FilterInfoAssignmentCopiesEveryField)
{
    tagECFILTERINFO from{};
    from.brightness = 1;
    from.contrast = 2;
    from.gamma = 3.5;
    from.shadows = 4;
    from.highlights = 5;
    from.invert = 6;
    // The arrays start ten apart and add the channel index, so a swapped array or channel shows:
    // channelShadows[2] is 42, a value no other field holds.
    for (int c = 0; c < 3; ++c) {
        from.channelBrightness[c] = 10 + c;
        from.channelContrast[c] = 20 + c;
        from.channelGamma[c] = 30.25 + c;
        from.channelShadows[c] = 40 + c;
        from.channelHighlights[c] = 50 + c;
    }
    tagECFILTERINFO to;
    // Filled with 0x5A first, a field that the assignment leaves out keeps that pattern instead of
    // a zero that could pass for a copied one.
    std::memset(static_cast<void*>(&to), 0x5A, sizeof(to));
    tagECFILTERINFO& result = (to = from);
    EXPECT_EQ(&result, &to);
    EXPECT_EQ(to.brightness, 1);
    EXPECT_EQ(to.contrast, 2);
    EXPECT_EQ(to.gamma, 3.5);
    EXPECT_EQ(to.shadows, 4);
    EXPECT_EQ(to.highlights, 5);
    EXPECT_EQ(to.invert, 6);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(to.channelBrightness[c], 10 + c);
        EXPECT_EQ(to.channelContrast[c], 20 + c);
        EXPECT_EQ(to.channelGamma[c], 30.25 + c);
        EXPECT_EQ(to.channelShadows[c], 40 + c);
        EXPECT_EQ(to.channelHighlights[c], 50 + c);
    }
}

TEST(RecordsTest, ImageInfoAssignmentCopiesTheFourFields)
{
    tagECIMAGEINFO from{};
    from.format = 4;
    from.width = 640;
    from.height = 480;
    // 1924 is 640 * 3 + 4, so it equals neither the width nor a tightly packed row, and a stride
    // worked out from the width would fail.
    from.stride = 1924;
    tagECIMAGEINFO to{};
    to = from;
    EXPECT_EQ(to.format, 4u);
    EXPECT_EQ(to.width, 640u);
    EXPECT_EQ(to.height, 480u);
    EXPECT_EQ(to.stride, 1924u);
}
