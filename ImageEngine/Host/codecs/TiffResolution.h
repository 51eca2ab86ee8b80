// A TIFF file's XResolution, YResolution and ResolutionUnit, to and from
// the density of the metadata model.
#pragma once

#include <vector>

#include "ImageMetadata.h"
#include "TiffDirectory.h"

// The density a directory's entries state (read in `file`'s byte order).
// Per centimetre, a value of whole pixels per metre (as a PNG's pHYs gives
// it) is kept per metre, exactly.
PixelDensity TiffDensityOf(const TiffSource& file, const std::vector<TiffEntry>& entries);

// Appends the three entries for `density`, in `bigEndian` byte order, or
// for the customary 72 pixels an inch when it says nothing.
void AddTiffResolution(const PixelDensity& density, bool bigEndian, std::vector<TiffEntry>& entries);
