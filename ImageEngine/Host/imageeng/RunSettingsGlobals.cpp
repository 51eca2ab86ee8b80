// Lua errors are a longjmp: each function checks its arguments first and
// keeps its C++ objects in a scope that ends before it pushes a result.
#include "RunSettingsGlobals.h"

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFileWriter.h"
#include "batch/BatchPlan.h"

namespace {

const BatchSettings* g_settings = nullptr;
bool g_quiet = false;

// IsQuiet() -> true under -q: a script then prints nothing but errors.
int IsQuiet(lua_State* L)
{
    lua_pushboolean(L, g_quiet);
    return 1;
}

enum class SingleRun { kRun, kExists, kOtherShard };

// A single input is a batch of one for --shard and --skip-existing, so that
// a single run does what the batch of the same file would.
SingleRun PlanSingleRun(const std::string& input, const std::string& output)
{
    if (ShardMembers({input}, g_settings->shardIndex, g_settings->shardCount).empty()) {
        return SingleRun::kOtherShard;
    }
    struct stat info {};
    if (g_settings->skipExisting && ::lstat(output.c_str(), &info) == 0) {
        return SingleRun::kExists;
    }
    // As in a batch: what a killed run left half-written goes.
    if (g_settings->skipExisting) {
        for (const std::string& file : LeftTemporaryFiles(output)) {
            ::unlink(file.c_str());
        }
    }
    return SingleRun::kRun;
}

// SingleRunSkip(input, output) -> nil to run, or why this run leaves the
// file out: "exists" (--skip-existing) or "other shard" (--shard).
int SingleRunSkip(lua_State* L)
{
    const char* input = luaL_checkstring(L, 1);
    const char* output = luaL_checkstring(L, 2);
    const SingleRun plan = PlanSingleRun(input, output);
    if (plan == SingleRun::kExists) {
        lua_pushliteral(L, "exists");
    } else if (plan == SingleRun::kOtherShard) {
        lua_pushliteral(L, "other shard");
    } else {
        lua_pushnil(L);
    }
    return 1;
}

}  // namespace

void RegisterRunSettingsGlobals(lua_State* L, const BatchSettings& settings, bool quiet)
{
    g_settings = &settings;
    g_quiet = quiet;
    const luaL_Reg globals[] = {
        {"IsQuiet", IsQuiet},
        {"SingleRunSkip", SingleRunSkip},
        {nullptr, nullptr},
    };
    lua_pushglobaltable(L);
    luaL_setfuncs(L, globals, 0);
    lua_pop(L, 1);
}
