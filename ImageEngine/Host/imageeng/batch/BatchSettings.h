// How the host runs a batch script's per-file work: the command-line options
// that the script's RunBatch call obeys.
#pragma once

#include <string>
#include <vector>

// The hidden option that makes an imageeng process a batch worker.
constexpr char kWorkerOption[] = "--batch-worker";

struct BatchSettings {
    unsigned jobs = 0;  // worker processes; 0: one per core
    bool skipExisting = false;
    unsigned shardIndex = 1;  // 1..shardCount
    unsigned shardCount = 1;
    bool worker = false;                     // this process serves a controller
    std::vector<std::string> hostArguments;  // the command line after the program, to start workers with
};
