#include "BundledScripts.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "PluginLoader.h"

namespace bundled {

namespace {

bool IsFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A script's header: its first line is its usage, its second a summary.
std::string Summary(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    if (!std::getline(in, line) || line.compare(0, 3, "-- ") != 0) {
        return std::string();
    }
    return line.substr(3);
}

}  // namespace

std::string ScriptFolder()
{
#if defined(IMAGEENG_BUNDLED_SCRIPTS_SOURCE_DIR)
    const std::string installed = plugins::ExecutableFolder() + "/../" IMAGEENG_BUNDLED_SCRIPTS_INSTALLED_DIR;
    struct stat info {};
    if (::stat(installed.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        char resolved[PATH_MAX];
        return ::realpath(installed.c_str(), resolved) ? std::string(resolved) : installed;
    }
    return IMAGEENG_BUNDLED_SCRIPTS_SOURCE_DIR;
#else
    return std::string();
#endif
}

std::string FindScript(const std::string& name)
{
    const std::string folder = ScriptFolder();
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos) {
        return std::string();
    }
    for (const std::string& candidate : {folder + "/" + name, folder + "/" + name + ".lua"}) {
        if (IsFile(candidate)) {
            return candidate;
        }
    }
    return std::string();
}

std::string Listing()
{
    const std::string folder = ScriptFolder();
    if (folder.empty()) {
        return std::string();
    }
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0 && IsFile(folder + "/" + name)) {
                names.push_back(name.substr(0, name.size() - 4));
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::string text = "bundled scripts (in " + folder + "), run as imageeng NAME ARG...:\n";
    std::size_t width = 0;
    for (const std::string& name : names) {
        width = std::max(width, name.size());
    }
    for (const std::string& name : names) {
        text += "  " + name + std::string(width - name.size() + 2, ' ') + Summary(folder + "/" + name + ".lua") + "\n";
    }
    if (names.empty()) {
        text += "  (none found)\n";
    }
    return text;
}

}  // namespace bundled
