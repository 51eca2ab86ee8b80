// Binary PGM (P5) and PPM (P6) encoding, maxval 255.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Codecs.h"
#include "RowConversion.h"

// Converts and writes one row at a time through a single reused buffer, after a short text header;
// the first short write ends the loop and is reported through `reason`.
bool WritePnm(std::FILE* file, const SourceImage& source, bool gray, std::string& reason)
{
    const FileLayout layout = gray ? FileLayout::Gray : FileLayout::Rgb;
    // Rows are packed with no padding, whatever the source's stride: 5 RGB pixels make 15 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(source.width) * BytesPerFilePixel(layout);
    std::vector<unsigned char> row;
    if (!ResizeBuffer(row, rowBytes, reason)) {
        return false;
    }
    bool written = std::fprintf(file, "P%c\n%u %u\n255\n", gray ? '5' : '6', source.width, source.height) > 0;
    for (unsigned y = 0; written && y < source.height; ++y) {
        ConvertRow(source.pixels + y * source.stride, source.format, source.width, layout, row.data());
        written = std::fwrite(row.data(), 1, rowBytes, file) == rowBytes;
    }
    if (!written) {
        reason = std::string("write error: ") + std::strerror(errno);
        return false;
    }
    return true;
}
