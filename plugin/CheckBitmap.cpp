// The bitmap argument of both script functions.
//
// The Lua checks come first and may raise (a longjmp): this frame holds no
// object with a destructor.
#include "LBitmap.h"
#include "OutputStuff.h"
#include "PluginFunctions.h"

BitmapBuffer* checkBitmap(lua_State* L, const char* name)
{
    luaL_checktype(L, -1, LUA_TUSERDATA);
    LBitmap* block = static_cast<LBitmap*>(luaL_checkudata(L, -1, LBITMAP_METATABLE));
    if (!block) {
        ReportError("##err_argumrnt_not_LBitmap##");
        ReplyFail(name, L);
        return nullptr;
    }
    lua_settop(L, -2);
    BitmapBuffer* bitmap = block->bitmap;
    if (!bitmap || (bitmap->GetFormat() != IF_RGB24 && bitmap->GetFormat() != IF_GRAY8)) {
        ReplyUnsupportedFormat(name, L);
        return nullptr;
    }
    return bitmap;
}
