// What a batch came to, and its one summary for the user.
#pragma once

#include <string>
#include <vector>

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

// The summary lines for stderr ("imageeng: batch: 3 done, ..."), each with
// its newline; empty when `quiet` and nothing went wrong.
std::string BatchSummaryText(const BatchOutcome& outcome, double seconds, bool quiet);

// Prints BatchSummaryText on stderr.
void PrintBatchSummary(const BatchOutcome& outcome, double seconds, bool quiet);
