// A contact sheet: images reduced to one width and laid out in a grid on
// white, row after row, so that a person can compare them side by side.
#pragma once

#include <vector>

#include "QualityImage.h"

// `cells` in rows of `columns`, each reduced (area average) to `cellWidth`
// pixels wide; a row is as high as its highest cell. Always RGB.
QualityImage BuildMontage(const std::vector<QualityImage>& cells, unsigned columns, unsigned cellWidth);
