// CIE76 colour difference: the Euclidean distance of two colours in CIELAB
// (D65 white), from 8-bit sRGB. Gray images count as R = G = B.
#pragma once

#include <cstddef>

#include "QualityImage.h"

struct Lab {
    double L, a, b;
};

Lab SrgbToLab(unsigned char red, unsigned char green, unsigned char blue);

// The mean difference over all pixels of two images of one size; the
// images may differ in channels (gray against RGB).
double MeanColourDifference(const QualityImage& first, const QualityImage& second);
