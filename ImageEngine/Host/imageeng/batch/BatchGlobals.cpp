// Lua errors are a longjmp: the Lua-facing functions read and check their
// arguments into plain values first, then call the C++ parts, which own
// their objects and return before the next call that may raise.
#include "BatchGlobals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../Interrupts.h"
#include "BatchController.h"
#include "BatchPlan.h"
#include "WorkerChannel.h"

namespace {

constexpr int kCommands = 3;
constexpr int kMessages = 4;

const BatchSettings* g_settings = nullptr;
bool g_quiet = false;
bool g_usageError = false;
bool g_filesFailed = false;
char g_workerEndKey;  // its address marks the error object that ends a worker's script

struct BatchRequest {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::string outdir;
};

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

// --- controller -----------------------------------------------------------

bool MakeFolder(const std::string& path, std::string& error)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        error = "'" + path + "' is not a folder";
        return false;
    }
    if (mkdir(path.c_str(), 0777) != 0) {
        error = "cannot create the folder '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// The cores this process may run on (taskset and cgroup cpusets narrow them).
unsigned DefaultJobs()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

enum class ControllerEnd { kRan, kUsage, kFatal };

// Plans and runs the batch; counts go to `counts` as done, failed, skipped.
ControllerEnd Control(const BatchRequest& request, std::size_t counts[3], std::string& message)
{
    BatchPlan plan;
    if (!PlanBatch(request.inputs, request.outputs, *g_settings, plan, message)) {
        return ControllerEnd::kUsage;
    }
    if (!request.outdir.empty() && !MakeFolder(request.outdir, message)) {
        return ControllerEnd::kUsage;
    }
    const auto start = std::chrono::steady_clock::now();
    const unsigned jobs = g_settings->jobs ? g_settings->jobs : DefaultJobs();
    const BatchOutcome outcome = RunBatchController(plan, jobs, g_settings->hostArguments, g_quiet);
    PrintBatchSummary(outcome, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                      g_quiet);
    counts[0] = outcome.done;
    counts[1] = outcome.failed.size();
    counts[2] = outcome.skipped;
    if (!outcome.failed.empty() || !outcome.fatal.empty()) {
        g_filesFailed = true;
    }
    return outcome.fatal.empty() ? ControllerEnd::kRan : ControllerEnd::kFatal;
}

// --- worker ---------------------------------------------------------------

int SendOutput(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    channel::Send(kMessages, channel::kOutput, std::string(text, length));
    return 0;
}

int ForwardCallBack(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    channel::Send(kMessages, channel::kProgress, text);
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

std::atomic<bool> g_controllerGone{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The kernel may deliver the parent-death signal once for each thread of the
// controller as they end: only the first one counts, as one Ctrl-C.
void OnControllerGone(int)
{
    if (!g_controllerGone.exchange(true)) {
        kill(getpid(), SIGINT);
    }
}

// Should the controller die (killed, or ended by a second Ctrl-C), the file
// in work is cancelled at its next band as by Ctrl-C, or, after a first
// Ctrl-C, the worker ends at once. A controller already gone before this
// shows as the end of the job pipe.
void WatchController()
{
    struct sigaction action {};
    action.sa_handler = OnControllerGone;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGUSR2);
}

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
        channel::Send(kMessages, channel::kDone, "");
    } else {
        const char* reason = lua_tostring(L, -1);
        channel::Send(kMessages, channel::kFailed,
                      interrupts::Interrupted() ? "interrupted"
                      : reason                  ? reason
                                                : "the work raised a non-string error");
        lua_pop(L, 1);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
}

// Serves jobs until the controller closes the channel or Ctrl-C arrives.
// Holds no C++ object across a Lua call that may raise: RunJob's calls are
// protected, and the strings here live in this frame, which returns normally.
void Serve(lua_State* L, int work)
{
    channel::Send(kMessages, channel::kReady, "");
    channel::Reader reader;
    channel::Message message;
    while (!interrupts::Interrupted() && channel::Receive(kCommands, reader, message)) {
        std::uint32_t index = 0;
        std::string input;
        std::string output;
        if (message.kind != channel::kJob || !channel::DecodeJob(message.payload, index, input, output)) {
            break;
        }
        RunJob(L, work, input, output);
    }
}

constexpr int kWork = 2;
constexpr int kInputs = 3;
constexpr int kOutputs = 4;
constexpr int kOutdir = 5;

// The controller's side; every C++ object is gone before it raises.
int ControlFromScript(lua_State* L)
{
    std::size_t counts[3] = {0, 0, 0};
    char message[2048] = "";
    ControllerEnd end = ControllerEnd::kRan;
    {
        BatchRequest request;
        CopyList(L, kInputs, request.inputs);
        CopyList(L, kOutputs, request.outputs);
        if (lua_type(L, kOutdir) == LUA_TSTRING) {
            request.outdir = lua_tostring(L, kOutdir);
        }
        std::string reason;
        end = Control(request, counts, reason);
        std::snprintf(message, sizeof message, "%s", reason.c_str());
    }
    if (end == ControllerEnd::kUsage) {
        g_usageError = true;
        lua_pushstring(L, message);
        return lua_error(L);
    }
    if (interrupts::Interrupted()) {
        return luaL_error(L, "interrupted");
    }
    lua_createtable(L, 0, 3);
    const char* names[3] = {"done", "failed", "skipped"};
    for (int i = 0; i < 3; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(counts[i]));
        lua_setfield(L, -2, names[i]);
    }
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
    lua_pushcfunction(L, SendOutput);
    if (luaL_loadstring(L, kCapturePrint) != LUA_OK) {
        return lua_error(L);
    }
    lua_insert(L, -2);
    lua_call(L, 1, 0);
    lua_pushcfunction(L, ForwardCallBack);
    lua_setglobal(L, "CallBack");
    WatchController();
    // A report to a controller that is gone fails instead of killing the
    // worker before it has removed its event object.
    signal(SIGPIPE, SIG_IGN);
    Serve(L, kWork);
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

// IsFolder(path): true when path names a folder (following links).
int IsFolder(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    struct stat info {};
    lua_pushboolean(L, stat(path, &info) == 0 && S_ISDIR(info.st_mode));
    return 1;
}

}  // namespace

void RegisterBatchGlobals(lua_State* L, const BatchSettings& settings, bool quiet)
{
    g_settings = &settings;
    g_quiet = quiet;
    lua_register(L, "RunBatch", RunBatch);
    lua_register(L, "UsageError", UsageError);
    lua_register(L, "IsBatchWorker", IsBatchWorker);
    lua_register(L, "IsFolder", IsFolder);
}

bool IsWorkerEnd(lua_State* L, int index)
{
    return lua_islightuserdata(L, index) && lua_touserdata(L, index) == &g_workerEndKey;
}

bool UsageErrorRaised() { return g_usageError; }
bool BatchFilesFailed() { return g_filesFailed; }
