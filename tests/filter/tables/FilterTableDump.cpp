// Prints digests of the filter's floating-point tables (tone tables with
// power curves, range weights, shadow/highlight tables) for a fixed set of
// records, one line each. Built for each target and floating-point model,
// the outputs must be identical: the tables may not depend on how the
// compiler evaluates doubles.
#include <cinttypes>
#include <cstdio>
#include <initializer_list>

#include "ExpcorrFilter.h"

class CExpcorrFilterTestAccess {
public:
    static int InitLUT(CExpcorrFilter& filter, int brightness, int contrast, double gamma, unsigned char* table)
    {
        return filter.InitLUT(brightness, contrast, gamma, 0, table);
    }
    static const unsigned char* ShadowHighlightTable(const CExpcorrFilter& filter)
    {
        return filter.m_shadowHighlightTable;
    }
    static const std::int32_t* RangeWeights(const CExpcorrFilter& filter) { return filter.m_rangeWeights; }
};

namespace {

std::uint64_t Digest(const unsigned char* bytes, std::size_t count)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

}  // namespace

int main()
{
    CExpcorrFilter filter;
    unsigned char table[256];
    for (double gamma : {0.3, 0.5, 0.8, 0.9, 1.1, 1.5, 2.0, 2.2, 3.0, 7.0}) {
        for (int contrast : {-80, -50, 0, 20, 50, 90}) {
            for (int brightness : {-20, 0, 7, 20}) {
                CExpcorrFilterTestAccess::InitLUT(filter, brightness, contrast, gamma, table);
                std::printf("lut g=%.2f c=%d b=%d %016" PRIx64 "\n", gamma, contrast, brightness,
                            Digest(table, sizeof table));
            }
        }
    }

    tagECIMAGEINFO image{EC_FORMAT_RGB24, 1, 1, 3};
    const int amounts[][2] = {{30, 0}, {0, 50}, {50, 50}, {70, 0}, {100, 100}, {-50, 0}, {10, 90}, {1, 1}, {99, 3}};
    for (const auto& amount : amounts) {
        tagECFILTERINFO record = DefaultFilterInfo();
        record.shadows = amount[0];
        record.highlights = amount[1];
        if (filter.Create(&record, &image, 0, 0) != 1) {
            std::printf("create failed\n");
            return 1;
        }
        const unsigned char* rows = CExpcorrFilterTestAccess::ShadowHighlightTable(filter);
        for (int v = 0; v < 256; ++v) {
            std::printf("sh s=%d h=%d row %d %016" PRIx64 "\n", amount[0], amount[1], v, Digest(rows + v * 256, 256));
        }
    }
    const std::int32_t* weights = CExpcorrFilterTestAccess::RangeWeights(filter);
    for (int d = 0; d < 511; ++d) {
        std::printf("weight %d %d\n", d - 255, static_cast<int>(weights[d]));
    }
    return 0;
}
