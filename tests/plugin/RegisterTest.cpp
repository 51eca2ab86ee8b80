// Loading and registering the plug-in as the engine does.
#include <gtest/gtest.h>

#include "PluginHarness.h"

namespace {

TEST(Register, DefinesBothFunctionsAndAnnouncesItself)
{
    PluginHarness harness;
    EXPECT_EQ(harness.RegisterResult(), 0);
    EXPECT_EQ(harness.RegisterOutput(), "registered - Adjustment plug-in\n");
    for (const char* name : {"SetExposure", "GetAutoExposure"}) {
        lua_getglobal(harness.L(), name);
        EXPECT_TRUE(lua_iscfunction(harness.L(), -1)) << name;
        lua_pop(harness.L(), 1);
    }
    EXPECT_EQ(lua_gettop(harness.L()), 0);
}

}  // namespace
