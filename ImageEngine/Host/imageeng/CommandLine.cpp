#include "CommandLine.h"

#include <cstring>

const char kUsage[] =
    "usage: imageeng [-q] [--plugin PATH]... SCRIPT [ARG...]\n"
    "  Runs the Lua SCRIPT with the engine's globals and plug-ins; the script\n"
    "  sees its arguments as arg[1..n] and as '...'.\n"
    "  -q             no progress or status output\n"
    "  --plugin PATH  load another plug-in (also: IMAGEENG_PLUGIN_PATH, a\n"
    "                 colon-separated list)\n"
    "  -h, --help     this text\n"
    "exit status: 0 script finished, 1 script error, 2 usage error, 130 interrupted\n";

bool ParseCommandLine(int argc, char** argv, const char* pluginPathVariable, HostOptions& options, std::string& error)
{
    if (pluginPathVariable && *pluginPathVariable) {
        std::string list(pluginPathVariable);
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = list.find(':', start);
            const std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!item.empty()) {
                options.plugins.push_back(item);
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    int i = 1;
    for (; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            options.help = true;
            return true;
        }
        if (std::strcmp(argument, "-q") == 0) {
            options.quiet = true;
        } else if (std::strcmp(argument, "--plugin") == 0) {
            if (i + 1 >= argc) {
                error = "--plugin needs a path";
                return false;
            }
            options.plugins.push_back(argv[++i]);
        } else if (argument[0] == '-' && argument[1] != '\0') {
            error = std::string("unknown option ") + argument;
            return false;
        } else {
            break;
        }
    }
    if (i >= argc) {
        error = "no script given";
        return false;
    }
    options.script = argv[i];
    for (++i; i < argc; ++i) {
        options.arguments.push_back(argv[i]);
    }
    return true;
}
