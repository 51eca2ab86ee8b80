// The engine's Lua lock may be taken again by the thread that holds it and
// keeps other threads out until it is released as often as it was taken.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "LuaLock.h"

namespace {

TEST(LuaLock, IsRecursiveAndExcludesOtherThreads)
{
    lock_for_Lua();
    lock_for_Lua();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock_for_Lua();
        entered = true;
        lock_for_Lua_release();
    });
    lock_for_Lua_release();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    lock_for_Lua_release();
    other.join();
    EXPECT_TRUE(entered.load());
}

}  // namespace
