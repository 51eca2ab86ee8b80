/*
 * Locates a folder of Lua scripts and answers lookups, listings and typo suggestions over it.
 * FindScript, Names and Listing each ask ScriptFolder again, so nothing is cached between calls,
 * and an empty folder string makes them return an empty result. Listing builds on Names and reads
 * each script's summary from its file. Nearest touches no disk: it compares the typed word with
 * the names its caller passes in.
 */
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
    // A file with fewer than two lines, or one that cannot be opened, fails here and simply has no
    // summary.
    if (!std::getline(in, line) || line.compare(0, 3, "-- ") != 0) {
        return std::string();
    }
    return line.substr(3);
}

}  // namespace

std::string ScriptFolder()
{
#if defined(IMAGEENG_BUNDLED_SCRIPTS_SOURCE_DIR)
    // Taken relative to the executable, so an installed tree can be moved as a whole.
    const std::string installed = plugins::ExecutableFolder() + "/../" IMAGEENG_BUNDLED_SCRIPTS_INSTALLED_DIR;
    struct stat info {};
    if (::stat(installed.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        char resolved[PATH_MAX];
        // Resolving removes the "/../" from the path that Listing prints; if that fails, the
        // unresolved path still leads to the folder.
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
    // Refusing a slash keeps the lookup inside the folder; ".." has none, but IsFile turns it down
    // as a directory.
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos) {
        return std::string();
    }
    // The name as typed goes first, so "a.lua" finds a.lua before a.lua.lua is tried.
    for (const std::string& candidate : {folder + "/" + name, folder + "/" + name + ".lua"}) {
        if (IsFile(candidate)) {
            return candidate;
        }
    }
    return std::string();
}

std::vector<std::string> Names()
{
    const std::string folder = ScriptFolder();
    std::vector<std::string> names;
    if (folder.empty()) {
        return names;
    }
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // The size test leaves out a file called just ".lua", whose name would become empty.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0 && IsFile(folder + "/" + name)) {
                names.push_back(name.substr(0, name.size() - 4));
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Nearest(const std::string& typed, const std::vector<std::string>& names)
{
    // Levenshtein distance, one row at a time.
    const auto distance = [](const std::string& a, const std::string& b) {
        // row[j] is the number of edits from the first i characters of a to the first j of b; for
        // i = 0 that is j insertions.
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j) {
            row[j] = j;
        }
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t above = row[j];
                // Here row[j] is still the previous row's value, row[j - 1] is already this row's,
                // and diagonal keeps the previous row's j - 1 value that was overwritten.
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    std::string stem = typed;
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".lua") == 0) {
        stem.resize(stem.size() - 4);
    }
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& name : names) {
        const std::size_t d = distance(stem, name);
        // The strict comparison lets the earlier name win a tie.
        if (best.empty() || d < bestDistance) {
            best = name;
            bestDistance = d;
        }
    }
    // A third of the name may be wrong: "auto-exposur", "set-exposre", "analyze".
    return !best.empty() && bestDistance * 3 <= std::max(stem.size(), best.size()) ? best : std::string();
}

std::string Listing()
{
    const std::string folder = ScriptFolder();
    if (folder.empty()) {
        return std::string();
    }
    const std::vector<std::string> names = Names();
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
