// Brightens one gray row with the installed filter and analyses it with the
// installed analysis; prints the row and the gamma of the suggestion (the
// neutral record: four pixels are too few to analyse).
#include <cstdio>

#include "DefineExpcorrParams.h"
#include "ExpcorrFilter.h"

int main()
{
    tagECFILTERINFO record = DefaultFilterInfo();
    record.brightness = 10;
    tagECIMAGEINFO image{EC_FORMAT_GRAY8, 4, 1, 4};
    const unsigned char in[4] = {0, 1, 2, 250};
    unsigned char out[4] = {};
    CExpcorrFilter filter;
    if (filter.Create(&record, &image, 0, 0) != 1 || filter.Apply(1, in, EC_STAGE_FIRST, out) != 1) {
        return 1;
    }
    CDefineExpcorrParams analysis;
    analysis.Create(&image, 0, 0);
    analysis.AddData(1, out, EC_STAGE_FIRST);
    tagECFILTERINFO suggestion{};
    analysis.GetFilterInfo(&suggestion);
    std::printf("%d %d %d %d gamma %.1f\n", out[0], out[1], out[2], out[3], suggestion.gamma);
    return 0;
}
