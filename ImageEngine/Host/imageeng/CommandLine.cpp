/*
 * Turns the plug-in path variable and argv into HostOptions. The variable is read first, so its
 * plug-ins come before those of --plugin; then options are taken up to the first argument that is
 * not one, and the rest is the script and its arguments. Help and version return true at once,
 * before the check for a script, so a caller must look at those flags before it uses
 * options.script. On a usage error the options may already be partly filled.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Adjacent literals join into one string, so each printed line needs its own "\n". Limits and
// option names are repeated here by hand and have to follow ParseCommandLine.
const char kUsage[] =
    "usage: imageeng [-q | -v] [--log-level debug|error] [--log-config FILE]\n"
    "                [--plugin PATH]... [-j N] [--skip-existing] [--shard K/N]\n"
    "                SCRIPT [ARG...]\n"
    "  Runs the Lua SCRIPT (a path, or the name of a bundled script) with the\n"
    "  engine's globals and plug-ins; the script sees its arguments as\n"
    "  arg[1..n] and as '...'.\n"
    "  -q             quiet: no progress or status output, only errors\n"
    "  -v             also the plug-ins' registration lines (on stderr)\n"
    "  --log-level L  the engine's log records at level L (debug or error)\n"
    "                 and above, on stderr\n"
    "  --log-config FILE\n"
    "                 configure the engine's log from a log4cplus properties\n"
    "                 file (also: IMAGEENG_LOG_CONFIG); its logger is\n"
    "                 \"ImageEngine\"\n"
    "  --plugin PATH  load another plug-in (also: IMAGEENG_PLUGIN_PATH, a\n"
    "                 colon-separated list)\n"
    "  -j N           batch scripts: correct N files at a time, each in a worker\n"
    "                 process of its own (default: one per core)\n"
    "  --skip-existing\n"
    "                 batch scripts: leave out inputs whose output exists\n"
    "  --shard K/N    batch scripts: take only the K-th of N disjoint parts of\n"
    "                 the inputs (1 <= K <= N), for spreading over machines\n"
    "  -h, --help     this text\n"
    "  --version      the versions of imageeng, Lua and the codecs\n"
    "exit status: 0 script finished (every file of a batch succeeded), 1 script\n"
    "error or a file of a batch failed, 2 usage error, 130 interrupted (143 on\n"
    "SIGTERM)\n";

namespace {

// A whole decimal number in [low, high], nothing else.
bool ParseCount(const char* text, long low, long high, long& value)
{
    // strtol would skip leading spaces and accept a sign, so the first character has to be a
    // digit: "-5", " 5" and "" are refused. Null arrives when -j is the last argument.
    if (!text || *text < '0' || *text > '9') {
        return false;
    }
    // strtol reports overflow through errno and does not clear it on success, so an old error
    // would otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    // Anything after the digits leaves end short of the terminator: "4x" stops at the x and is
    // refused.
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool ParseShard(const char* text, BatchSettings& batch)
{
    const char* slash = text ? std::strchr(text, '/') : nullptr;
    if (!slash) {
        return false;
    }
    // For "2/5" index is "2" and slash + 1 points at "5"; "2/5/6" fails because "5/6" is not a
    // whole number.
    const std::string index(text, slash);
    long k = 0;
    long n = 0;
    if (!ParseCount(index.c_str(), 1, 1000000, k) || !ParseCount(slash + 1, 1, 1000000, n) || k > n) {
        return false;
    }
    // Stored after both numbers have passed, so a refused shard leaves batch as it was. The upper
    // limit of 1000000 fits the casts.
    batch.shardIndex = static_cast<unsigned>(k);
    batch.shardCount = static_cast<unsigned>(n);
    return true;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, const char* pluginPathVariable, HostOptions& options, std::string& error)
{
    if (pluginPathVariable && *pluginPathVariable) {
        std::string list(pluginPathVariable);
        std::size_t start = 0;
        // "a::b" gives "a", an empty item that is dropped, and "b". After a trailing colon start
        // equals the size, which substr still accepts, giving one more empty item.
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
            // Steps over the "--" itself, so a script whose name begins with a dash can follow it.
            ++i;
            break;
        }
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            options.help = true;
            return true;
        }
        if (std::strcmp(argument, "--version") == 0) {
            options.version = true;
            return true;
        }
        if (std::strcmp(argument, "-q") == 0) {
            options.quiet = true;
        } else if (std::strcmp(argument, "-v") == 0) {
            options.verbose = true;
        } else if (std::strcmp(argument, "--log-level") == 0) {
            // A missing level becomes "", which fails the comparison below and gives the same
            // message as a wrong one.
            const char* level = i + 1 < argc ? argv[++i] : "";
            if (std::strcmp(level, "debug") != 0 && std::strcmp(level, "error") != 0) {
                error = "--log-level must be debug or error";
                return false;
            }
            options.logLevel = level;
        } else if (std::strcmp(argument, "--log-config") == 0) {
            if (i + 1 >= argc) {
                error = "--log-config needs a file";
                return false;
            }
            options.logConfig = argv[++i];
        } else if (std::strcmp(argument, "-j") == 0 || std::strncmp(argument, "-j", 2) == 0) {
            // "-j4" carries its count in the same argument, while "-j 4" takes the next one. "-jx"
            // also comes here and is refused by ParseCount rather than as an unknown option.
            const char* count = argument[2] ? argument + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            long jobs = 0;
            if (!ParseCount(count, 1, 4096, jobs)) {
                error = "-j needs a number of workers from 1 to 4096";
                return false;
            }
            options.batch.jobs = static_cast<unsigned>(jobs);
        } else if (std::strcmp(argument, "--skip-existing") == 0) {
            options.batch.skipExisting = true;
        } else if (std::strcmp(argument, "--shard") == 0) {
            // The bounds test comes first, so argv[++i] is evaluated just when a value is there.
            if (i + 1 >= argc || !ParseShard(argv[++i], options.batch)) {
                error = "--shard needs K/N with 1 <= K <= N";
                return false;
            }
        } else if (std::strcmp(argument, kWorkerOption) == 0) {
            options.batch.worker = true;
        } else if (std::strcmp(argument, "--plugin") == 0) {
            if (i + 1 >= argc) {
                error = "--plugin needs a path";
                return false;
            }
            options.plugins.push_back(argv[++i]);
        } else if (argument[0] == '-' && argument[1] != '\0') {
            // A lone "-" does not reach this branch; it ends the options and is taken as the
            // script.
            error = std::string("unknown option ") + argument;
            return false;
        } else {
            break;
        }
    }
    // Tested after the loop, so the order of the two flags does not matter.
    if (options.quiet && options.verbose) {
        error = "-q and -v cannot both be given";
        return false;
    }
    if (i >= argc) {
        error = "no script given";
        return false;
    }
    options.script = argv[i];
    // Keeps the command line from the first option through the script's own arguments, without the
    // program name and kWorkerOption. Plug-ins that came from the variable are not in it, since it
    // is built from argv alone.
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], kWorkerOption) != 0) {
            options.batch.hostArguments.push_back(argv[k]);
        }
    }
    // Starts past the script; what follows goes to the script unread, even when it looks like an
    // option.
    for (++i; i < argc; ++i) {
        options.arguments.push_back(argv[i]);
    }
    return true;
}
