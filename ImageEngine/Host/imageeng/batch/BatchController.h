// The controller of a batch: starts the worker processes, hands each idle
// worker the next job from the one queue, shows progress, prints each job's
// output in input order and collects the outcome. No Lua here: workers run
// the script's per-file work, each in an engine process with its own
// cancellation event, so every script call stays on its engine's script thread.
#pragma once

#include <string>
#include <vector>

#include "BatchPlan.h"

struct BatchFailure {
    std::string input;
    std::string reason;
};

struct BatchOutcome {
    std::size_t done = 0;
    std::vector<BatchFailure> failed;
    std::size_t skipped = 0;
    std::size_t stopped = 0;     // cancelled in work by an interruption
    std::size_t notStarted = 0;  // left in the queue after an interruption
    bool interrupted = false;
    std::string fatal;  // the batch could not run at all (no worker started)
};

// Runs `plan` with `workers` processes of this program (`hostArguments` is
// its command line after the program name). `quiet` shows no progress.
BatchOutcome RunBatchController(const BatchPlan& plan, unsigned workers, const std::vector<std::string>& hostArguments,
                                bool quiet);

// The one summary of a batch, on stderr.
void PrintBatchSummary(const BatchOutcome& outcome, double seconds, bool quiet);
