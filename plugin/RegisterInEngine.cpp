// The module's entry point: the engine calls it once with its Lua state.
#include <iostream>

#include <lua.hpp>

#include "AdjustmentExport.h"
#include "PluginFunctions.h"

extern "C" KIV_ADJUSTMENT_API int register_in_engine(lua_State* L)
{
    lua_pushcclosure(L, SetExposure, 0);
    lua_setglobal(L, "SetExposure");
    lua_pushcclosure(L, GetAutoExposure, 0);
    lua_setglobal(L, "GetAutoExposure");
    std::cout << "registered - Adjustment plug-in" << std::endl;
    return 0;
}
