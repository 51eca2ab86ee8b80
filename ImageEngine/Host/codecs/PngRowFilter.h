// PNG's row filters, chosen per row as libpng chooses them by default: of
// None, Sub, Up, Average and Paeth, the first with the smallest sum of the
// filtered bytes read as signed magnitudes (on the first row Up and Paeth
// are left out, being None and Sub there). The same choice as libpng's
// gives the same filtered bytes, so a file differs from libpng's only by
// its compressor.
#pragma once

#include <cstddef>

// Scratch rows for FilterPngRow: four rows of `rowBytes`.
class PngFilterScratch {
public:
    bool Reset(std::size_t rowBytes);
    unsigned char* Row(int filter) { return m_rows + (filter - 1) * m_rowBytes; }

    PngFilterScratch() = default;
    PngFilterScratch(const PngFilterScratch&) = delete;
    PngFilterScratch& operator=(const PngFilterScratch&) = delete;
    ~PngFilterScratch();

private:
    unsigned char* m_rows = nullptr;
    std::size_t m_rowBytes = 0;
};

// Writes the filter type and the filtered bytes of `row` (`rowBytes` bytes,
// `bpp` bytes a pixel, 1 to 4) to `out` (rowBytes + 1 bytes). `previous` is
// the row above, or null for the first row.
void FilterPngRow(const unsigned char* row, const unsigned char* previous, std::size_t rowBytes, unsigned bpp,
                  PngFilterScratch& scratch, unsigned char* out);
