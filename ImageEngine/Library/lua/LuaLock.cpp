// The engine's global Lua lock. Recursive, because the engine holds it while
// a script runs and a plug-in called by that script takes it again to deliver
// a status string.
#include <mutex>

#include "LuaLock.h"

namespace {
std::recursive_mutex& LuaMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
}  // namespace

void lock_for_Lua() { LuaMutex().lock(); }

void lock_for_Lua_release() { LuaMutex().unlock(); }
