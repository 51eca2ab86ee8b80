// TIFF's resolution tags to and from the density of the metadata model.
#include "TiffResolution.h"

namespace {

TiffEntry RationalEntry(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator, bool big)
{
    TiffEntry entry;
    entry.tag = tag;
    entry.type = 5;
    entry.count = 1;
    for (const std::uint32_t value : {numerator, denominator}) {
        for (int i = 0; i < 4; ++i) {
            entry.value.push_back(static_cast<unsigned char>(value >> (big ? 24 - 8 * i : 8 * i)));
        }
    }
    return entry;
}

}  // namespace

// The resolution of a TIFF directory's XResolution, YResolution and
// ResolutionUnit entries. Per centimetre, a value of whole pixels per metre
// (as a PNG's pHYs gives it) is kept per metre, exactly.
PixelDensity TiffDensityOf(const TiffSource& file, const std::vector<TiffEntry>& entries)
{
    std::uint64_t numerator[2] = {0, 0};
    std::uint64_t denominator[2] = {0, 0};
    unsigned unit = 2;  // inches, when the tag is left out
    for (const TiffEntry& entry : entries) {
        if ((entry.tag == 282 || entry.tag == 283) && entry.type == 5 && entry.value.size() == 8) {
            numerator[entry.tag - 282] = file.U32(&entry.value[0]);
            denominator[entry.tag - 282] = file.U32(&entry.value[4]);
        } else if (entry.tag == 296 && entry.type == 3 && entry.value.size() == 2) {
            unit = file.U16(entry.value.data());
        }
    }
    PixelDensity density;
    if (denominator[0] == 0 || denominator[1] == 0 || unit < 1 || unit > 3) {
        return density;
    }
    const bool perMetre = unit == 3 && numerator[0] * 100 % denominator[0] == 0 &&
                          numerator[1] * 100 % denominator[1] == 0;
    const std::uint64_t scale = perMetre ? 100 : 1;
    const std::uint64_t x = (numerator[0] * scale + denominator[0] / 2) / denominator[0];
    const std::uint64_t y = (numerator[1] * scale + denominator[1] / 2) / denominator[1];
    if (x == 0 || y == 0 || x > 0xFFFFFFFFu || y > 0xFFFFFFFFu) {
        return density;
    }
    density.unit = perMetre    ? PixelDensity::Unit::Metre
                   : unit == 2 ? PixelDensity::Unit::Inch
                   : unit == 3 ? PixelDensity::Unit::Centimetre
                               : PixelDensity::Unit::Unknown;
    density.x = static_cast<std::uint32_t>(x);
    density.y = static_cast<std::uint32_t>(y);
    return density;
}

// The resolution entries for `density`, or for the customary 72 pixels an
// inch when it says nothing.
void AddTiffResolution(const PixelDensity& density, bool big, std::vector<TiffEntry>& entries)
{
    std::uint32_t x = 72;
    std::uint32_t y = 72;
    std::uint32_t denominator = 1;
    unsigned unit = 2;
    if (density.Present()) {
        x = density.x;
        y = density.y;
        switch (density.unit) {
        case PixelDensity::Unit::Inch:
            break;
        case PixelDensity::Unit::Centimetre:
            unit = 3;
            break;
        case PixelDensity::Unit::Metre:
            unit = 3;
            denominator = 100;
            break;
        case PixelDensity::Unit::Unknown:
            unit = 1;
            break;
        }
    }
    entries.push_back(RationalEntry(282, x, denominator, big));
    entries.push_back(RationalEntry(283, y, denominator, big));
    TiffEntry entry;
    entry.tag = 296;
    entry.type = 3;
    entry.count = 1;
    entry.value = {static_cast<unsigned char>(big ? 0 : unit), static_cast<unsigned char>(big ? unit : 0)};
    entries.push_back(std::move(entry));
}

