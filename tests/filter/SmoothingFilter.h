// A filter with the default range weights (built with any shadow amount),
// for the tests of the smoothing on its own.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "ExpcorrFilterTestAccess.h"
#include "FilterTestSupport.h"

struct SmoothingFilter {
    CExpcorrFilter filter;
    CExpcorrFilterTestAccess access{filter};

    SmoothingFilter()
    {
        DefaultRecord record;
        record.info.shadows = 30;
        Image image(EC_FORMAT_GRAY8, 1, 1, 1);
        EXPECT_EQ(filter.Create(&record.info, &image.info, 0, 0), 1);
    }

    // The smoothed plane; bytes the smoothing does not write stay 0xCD.
    std::vector<unsigned char> Smooth(const std::vector<unsigned char>& plane, unsigned long width, unsigned long rows)
    {
        std::vector<unsigned char> output(plane.size(), 0xCD);
        EXPECT_EQ(access.Bilateral(plane.data(), output.data(), width, rows), 0);
        return output;
    }
};
