// The band plan that both script functions share: bands of a fiftieth of the
// height (at least 8 rows, the whole image below 400 rows), a cancellation
// check and progress report before each band but the final one, and the
// final band of the remaining rows with EC_STAGE_LAST.
#pragma once

#include <cstdint>

#include <lua.hpp>

#include "ExpcorrTypes.h"
#include "OutputStuff.h"

struct BandPlan {
    unsigned int bandHeight;
    unsigned int fullBands;
};

inline BandPlan MakeBandPlan(unsigned int height)
{
    BandPlan plan{static_cast<unsigned int>(static_cast<double>(height) / 50.0), 0};
    if (plan.bandHeight < 8) {
        plan.bandHeight = height;
    }
    plan.fullBands = height == 0 ? 0 : height / plan.bandHeight;
    return plan;
}

enum class BandOutcome { Done, Failed, Canceled };

// Runs `band(firstRow, rows, stage)` over the image; a band that returns
// false ends the loop as Failed. An image of 0 rows has no band.
template <typename BandFunction>
BandOutcome RunBands(lua_State* L, const char* name, unsigned int height, BandFunction band)
{
    if (height == 0) {
        return BandOutcome::Done;
    }
    const BandPlan plan = MakeBandPlan(height);
    std::uint32_t row = 0;
    FilterStage stage = EC_STAGE_FIRST;
    for (unsigned int index = 0; index < plan.fullBands;) {
        const auto percent = static_cast<std::int32_t>(static_cast<double>(row) * 100.0 / static_cast<double>(height));
        if (!ReportProgress(name, percent, L)) {
            return BandOutcome::Canceled;
        }
        if (!band(row, plan.bandHeight, stage)) {
            return BandOutcome::Failed;
        }
        row += plan.bandHeight;
        // row + bandHeight <= 2 x height: 64 bits cannot overflow.
        if (static_cast<std::uint64_t>(row) + plan.bandHeight >= height) {
            const unsigned int remaining = height - row;
            if (remaining == 0) {
                return BandOutcome::Done;
            }
            return band(row, remaining, EC_STAGE_LAST) ? BandOutcome::Done : BandOutcome::Failed;
        }
        stage = EC_STAGE_MIDDLE;
        ++index;
    }
    return BandOutcome::Done;
}
