// imageeng [-q] [--plugin PATH]... [-j N] [--skip-existing] [--shard K/N] SCRIPT [ARG...]
#pragma once

#include <string>
#include <vector>

#include "batch/BatchSettings.h"

struct HostOptions {
    bool quiet = false;
    bool help = false;
    BatchSettings batch;
    std::vector<std::string> plugins;  // from IMAGEENG_PLUGIN_PATH, then --plugin
    std::string script;
    std::vector<std::string> arguments;
};

extern const char kUsage[];

// False with a message for a usage error. Options end at the first argument
// that is not one, or at "--".
bool ParseCommandLine(int argc, char** argv, const char* pluginPathVariable, HostOptions& options, std::string& error);
