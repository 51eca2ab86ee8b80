// imageeng: runs a Lua script in the engine, with its globals and plug-ins.
//
// The script runs inside one protected call (RunEngine), so every Lua error
// ends there; that frame and the functions it calls hold no C++ object with
// a destructor, since a Lua error is a longjmp. Everything that owns memory
// lives in main.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef IMAGEENG_PRODUCT_VERSION
#define IMAGEENG_PRODUCT_VERSION "(ImageEngine stand-alone build)"
#endif

#include <lua.hpp>


#include "BitmapBuffer.h"
#include "BundledScripts.h"
#include "CodecVersions.h"
#include "CommandLine.h"
#include "EngineBitmaps.h"
#include "EngineLogSetup.h"
#include "ExifOrientation.h"
#include "FolderGlobals.h"
#include "Interrupts.h"
#include "LuaLock.h"
#include "NoThreadBeforeMain.h"
#include "PathFacts.h"
#include "PluginLoader.h"
#include "PluginRegistration.h"
#include "RunSettingsGlobals.h"
#include "ScriptGlobals.h"
#include "StdoutErrors.h"
#include "batch/BatchGlobals.h"

namespace {

constexpr int kExitScriptError = 1;
constexpr int kExitUsage = 2;
// Ended by a terminating signal: 128 + its number, as shells report it.
constexpr int kExitSignalled = 128;

struct RunRequest {
    const char* script;
    const char* libraryPath;  // prepended to package.path
    std::vector<const char*> arguments;
    std::vector<const char*> plugins;
    bool quiet;
    bool verbose;  // the plug-ins' registration lines are shown
    const BatchSettings* batch;
};

// Ends the script soon after Ctrl-C, also in pure Lua code; the plug-ins
// stop at their next band check by themselves.
void InterruptHook(lua_State* L, lua_Debug*)
{
    if (interrupts::Interrupted()) {
        luaL_error(L, "%s", interrupts::kInterruptedMessage);
    }
}

// Runs in protected mode: sets the state up, loads the plug-ins, runs the script.
int RunEngine(lua_State* L)
{
    const auto* request = static_cast<const RunRequest*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    luaL_openlibs(L);
    RegisterBitmapType(L);
    RegisterScriptGlobals(L, request->quiet, request->verbose);
    RegisterBatchGlobals(L, *request->batch, request->quiet);
    RegisterRunSettingsGlobals(L, *request->batch, request->quiet);
    RegisterFolderGlobals(L);
    RegisterOrientationGlobal(L);
    lua_sethook(L, InterruptHook, LUA_MASKCOUNT, 1000);

    char error[1024];
    for (const char* path : request->plugins) {
        plugins::EntryPoint entry = plugins::Open(path, error, sizeof error);
        if (!entry) {
            return luaL_error(L, "%s", error);
        }
        if (plugins::Register(L, entry, request->verbose) != LUA_OK) {
            return lua_error(L);
        }
    }

    // arg[0] is the script, arg[1..n] its arguments, as the lua interpreter does.
    const int count = static_cast<int>(request->arguments.size());
    lua_createtable(L, count, 1);
    lua_pushstring(L, request->script);
    lua_rawseti(L, -2, 0);
    for (int i = 0; i < count; ++i) {
        lua_pushstring(L, request->arguments[static_cast<std::size_t>(i)]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setglobal(L, "arg");

    // The bundled scripts share modules in their lib folder; a script finds
    // those beside itself first.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    lua_pushfstring(L, "%s;%s", request->libraryPath, lua_tostring(L, -1));
    lua_setfield(L, -3, "path");
    lua_pop(L, 2);

    if (luaL_loadfile(L, request->script) != LUA_OK) {
        return lua_error(L);
    }
    luaL_checkstack(L, count, "too many arguments");
    for (int i = 0; i < count; ++i) {
        lua_pushstring(L, request->arguments[static_cast<std::size_t>(i)]);
    }
    lua_call(L, count, 0);
    return 0;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool IsFile(const std::string& path)
{
    const PathKind kind = KindOf(path);
    return kind != PathKind::kNothing && kind != PathKind::kFolder;
}

// A name that is neither a file here nor a bundled script: the nearest
// bundled name, if one is near, and the list.
std::string UnknownScriptText(const std::string& name)
{
    const std::vector<std::string> names = bundled::Names();
    std::string text = "imageeng: no bundled script '" + name + "'";
    const std::string nearest = bundled::Nearest(name, names);
    if (!nearest.empty()) {
        text += "; did you mean '" + nearest + "'?";
    }
    text += "\n";
    if (names.empty()) {
        return text + "(a script is a path to a Lua file)\n";
    }
    return text + bundled::Listing();
}

std::string ErrorText(lua_State* L)
{
    if (const char* message = lua_tostring(L, -1)) {
        return message;
    }
    return std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
}

}  // namespace

int main(int argc, char** argv)
{
    ForgetNoThreadBeforeMain();
    HostOptions options;
    std::string usageError;
    if (!ParseCommandLine(argc, argv, std::getenv("IMAGEENG_PLUGIN_PATH"), options, usageError)) {
        std::fprintf(stderr, "imageeng: %s\n%s", usageError.c_str(), kUsage);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        std::fputs(bundled::Listing().c_str(), stdout);
        return 0;
    }
    // The engine's log: by the command line, else by IMAGEENG_LOG_CONFIG.
    const char* configVariable = std::getenv("IMAGEENG_LOG_CONFIG");
    const std::string logConfig =
        !options.logConfig.empty() ? options.logConfig : (configVariable ? configVariable : "");
    if (!options.logLevel.empty() || !logConfig.empty()) {
        std::string logError;
        if (!ConfigureEngineLog(options.logLevel, logConfig, logError)) {
            std::fprintf(stderr, "imageeng: %s\n", logError.c_str());
            return kExitUsage;
        }
    }
    if (options.version) {
        std::printf("imageeng %s\n%s\n%s", IMAGEENG_PRODUCT_VERSION, LUA_RELEASE, CodecVersions().c_str());
        return 0;
    }
    // A bundled script may be named without its folder: imageeng auto-exposure IN OUT.
    if (!IsFile(options.script) && options.script.find('/') == std::string::npos) {
        const std::string found = bundled::FindScript(options.script);
        if (found.empty()) {
            std::fputs(UnknownScriptText(options.script).c_str(), stderr);
            return kExitUsage;
        }
        options.script = found;
    }
    std::string libraryPath = FolderOf(options.script) + "/lib/?.lua";
    if (!bundled::ScriptFolder().empty()) {
        libraryPath += ";" + bundled::ScriptFolder() + "/lib/?.lua";
    }
    const char* startFailure = "";
    if (!interrupts::Start(options.batch.worker ? interrupts::Role::kWorker : interrupts::Role::kSingleRun,
                           startFailure)) {
        std::fprintf(stderr, "imageeng: %s\n", startFailure);
        return kExitScriptError;
    }

    const std::string defaultPlugin = plugins::DefaultPluginPath();
    // A batch's registration lines come once, from its controller.
    const bool showRegistration = options.verbose && !options.batch.worker;
    RunRequest request{options.script.c_str(), libraryPath.c_str(), {}, {}, options.quiet, showRegistration,
                       &options.batch};
    if (!defaultPlugin.empty()) {
        request.plugins.push_back(defaultPlugin.c_str());
    }
    for (const std::string& plugin : options.plugins) {
        request.plugins.push_back(plugin.c_str());
    }
    for (const std::string& argument : options.arguments) {
        request.arguments.push_back(argument.c_str());
    }

    lua_State* L = luaL_newstate();
    if (!L) {
        std::fprintf(stderr, "imageeng: cannot create a Lua state\n");
        interrupts::Stop();
        return kExitScriptError;
    }
    // The engine holds its Lua lock while a script runs; plug-ins take it again.
    lock_for_Lua();
    lua_pushcfunction(L, RunEngine);
    lua_pushlightuserdata(L, &request);
    int status = lua_pcall(L, 1, 0, 0);
    if (status != LUA_OK && IsWorkerEnd(L, -1)) {
        status = LUA_OK;  // a batch worker has served its jobs
    }
    std::string failure;
    if (status != LUA_OK) {
        failure = ErrorText(L);
    }
    lock_for_Lua_release();
    lua_close(L);
    plugins::UnloadAll();
    const int signal = interrupts::InterruptSignal();
    interrupts::Stop();

    // A batch worker's controller reports the interruption once for all.
    if (signal == SIGINT && !options.batch.worker) {
        std::fprintf(stderr, "imageeng: interrupted\n");
    } else if (signal != 0 && !options.batch.worker) {
        std::fprintf(stderr, "imageeng: interrupted by %s\n", signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    }
    // A report lost to a full disk or a closed file is a failed run.
    const bool outputWritten = stdout_errors::CheckAtExit();
    if (signal != 0) {
        return kExitSignalled + signal;
    }
    if (status != LUA_OK) {
        std::fprintf(stderr, "imageeng: %s\n", failure.c_str());
        return UsageErrorRaised() ? kExitUsage : kExitScriptError;
    }
    return BatchFilesFailed() || !outputWritten ? kExitScriptError : 0;
}
