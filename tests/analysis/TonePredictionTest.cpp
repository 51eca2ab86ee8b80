// PredictToneSpread: where each source level lands under the suggested
// curve, that later levels replace earlier ones, and that positions outside
// 0..1 (NaN included) land on the end levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "TonePrediction.h"

namespace {

// Source level v holds v + 1, so every stored count names its source level.
struct Spread {
    std::uint32_t source[256];
    std::uint32_t predicted[256];

    Spread(std::int32_t brightness, std::int32_t contrast, double gamma)
    {
        for (int v = 0; v < 256; ++v) {
            source[v] = static_cast<std::uint32_t>(v + 1);
        }
        PredictToneSpread(source, brightness, contrast, gamma, predicted);
    }

    int ZeroLevels() const
    {
        int zeros = 0;
        for (std::uint32_t count : predicted) {
            zeros += count == 0 ? 1 : 0;
        }
        return zeros;
    }
};

TEST(TonePrediction, NeutralCurveKeepsEveryLevel)
{
    const Spread s(0, 0, 1.0);
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(s.predicted[v], s.source[v]) << v;
    }
}

TEST(TonePrediction, ContrastFiftyKeepsTheHighestSourceOfEachTarget)
{
    const Spread s(0, 50, 1.0);         // lo 64, hi 192
    EXPECT_EQ(s.predicted[0], 65u);     // levels 0..64, the last one wins
    EXPECT_EQ(s.predicted[2], 66u);     // level 65
    EXPECT_EQ(s.predicted[255], 256u);  // levels 192..255
    EXPECT_EQ(s.predicted[253], 192u);  // level 191
    EXPECT_EQ(s.predicted[254], 0u);    // between 191 and 192, reached by none
    EXPECT_EQ(s.ZeroLevels(), 127);
}

TEST(TonePrediction, SuggestedBrightnessAndContrast)
{
    const Spread s(23, 25, 1.0);        // lo 32, hi 224
    EXPECT_EQ(s.predicted[0], 10u);     // levels 0..9
    EXPECT_EQ(s.predicted[1], 11u);     // level 10
    EXPECT_EQ(s.predicted[254], 201u);  // level 200
    EXPECT_EQ(s.predicted[255], 256u);  // levels 201..255
}

TEST(TonePrediction, ContrastHundredSplitsAtTheMeetingPoint)
{
    // lo and hi are both 128, so hi becomes 129: up to 128 to 0, above to 255.
    const Spread s(0, 100, 1.0);
    EXPECT_EQ(s.predicted[0], 129u);
    EXPECT_EQ(s.predicted[255], 256u);
    EXPECT_EQ(s.ZeroLevels(), 254);
}

TEST(TonePrediction, NegativePositionsLandOnZeroWhateverThePower)
{
    // Gamma 0.5 squares the position; a negative one must not come back
    // positive. Levels 0..200 lie at or below 0, 201..255 rise to 12 at most.
    const Spread s(-200, 0, 0.5);
    EXPECT_EQ(s.predicted[0], 212u);  // levels 0..211
    EXPECT_EQ(s.predicted[12], 256u);
    for (int t = 13; t < 256; ++t) {
        ASSERT_EQ(s.predicted[t], 0u) << t;
    }
}

TEST(TonePrediction, PositionsOutsideTheRangeAreClampedBeforeConversion)
{
    {
        const Spread s(std::numeric_limits<std::int32_t>::max(), 0, 1.0);
        EXPECT_EQ(s.predicted[255], 256u);
        EXPECT_EQ(s.ZeroLevels(), 255);
    }
    {
        const Spread s(std::numeric_limits<std::int32_t>::min(), 0, 1.0);
        EXPECT_EQ(s.predicted[0], 256u);
        EXPECT_EQ(s.ZeroLevels(), 255);
    }
    {
        // A vanishing gamma makes every power 0 or infinite.
        const Spread s(0, 0, 1e-300);
        EXPECT_EQ(s.predicted[0], 255u);
        EXPECT_EQ(s.predicted[255], 256u);
        EXPECT_EQ(s.ZeroLevels(), 254);
    }
    {
        // A NaN power leaves only position 1 (level 255) defined.
        const Spread s(0, 0, std::nan(""));
        EXPECT_EQ(s.predicted[0], 255u);
        EXPECT_EQ(s.predicted[255], 256u);
        EXPECT_EQ(s.ZeroLevels(), 254);
    }
    {
        // Contrast far outside -100..100 stays free of overflow.
        const Spread s(0, std::numeric_limits<std::int32_t>::max(), 1.0);
        EXPECT_EQ(s.ZeroLevels(), 255);
    }
}

}  // namespace
