// Sorts a histogram into one of four shadow classes, from the shares of its
// dark, middle and bright thirds and where their tallest counts lie: the step
// of the analysis between the tone forecast and the shadow lift.
#pragma once

#include <cstdint>

// Class 0 to 3 of a histogram of `width` x `rowCount` pixels; 3 asks for the
// strongest lift. 0 when there are no pixels.
int ClassifyShadows(const std::uint32_t* histogram, std::uint32_t width, std::uint32_t rowCount);
