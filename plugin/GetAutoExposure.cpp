// GetAutoExposure(bitmap): suggested parameters for SetExposure.
//
// The analysis lives in AnalyseImage, whose frame no Lua error can cross;
// the result table is built after it has returned.
#include <lua.hpp>

#include "BandLoop.h"
#include "DefineExpcorrParams.h"
#include "ImageInfo.h"
#include "OutputStuff.h"
#include "PluginFunctions.h"

namespace {

const char kName[] = "GetAutoExposure";

BandOutcome AnalyseImage(lua_State* L, const BitmapBuffer& bitmap, tagECFILTERINFO& suggestion)
{
    tagECIMAGEINFO imageInfo = ImageInfoOf(bitmap);

    CDefineExpcorrParams analysis;
    analysis.Create(&imageInfo, 0, 0);
    const BandOutcome outcome =
        RunBands(L, kName, imageInfo.height, [&](unsigned int row, unsigned int rows, FilterStage stage) {
            const unsigned char* pixels = bitmap.Lock(row, rows);
            const int counted = analysis.AddData(rows, pixels, stage);
            bitmap.Unlock(pixels);
            return counted != 0;
        });
    if (outcome == BandOutcome::Done) {
        analysis.GetFilterInfo(&suggestion);
    }
    return outcome;
}

void SetEntry(lua_State* L, int key, lua_Number value)
{
    lua_pushnumber(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

}  // namespace

int GetAutoExposure(lua_State* L)
{
    const BitmapBuffer* bitmap = checkBitmap(L, kName);
    if (!bitmap) {
        return 0;
    }
    tagECFILTERINFO suggestion{};
    switch (AnalyseImage(L, *bitmap, suggestion)) {
    case BandOutcome::Canceled:
        ReplyFalse(kName, L);
        return 0;
    case BandOutcome::Failed:
        ReplyFail(kName, L);
        return 0;
    case BandOutcome::Done:
        break;
    }
    // The order in which SetExposure takes them: highlights before shadows.
    lua_createtable(L, 0, 0);
    SetEntry(L, 1, suggestion.brightness);
    SetEntry(L, 2, suggestion.contrast);
    SetEntry(L, 3, suggestion.gamma);
    SetEntry(L, 4, suggestion.highlights);
    SetEntry(L, 5, suggestion.shadows);
    SetEntry(L, 6, suggestion.invert);
    ReplyOK(kName, L);
    return 1;
}
