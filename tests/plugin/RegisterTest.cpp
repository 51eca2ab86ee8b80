// Loading and registering the plug-in as the engine does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <dlfcn.h>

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

// The module takes the engine's plain-loop switch on every load, both ways:
// what it reports after loading under each value of the variable, in an
// order that turns it on and off again.
TEST(Register, TakesTheEnginesPlainLoopSwitchOnEveryLoad)
{
    const char* const name = "IMAGEENG_FORCE_PLAIN_LOOPS";
    const char* const before = std::getenv(name);
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    struct Case {
        const char* value;  // null: unset
        bool plain;
    };
    for (const Case c : {Case{nullptr, false}, Case{"1", true}, Case{"", false}, Case{"yes", true}, Case{"0", false}}) {
        if (c.value) {
            setenv(name, c.value, 1);
        } else {
            unsetenv(name);
        }
        PluginHarness harness;
        const auto forced = reinterpret_cast<bool (*)()>(dlsym(harness.Library(), "PlainFilterPathForced"));
        ASSERT_NE(forced, nullptr);
        EXPECT_EQ(forced(), c.plain) << (c.value ? c.value : "(unset)");
    }
    if (saved) {
        setenv(name, saved->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace
