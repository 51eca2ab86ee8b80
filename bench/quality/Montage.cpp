/*
 * Shrinks the cells and pastes them onto one white RGB sheet. BuildMontage works in a fixed order:
 * Reduce settles each cell's height, the tallest cell settles each row's height, and only then is
 * the sheet's size known and its memory allocated. A cell narrower than the requested width keeps
 * its own size and sits at the top left of its slot.
 */
#include "Montage.h"

#include <algorithm>

namespace {

// White pixels between cells and along all four edges of the sheet.
constexpr unsigned kGap = 6;

// Box reduction to `width`, in RGB; never enlarges.
QualityImage Reduce(const QualityImage& source, unsigned width)
{
    // The lower bound of 1 keeps `width` from being zero, since the block limits below divide by
    // it.
    width = std::max(1u, std::min(width, source.width));
    // The product is taken in 64 bits. 4000 x 3000 reduced to 400 wide gives 3000 * 400 / 4000 =
    // 300 rows; a 1000 x 1 strip at width 100 would give 0 and is raised to 1.
    const unsigned height = std::max(1u, static_cast<unsigned>(static_cast<unsigned long long>(source.height) *
                                                               width / std::max(1u, source.width)));
    QualityImage target;
    target.width = width;
    target.height = height;
    target.channels = 3;
    target.pixels.assign(static_cast<std::size_t>(width) * height * 3, 255);
    for (unsigned y = 0; y < height; ++y) {
        // Each block ends where the next begins, so no source row is skipped or counted twice. Ten
        // rows reduced to four give 0..2, 2..5, 5..7 and 7..10, with the end excluded.
        const unsigned y0 = static_cast<unsigned>(static_cast<unsigned long long>(y) * source.height / height);
        // At least one row and one column per block keep `count` above zero for the division.
        const unsigned y1 =
            std::max(y0 + 1, static_cast<unsigned>(static_cast<unsigned long long>(y + 1) * source.height / height));
        for (unsigned x = 0; x < width; ++x) {
            const unsigned x0 = static_cast<unsigned>(static_cast<unsigned long long>(x) * source.width / width);
            const unsigned x1 =
                std::max(x0 + 1, static_cast<unsigned>(static_cast<unsigned long long>(x + 1) * source.width / width));
            unsigned long long sum[3] = {0, 0, 0};
            for (unsigned sy = y0; sy < y1; ++sy) {
                for (unsigned sx = x0; sx < x1; ++sx) {
                    const unsigned char* p = source.Pixel(static_cast<std::size_t>(sy) * source.width + sx);
                    sum[0] += p[0];
                    sum[1] += p[source.channels / 2];
                    sum[2] += p[source.channels - 1];
                }
            }
            const unsigned long long count = static_cast<unsigned long long>(y1 - y0) * (x1 - x0);
            unsigned char* out = target.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives (10 +
                // 2) / 4 = 3.
                out[c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
            }
        }
    }
    return target;
}

}  // namespace

QualityImage BuildMontage(const std::vector<QualityImage>& cells, unsigned columns, unsigned cellWidth)
{
    std::vector<QualityImage> reduced;
    for (const QualityImage& cell : cells) {
        reduced.push_back(Reduce(cell, cellWidth));
    }
    // Zero columns would divide by zero below. The row count rounds up: 7 cells in 3 columns make
    // (7 + 2) / 3 = 3 rows.
    columns = std::max(1u, columns);
    const unsigned rows = static_cast<unsigned>((reduced.size() + columns - 1) / columns);
    std::vector<unsigned> rowHeights(rows, 0);
    for (std::size_t i = 0; i < reduced.size(); ++i) {
        rowHeights[i / columns] = std::max(rowHeights[i / columns], reduced[i].height);
    }
    QualityImage sheet;
    sheet.channels = 3;
    // Slots use the requested width, even for narrower cells, so columns line up: 3 columns of 200
    // give 6 + 3 * 206 = 624.
    sheet.width = kGap + columns * (cellWidth + kGap);
    sheet.height = kGap;
    for (unsigned h : rowHeights) {
        sheet.height += h + kGap;
    }
    sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 255);
    unsigned top = kGap;
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned column = 0; column < columns; ++column) {
            const std::size_t index = static_cast<std::size_t>(row) * columns + column;
            // The last row may be short; its unused slots stay white.
            if (index >= reduced.size()) {
                break;
            }
            const QualityImage& cell = reduced[index];
            const unsigned left = kGap + column * (cellWidth + kGap);
            for (unsigned y = 0; y < cell.height; ++y) {
                // Copied row by row, because a sheet row is longer than a cell row. Both are RGB,
                // as Reduce turns gray into three channels.
                std::copy_n(cell.pixels.data() + static_cast<std::size_t>(y) * cell.width * 3, cell.width * 3,
                            sheet.pixels.data() + (static_cast<std::size_t>(top + y) * sheet.width + left) * 3);
            }
        }
        top += rowHeights[row] + kGap;
    }
    return sheet;
}
