#include "AreaScale.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// In units of 1/targetSize of a source pixel, target pixel t covers
// [t * sourceSize, (t + 1) * sourceSize) and source pixel s covers
// [s * targetSize, (s + 1) * targetSize): the overlaps are whole numbers
// and the weights of one target pixel add up to sourceSize.
struct Span {
    unsigned first;                      // first source pixel
    std::vector<std::uint32_t> weights;  // for source pixels first, first + 1, ...
};

std::vector<Span> Spans(unsigned sourceSize, unsigned targetSize)
{
    std::vector<Span> spans(targetSize);
    for (unsigned t = 0; t < targetSize; ++t) {
        const std::uint64_t begin = std::uint64_t(t) * sourceSize;
        const std::uint64_t end = begin + sourceSize;
        Span& span = spans[t];
        span.first = static_cast<unsigned>(begin / targetSize);
        for (std::uint64_t s = span.first; s * targetSize < end; ++s) {
            const std::uint64_t from = std::max(begin, s * targetSize);
            const std::uint64_t to = std::min(end, (s + 1) * targetSize);
            span.weights.push_back(static_cast<std::uint32_t>(to - from));
        }
    }
    return spans;
}

}  // namespace

bool ScaleByAreaAverage(const BitmapBuffer& source, BitmapBuffer& target)
{
    const ImageFormat format = source.GetFormat();
    const unsigned bytes = BytesPerPixel(format);
    const unsigned sourceWidth = source.GetWidth();
    const unsigned sourceHeight = source.GetHeight();
    const unsigned targetWidth = target.GetWidth();
    const unsigned targetHeight = target.GetHeight();
    if (target.GetFormat() != format || sourceWidth == 0 || sourceHeight == 0 || targetWidth == 0 ||
        targetHeight == 0) {
        return false;
    }
    const std::vector<Span> columns = Spans(sourceWidth, targetWidth);
    const std::vector<Span> rows = Spans(sourceHeight, targetHeight);
    const std::size_t samples = static_cast<std::size_t>(targetWidth) * bytes;
    std::vector<std::uint64_t> across(samples);  // one source row reduced across, weights adding up to sourceWidth
    std::vector<std::uint64_t> sum(samples);
    // A target pixel's weights add up to sourceWidth x sourceHeight; 255 times
    // that stays far inside 64 bits for any bitmap size.
    const std::uint64_t total = std::uint64_t(sourceWidth) * sourceHeight;

    const unsigned char* in = source.Lock(0, sourceHeight);
    unsigned char* out = target.Lock(0, targetHeight);
    for (unsigned ty = 0; ty < targetHeight; ++ty) {
        std::fill(sum.begin(), sum.end(), 0);
        const Span& rowSpan = rows[ty];
        for (std::size_t r = 0; r < rowSpan.weights.size(); ++r) {
            const unsigned char* line = in + static_cast<std::size_t>(rowSpan.first + r) * source.GetStride();
            for (unsigned tx = 0; tx < targetWidth; ++tx) {
                const Span& columnSpan = columns[tx];
                for (unsigned b = 0; b < bytes; ++b) {
                    std::uint64_t value = 0;
                    const unsigned char* sample = line + static_cast<std::size_t>(columnSpan.first) * bytes + b;
                    for (std::uint32_t weight : columnSpan.weights) {
                        value += std::uint64_t(weight) * *sample;
                        sample += bytes;
                    }
                    across[static_cast<std::size_t>(tx) * bytes + b] = value;
                }
            }
            const std::uint64_t weight = rowSpan.weights[r];
            for (std::size_t i = 0; i < samples; ++i) {
                sum[i] += weight * across[i];
            }
        }
        unsigned char* line = out + static_cast<std::size_t>(ty) * target.GetStride();
        for (std::size_t i = 0; i < samples; ++i) {
            line[i] = static_cast<unsigned char>((sum[i] + total / 2) / total);
        }
    }
    target.Unlock(out);
    source.Unlock(in);
    return true;
}
