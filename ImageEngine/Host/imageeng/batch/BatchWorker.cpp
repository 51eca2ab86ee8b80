// Holds no C++ object across a Lua call that may raise: the jobs' calls are
// protected, and the strings of Serve live in a frame that returns normally.
#include "BatchWorker.h"

#include <cstdint>
#include <string>

#include "../Interrupts.h"
#include "WorkerChannel.h"

namespace {

int SendOutput(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    channel::Send(channel::kWorkerMessagesFd, channel::kOutput, std::string(text, length));
    return 0;
}

int ForwardCallBack(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    channel::Send(channel::kWorkerMessagesFd, channel::kProgress, text);
    return 0;
}

// What a job prints reaches the controller, which prints it in input order.
const char kCapturePrint[] =
    "local send = ...\n"
    "print = function(...)\n"
    "  local n, parts = select('#', ...), {}\n"
    "  for i = 1, n do parts[i] = tostring((select(i, ...))) end\n"
    "  send(table.concat(parts, '\\t') .. '\\n')\n"
    "end\n"
    "io.write = function(...)\n"
    "  for i = 1, select('#', ...) do\n"
    "    local v = select(i, ...)\n"
    "    if type(v) ~= 'string' and type(v) ~= 'number' then error('bad argument to write', 2) end\n"
    "    send(tostring(v))\n"
    "  end\n"
    "  return io.stdout\n"
    "end\n";

// One job through the work function at stack index `work`, protected. The
// images of a job are collected before the next one starts, so a worker
// holds one image (and its result) at a time.
void RunJob(lua_State* L, int work, const std::string& input, const std::string& output)
{
    lua_pushvalue(L, work);
    lua_pushlstring(L, input.data(), input.size());
    if (output.empty()) {
        lua_pushnil(L);
    } else {
        lua_pushlstring(L, output.data(), output.size());
    }
    const int status = lua_pcall(L, 2, 0, 0);
    if (status == LUA_OK) {
        channel::Send(channel::kWorkerMessagesFd, channel::kDone, "");
    } else if (interrupts::Interrupted()) {
        channel::Send(channel::kWorkerMessagesFd, channel::kStopped, "");
        lua_pop(L, 1);
    } else {
        const char* reason = lua_tostring(L, -1);
        channel::Send(channel::kWorkerMessagesFd, channel::kFailed,
                      reason ? reason : "the work raised a non-string error");
        lua_pop(L, 1);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
}

void Serve(lua_State* L, int work)
{
    channel::Send(channel::kWorkerMessagesFd, channel::kReady, "");
    channel::Reader reader;
    channel::Message message;
    while (!interrupts::Interrupted() && channel::Receive(channel::kWorkerCommandsFd, reader, message)) {
        std::uint32_t index = 0;
        std::string input;
        std::string output;
        if (message.kind != channel::kJob || !channel::DecodeJob(message.payload, index, input, output)) {
            break;
        }
        RunJob(L, work, input, output);
    }
}

}  // namespace

void ServeBatchJobs(lua_State* L, int work)
{
    lua_pushcfunction(L, SendOutput);
    if (luaL_loadstring(L, kCapturePrint) != LUA_OK) {
        lua_error(L);
        return;
    }
    lua_insert(L, -2);
    lua_call(L, 1, 0);
    lua_pushcfunction(L, ForwardCallBack);
    lua_setglobal(L, "CallBack");
    Serve(L, work);
}
