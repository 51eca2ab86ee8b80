// The exposure faults the quality benchmark undoes: each one a fixed map of
// the 256 levels of an sRGB channel, the same for every channel and pixel,
// so a degraded file is reproducible to the byte from its original.
#pragma once

#include <array>
#include <string>
#include <vector>

struct Degradation {
    std::string name;         // file-name friendly: "hazy"
    std::string description;  // the benchmark table's row: "hazy (0..255 squeezed into 35..85 %)"
    std::array<unsigned char, 256> map;
};

// Every degradation, in the order of the benchmark's table; the first is the
// identity ("well exposed").
const std::vector<Degradation>& Degradations();

// A second set, for judging beyond the table (its first is the identity too).
const std::vector<Degradation>& HeldOutDegradations();

// sRGB transfer functions on 0..1, for the maps and the colour metric.
double SrgbToLinear(double encoded);
double LinearToSrgb(double linear);
