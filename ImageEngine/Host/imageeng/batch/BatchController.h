// The controller of a batch: starts the worker processes, hands each idle
// worker the next job from the one queue, shows progress, prints each job's
// output in input order and collects the outcome. No Lua here: workers run
// the script's per-file work, each in an engine process with its own
// cancellation event, so every script call stays on its engine's script thread.
#pragma once

#include <string>
#include <vector>

#include "BatchOutcome.h"
#include "BatchPlan.h"

// Runs `plan` with `workers` processes of this program (`hostArguments` is
// its command line after the program name). `quiet` shows no progress.
BatchOutcome RunBatchController(const BatchPlan& plan, unsigned workers, const std::vector<std::string>& hostArguments,
                                bool quiet);
