// The row filters: one loop per filter and pixel size, each summing what it
// writes, with the selections of the Paeth predictor as conditional moves
// rather than branches.
#include "PngRowFilter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The values are the filter type bytes PNG defines. Choose writes them to the file as they are,
// and PngFilterScratch::Row turns 1 to 4 into a row index, so they must not be renumbered.
enum Filter { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// A filtered byte read as a signed magnitude.
inline unsigned Magnitude(unsigned char v) { return v < 128 ? v : 256u - v; }

// The score of filter None. The row is only read, as its unfiltered bytes need no scratch copy.
std::size_t SumOf(const unsigned char* row, std::size_t bytes)
{
    std::size_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        sum += Magnitude(row[i]);
    }
    return sum;
}

// The first pixel has no left neighbour and is kept as it is, so `bytes` must be at least Bpp.
// Differences wrap modulo 256: 5 after 10 gives 251, which counts as 5 in the sum.
template <unsigned Bpp>
std::size_t Sub(const unsigned char* row, std::size_t bytes, unsigned char* out)
{
    std::size_t sum = 0;
    for (std::size_t i = 0; i < Bpp; ++i) {
        out[i] = row[i];
        sum += Magnitude(out[i]);
    }
    for (std::size_t i = Bpp; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>(row[i] - row[i - Bpp]);
        sum += Magnitude(out[i]);
    }
    return sum;
}

// Needs a row above; Choose skips it when there is none. Pixel size plays no part, hence no
// template parameter.
std::size_t Up(const unsigned char* row, const unsigned char* previous, std::size_t bytes, unsigned char* out)
{
    std::size_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>(row[i] - previous[i]);
        sum += Magnitude(out[i]);
    }
    return sum;
}

// `previous` null: the first row, where the row above counts as zeros.
template <unsigned Bpp>
std::size_t Average(const unsigned char* row, const unsigned char* previous, std::size_t bytes, unsigned char* out)
{
    std::size_t sum = 0;
    if (!previous) {
        for (std::size_t i = 0; i < Bpp; ++i) {
            out[i] = row[i];
            sum += Magnitude(out[i]);
        }
        for (std::size_t i = Bpp; i < bytes; ++i) {
            // With zeros above, the average is half the left byte, rounded down: 100 after 51
            // gives 100 - 25 = 75.
            out[i] = static_cast<unsigned char>(row[i] - (row[i - Bpp] >> 1));
            sum += Magnitude(out[i]);
        }
        return sum;
    }
    for (std::size_t i = 0; i < Bpp; ++i) {
        out[i] = static_cast<unsigned char>(row[i] - (previous[i] >> 1));
        sum += Magnitude(out[i]);
    }
    for (std::size_t i = Bpp; i < bytes; ++i) {
        // The sum is formed as int, so its ninth bit survives: 200 and 100 average to 150. PNG
        // requires this, and a decoder repeats the same calculation.
        out[i] = static_cast<unsigned char>(row[i] - ((row[i - Bpp] + previous[i]) >> 1));
        sum += Magnitude(out[i]);
    }
    return sum;
}

// `previous` must be the unfiltered row above, not null. For the first pixel left and upper left
// count as zero, which makes the predictor the byte above.
template <unsigned Bpp>
std::size_t Paeth(const unsigned char* row, const unsigned char* previous, std::size_t bytes, unsigned char* out)
{
    std::size_t sum = 0;
    for (std::size_t i = 0; i < Bpp; ++i) {
        out[i] = static_cast<unsigned char>(row[i] - previous[i]);
        sum += Magnitude(out[i]);
    }
    for (std::size_t i = Bpp; i < bytes; ++i) {
        const int a = row[i - Bpp];
        const int b = previous[i];
        const int c = previous[i - Bpp];
        // Distances of the estimate a + b - c from a, b and c, simplified. For a = 50, b = 60, c =
        // 55 they are 5, 5 and 0, so c is the predictor.
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        const int nearer = pb <= pc ? b : c;
        // Ties go to a, then b, then c. The order is part of the PNG format; with another one
        // decoders would restore wrong pixels.
        const int predictor = (pa <= pb && pa <= pc) ? a : nearer;
        out[i] = static_cast<unsigned char>(row[i] - predictor);
        sum += Magnitude(out[i]);
    }
    return sum;
}

// Runs each candidate into its own scratch row, so the winner is only copied and not computed
// again.
template <unsigned Bpp>
void Choose(const unsigned char* row, const unsigned char* previous, std::size_t bytes, PngFilterScratch& scratch,
            unsigned char* out)
{
    int best = kNone;
    std::size_t least = SumOf(row, bytes);
    const auto consider = [&](int filter, std::size_t sum) {
        // Strictly less, so on a tie the filter tried earlier stays. A row of zeros keeps None.
        if (sum < least) {
            least = sum;
            best = filter;
        }
    };
    consider(kSub, Sub<Bpp>(row, bytes, scratch.Row(kSub)));
    if (previous) {
        consider(kUp, Up(row, previous, bytes, scratch.Row(kUp)));
    }
    consider(kAverage, Average<Bpp>(row, previous, bytes, scratch.Row(kAverage)));
    if (previous) {
        consider(kPaeth, Paeth<Bpp>(row, previous, bytes, scratch.Row(kPaeth)));
    }
    out[0] = static_cast<unsigned char>(best);
    // None has no scratch row, and Row(0) would point before the buffer, so the source row is
    // copied instead.
    std::memcpy(out + 1, best == kNone ? row : scratch.Row(best), bytes);
}

}  // namespace

// Discards the old rows, so pointers from Row become invalid. After false, Row must not be used.
// The extra byte keeps the request above zero even for empty rows, so a null result means failure.
bool PngFilterScratch::Reset(std::size_t rowBytes)
{
    std::free(m_rows);
    m_rowBytes = rowBytes;
    m_rows = static_cast<unsigned char*>(std::malloc(4 * rowBytes + 1));
    return m_rows != nullptr;
}

PngFilterScratch::~PngFilterScratch() { std::free(m_rows); }

// Turns the run-time pixel size into a template argument, giving the inner loops a constant
// distance. `scratch` must have been Reset for at least `rowBytes` and is overwritten by each
// call, so concurrent calls need separate ones.
void FilterPngRow(const unsigned char* row, const unsigned char* previous, std::size_t rowBytes, unsigned bpp,
                  PngFilterScratch& scratch, unsigned char* out)
{
    switch (bpp) {
    case 1:
        Choose<1>(row, previous, rowBytes, scratch, out);
        return;
    case 2:
        Choose<2>(row, previous, rowBytes, scratch, out);
        return;
    case 3:
        Choose<3>(row, previous, rowBytes, scratch, out);
        return;
    default:
        Choose<4>(row, previous, rowBytes, scratch, out);
        return;
    }
}
