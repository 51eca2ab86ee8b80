// Shared by the fast-path tests: the switch guard, the table choices and a
// whole correction on either path.
#pragma once

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "ExpcorrFilter.h"
#include "FilterPathChoice.h"
#include "FilterTestSupport.h"

namespace fast_path {

// Restores the default choice whatever the test does.
struct PlainPathGuard {
    ~PlainPathGuard() { ForcePlainFilterPath(false); }
};

const unsigned kBytesPerPixel[] = {4, 4, 4, 3, 3, 1};

struct Tables {
    const char* name;
    void (*fill)(tagECFILTERINFO& info);
};

const Tables kTables[] = {
    {"shadows and highlights only", [](tagECFILTERINFO& info) { info.shadows = 50, info.highlights = 40; }},
    {"master table", [](tagECFILTERINFO& info) { info.shadows = 30, info.brightness = 10, info.gamma = 1.2; }},
    {"per-channel tables",
     [](tagECFILTERINFO& info) {
         info.highlights = 60, info.gamma = 1.3, info.channelContrast[1] = 20, info.channelGamma[2] = 0.8;
         info.channelShadows[0] = 70;
     }},
    {"tone only", [](tagECFILTERINFO& info) { info.contrast = 20, info.channelBrightness[0] = -30; }},
};

// Apply over `rows` rows in bands of `bandRows`, on the given path.
std::vector<unsigned char> Correct(const std::vector<unsigned char>& source, const tagECFILTERINFO& record,
                                   std::uint32_t format, std::uint32_t width, std::uint32_t stride, unsigned long rows,
                                   unsigned long bandRows, bool plain)
{
    tagECFILTERINFO info = record;
    Image image(format, width, static_cast<std::uint32_t>(rows), stride);
    CExpcorrFilter filter;
    EXPECT_EQ(filter.Create(&info, &image.info, 0, 0), 1);
    ForcePlainFilterPath(plain);
    std::vector<unsigned char> out(source.size(), 0xEE);
    for (unsigned long row = 0; row < rows; row += bandRows) {
        const unsigned long n = std::min(bandRows, rows - row);
        EXPECT_EQ(filter.Apply(n, source.data() + row * stride, row == 0 ? EC_STAGE_FIRST : EC_STAGE_MIDDLE,
                               out.data() + row * stride),
                  n);
    }
    return out;
}

}  // namespace fast_path
