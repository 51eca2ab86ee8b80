// imageeng [-q | -v] [--log-level L] [--log-config FILE] [--plugin PATH]... [-j N] [--skip-existing]
//          [--shard K/N] SCRIPT [ARG...]
#pragma once

#include <string>
#include <vector>

#include "batch/BatchSettings.h"

struct HostOptions {
    bool quiet = false;
    bool verbose = false;  // the plug-ins' registration lines
    bool help = false;
    bool version = false;
    std::string logLevel;   // "debug", "error" or empty
    std::string logConfig;  // a log4cplus properties file, or empty
    BatchSettings batch;
    std::vector<std::string> plugins;  // from IMAGEENG_PLUGIN_PATH, then --plugin
    std::string script;
    std::vector<std::string> arguments;
};

extern const char kUsage[];

// False with a message for a usage error. Options end at the first argument
// that is not one, or at "--".
bool ParseCommandLine(int argc, char** argv, const char* pluginPathVariable, HostOptions& options, std::string& error);
