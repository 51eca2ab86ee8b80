// A batch from the script's request to its summary: the plan, the output
// folder, the number of workers and the run.
#pragma once

#include <string>
#include <vector>

#include "BatchSettings.h"

struct BatchRequest {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::string outdir;
};

struct BatchCounts {
    std::size_t done = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    bool anyFault = false;  // a file failed, or the batch could not run
};

enum class BatchEnd { kRan, kUsage, kFatal };

// Plans and runs the batch, prints its summary. kUsage with `message` when
// the request is wrong (nothing was done then).
BatchEnd RunBatchRequest(const BatchRequest& request, const BatchSettings& settings, bool quiet, BatchCounts& counts,
                         std::string& message);
