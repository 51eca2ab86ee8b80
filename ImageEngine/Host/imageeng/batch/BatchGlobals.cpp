// Lua errors are a longjmp: the Lua-facing functions read and check their
// arguments into plain values first, then call the C++ parts, which own
// their objects and return before the next call that may raise.
#include "BatchGlobals.h"

#include <cstdio>
#include <string>
#include <vector>

#include "../Interrupts.h"
#include "BatchRun.h"
#include "BatchWorker.h"

namespace {

const BatchSettings* g_settings = nullptr;
bool g_quiet = false;
bool g_usageError = false;
bool g_filesFailed = false;
char g_workerEndKey;  // its address marks the error object that ends a worker's script

// Raises unless the value at `index` is nil (when allowed) or a list of strings.
void CheckPathList(lua_State* L, int index, const char* name, bool required)
{
    if (lua_isnil(L, index) && !required) {
        return;
    }
    if (!lua_istable(L, index)) {
        luaL_error(L, "RunBatch: %s must be a list of paths", name);
    }
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, index));
    for (lua_Integer i = 1; i <= count; ++i) {
        lua_rawgeti(L, index, i);
        if (lua_type(L, -1) != LUA_TSTRING) {
            luaL_error(L, "RunBatch: %s[%d] is not a path", name, static_cast<int>(i));
        }
        lua_pop(L, 1);
    }
}

// Copies a checked list; raises nothing.
void CopyList(lua_State* L, int index, std::vector<std::string>& out)
{
    if (!lua_istable(L, index)) {
        return;
    }
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, index));
    for (lua_Integer i = 1; i <= count; ++i) {
        lua_rawgeti(L, index, i);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        out.emplace_back(text, length);
        lua_pop(L, 1);
    }
}

constexpr int kWork = 2;
constexpr int kInputs = 3;
constexpr int kOutputs = 4;
constexpr int kOutdir = 5;

// The controller's side; every C++ object is gone before it raises.
int ControlFromScript(lua_State* L)
{
    BatchCounts counts;  // plain values, safe across the raise below
    char message[2048] = "";
    BatchEnd end = BatchEnd::kRan;
    {
        BatchRequest request;
        CopyList(L, kInputs, request.inputs);
        CopyList(L, kOutputs, request.outputs);
        if (lua_type(L, kOutdir) == LUA_TSTRING) {
            request.outdir = lua_tostring(L, kOutdir);
        }
        std::string reason;
        end = RunBatchRequest(request, *g_settings, g_quiet, counts, reason);
        g_filesFailed = counts.anyFault;
        std::snprintf(message, sizeof message, "%s", reason.c_str());
    }
    if (end == BatchEnd::kUsage) {
        g_usageError = true;
        lua_pushstring(L, message);
        return lua_error(L);
    }
    if (interrupts::Interrupted()) {
        return luaL_error(L, "%s", interrupts::kInterruptedMessage);
    }
    lua_createtable(L, 0, 3);
    lua_pushinteger(L, static_cast<lua_Integer>(counts.done));
    lua_setfield(L, -2, "done");
    lua_pushinteger(L, static_cast<lua_Integer>(counts.failed));
    lua_setfield(L, -2, "failed");
    lua_pushinteger(L, static_cast<lua_Integer>(counts.skipped));
    lua_setfield(L, -2, "skipped");
    return 1;
}

int RunBatch(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
    lua_getfield(L, 1, "work");
    lua_getfield(L, 1, "inputs");
    lua_getfield(L, 1, "outputs");
    lua_getfield(L, 1, "outdir");
    luaL_argcheck(L, lua_isfunction(L, kWork), 1, "work must be a function");
    CheckPathList(L, kInputs, "inputs", true);
    CheckPathList(L, kOutputs, "outputs", false);
    luaL_argcheck(L, lua_isnil(L, kOutdir) || lua_type(L, kOutdir) == LUA_TSTRING, 1, "outdir must be a path");

    if (!g_settings->worker) {
        return ControlFromScript(L);
    }
    ServeBatchJobs(L, kWork);
    lua_pushlightuserdata(L, &g_workerEndKey);
    return lua_error(L);
}

// UsageError(message): ends the script as a usage error (exit status 2).
int UsageError(lua_State* L)
{
    const char* message = luaL_checkstring(L, 1);
    g_usageError = true;
    lua_pushstring(L, message);
    return lua_error(L);
}

// IsBatchWorker(): true in a worker process, for scripts that must not
// repeat a side effect there.
int IsBatchWorker(lua_State* L)
{
    lua_pushboolean(L, g_settings->worker);
    return 1;
}

}  // namespace

void RegisterBatchGlobals(lua_State* L, const BatchSettings& settings, bool quiet)
{
    g_settings = &settings;
    g_quiet = quiet;
    const luaL_Reg globals[] = {
        {"RunBatch", RunBatch},
        {"UsageError", UsageError},
        {"IsBatchWorker", IsBatchWorker},
        {nullptr, nullptr},
    };
    lua_pushglobaltable(L);
    luaL_setfuncs(L, globals, 0);
    lua_pop(L, 1);
}

bool IsWorkerEnd(lua_State* L, int index)
{
    return lua_islightuserdata(L, index) && lua_touserdata(L, index) == &g_workerEndKey;
}

bool UsageErrorRaised() { return g_usageError; }
bool BatchFilesFailed() { return g_filesFailed; }
