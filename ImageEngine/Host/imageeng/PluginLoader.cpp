/*
 * Looks for the default plug-in relative to the executable first, and opens plug-ins with dlopen.
 * Open lists a handle only once its entry point is found. The pointer it returns lies inside that
 * library, so it must not be called after UnloadAll.
 */
#include "PluginLoader.h"

#include <cstdio>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "PlainLoopSwitch.h"

namespace plugins {

namespace {
std::vector<void*> g_libraries;
}  // namespace

std::string ExecutableFolder()
{
    char path[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return ".";
    }
    std::string text(path, static_cast<std::size_t>(length));
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

std::string DefaultPluginPath()
{
#if defined(IMAGEENG_DEFAULT_PLUGIN_BUILD_PATH)
    const std::string installed = ExecutableFolder() + "/../" IMAGEENG_DEFAULT_PLUGIN_INSTALLED_PATH;
    if (access(installed.c_str(), R_OK) == 0) {
        return installed;
    }
    return IMAGEENG_DEFAULT_PLUGIN_BUILD_PATH;
#else
    return std::string();
#endif
}

EntryPoint Open(const char* path, char* error, std::size_t errorSize)
{
    // RTLD_NOW makes an unresolved function a load error here instead of ending the process at its
    // first call.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        std::snprintf(error, errorSize, "cannot load plug-in '%s': %s", path, reason ? reason : "unknown error");
        return nullptr;
    }
    auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "register_in_engine"));
    if (!entry) {
        dlclose(library);
        std::snprintf(error, errorSize, "'%s' is not a plug-in: it has no register_in_engine", path);
        return nullptr;
    }
    HandOverPlainLoopSwitch(library);
    // dlopen counts references: a library opened twice is listed twice and closed twice.
    g_libraries.push_back(library);
    return entry;
}

void UnloadAll()
{
    for (auto it = g_libraries.rbegin(); it != g_libraries.rend(); ++it) {
        dlclose(*it);
    }
    g_libraries.clear();
}

}  // namespace plugins
