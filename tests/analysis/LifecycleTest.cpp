// Construction, creation, reset and copying of CDefineExpcorrParams.
#include <gtest/gtest.h>

#include "AnalysisTestAccess.h"

namespace {

// These tests check the whole state of an analysis object after construction, Create, SetImageInfo
// and assignment, reading private fields through Access. A constructed object is zero throughout,
// gamma included, while Create and SetImageInfo leave an empty record with gamma 1. The tests
// first put other values into the state they expect to be cleared or copied, so that a field left
// alone shows up.
bool HistogramsZero(CDefineExpcorrParams& p)
{
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            if (Access::Histogram(p)[c][v] != 0) {
                return false;
            }
        }
    }
    return true;
}

// The caller gives the gamma because an empty record has two forms: 0.0 after construction alone,
// 1.0 after Create or SetImageInfo.
void ExpectResetRecord(const tagECFILTERINFO& r, double gamma)
{
    EXPECT_EQ(r.brightness, 0);
    EXPECT_EQ(r.contrast, 0);
    EXPECT_EQ(r.gamma, gamma);
    EXPECT_EQ(r.shadows, 0);
    ExpectUnsuggestedFields(r, gamma);
}

TEST(AnalysisLifecycle, ConstructedObjectIsAllZeroGammaIncluded)
{
    CDefineExpcorrParams p;
    const tagECIMAGEINFO* info = p.GetImageInfo();
    EXPECT_EQ(info->format, 0u);
    EXPECT_EQ(info->width, 0u);
    EXPECT_EQ(info->height, 0u);
    EXPECT_EQ(info->stride, 0u);
    EXPECT_EQ(Access::RowCount(p), 0u);
    EXPECT_EQ(Access::PreBrightness(p), 0);
    EXPECT_EQ(Access::PreContrast(p), 0);
    EXPECT_TRUE(HistogramsZero(p));

    tagECFILTERINFO out;
    // Values no reset produces, so the check below shows that GetFilterInfo writes the record even
    // when nothing has been counted.
    out.gamma = 7.0;
    out.channelGamma[1] = 7.0;
    p.GetFilterInfo(&out);
    ExpectResetRecord(out, 0.0);
}

TEST(AnalysisLifecycle, CreateStoresDescriptionAndPreAdjustmentAndResets)
{
    CDefineExpcorrParams p;
    // Leaves rows, counts and a contrast behind for Create to clear.
    SetCounted(p, 40, 30, {{5, 9}, {200, 3}});
    Access::FilterInfo(p).contrast = 12;

    // The stride of 80 is more than 17 * 4 = 68, so a stride recomputed from the width would be
    // noticed.
    tagECIMAGEINFO info = ImageInfo(EC_FORMAT_BGRX32, 17, 23, 80);
    EXPECT_EQ(p.Create(&info, -40, 55), 1);
    // Compared with the plain number, which also pins the value of EC_FORMAT_BGRX32.
    EXPECT_EQ(p.GetImageInfo()->format, 1u);
    EXPECT_EQ(p.GetImageInfo()->width, 17u);
    EXPECT_EQ(p.GetImageInfo()->height, 23u);
    EXPECT_EQ(p.GetImageInfo()->stride, 80u);
    EXPECT_EQ(Access::PreBrightness(p), -40);
    EXPECT_EQ(Access::PreContrast(p), 55);
    EXPECT_EQ(Access::RowCount(p), 0u);
    EXPECT_TRUE(HistogramsZero(p));
    ExpectResetRecord(Access::FilterInfo(p), 1.0);

    // SetImageInfo drops the pre-adjustment again.
    EXPECT_EQ(p.SetImageInfo(&info), 1);
    EXPECT_EQ(Access::PreBrightness(p), 0);
    EXPECT_EQ(Access::PreContrast(p), 0);
    ExpectResetRecord(Access::FilterInfo(p), 1.0);
}

TEST(AnalysisLifecycle, AssignmentCopiesEveryField)
{
    CDefineExpcorrParams source;
    tagECIMAGEINFO info = ImageInfo(EC_FORMAT_XRGB32, 3, 4, 12);
    source.Create(&info, 7, -8);
    Access::RowCount(source) = 4;
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            // Each cell gets its own value, 0 to 2255, so a swapped channel or shifted level
            // cannot go unnoticed.
            Access::Histogram(source)[c][v] = static_cast<std::uint32_t>(c * 1000 + v);
        }
    }
    // Filled in after Create, which would reset the record. The channel fields use different
    // indices, so the copy has to cover more than the first channel.
    tagECFILTERINFO& record = Access::FilterInfo(source);
    record.brightness = 1;
    record.channelBrightness[2] = 2;
    record.channelContrast[0] = 3;
    record.channelGamma[1] = 0.5;
    record.channelShadows[2] = 4;
    record.channelHighlights[1] = 5;
    record.invert = 1;

    CDefineExpcorrParams copy;
    CDefineExpcorrParams& result = (copy = source);
    // Assignment must return the left-hand object itself, not a temporary.
    EXPECT_EQ(&result, &copy);
    EXPECT_EQ(copy.GetImageInfo()->format, 0u);
    EXPECT_EQ(copy.GetImageInfo()->width, 3u);
    EXPECT_EQ(copy.GetImageInfo()->height, 4u);
    EXPECT_EQ(copy.GetImageInfo()->stride, 12u);
    EXPECT_EQ(Access::RowCount(copy), 4u);
    EXPECT_EQ(Access::PreBrightness(copy), 7);
    EXPECT_EQ(Access::PreContrast(copy), -8);
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            // Stops at the first wrong cell instead of reporting up to 768 of them.
            ASSERT_EQ(Access::Histogram(copy)[c][v], static_cast<std::uint32_t>(c * 1000 + v));
        }
    }
    const tagECFILTERINFO& copied = Access::FilterInfo(copy);
    EXPECT_EQ(copied.brightness, 1);
    EXPECT_EQ(copied.channelBrightness[2], 2);
    EXPECT_EQ(copied.channelContrast[0], 3);
    EXPECT_EQ(copied.channelGamma[1], 0.5);
    EXPECT_EQ(copied.channelShadows[2], 4);
    EXPECT_EQ(copied.channelHighlights[1], 5);
    EXPECT_EQ(copied.invert, 1);
}

}  // namespace
