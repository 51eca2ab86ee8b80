/*
 * Builds the summary of a batch as one string, the counts first, then a line for each failure and
 * one for a fatal reason, and writes it to stderr.
 */
#include "BatchOutcome.h"

#include <cstdio>

std::string BatchSummaryText(const BatchOutcome& outcome, double seconds, bool quiet)
{
    // Skipped jobs or an interruption alone do not break the silence; a failure or a fatal reason
    // does.
    if (quiet && outcome.failed.empty() && outcome.fatal.empty()) {
        return std::string();
    }
    std::string text = "imageeng: batch: " + std::to_string(outcome.done) + " done, " +
                       std::to_string(outcome.failed.size()) + " failed, " + std::to_string(outcome.skipped) +
                       " skipped";
    if (outcome.interrupted) {
        text += "; interrupted: " + std::to_string(outcome.stopped) + " stopped, " +
                std::to_string(outcome.notStarted) + " not started";
    }
    char time[32];
    // Ends the line of counts, so 12.34 seconds add ", 12.3 s" and the lines below start fresh.
    std::snprintf(time, sizeof time, ", %.1f s\n", seconds);
    text += time;
    for (const BatchFailure& failure : outcome.failed) {
        text += "imageeng:   failed " + failure.input + ": " + failure.reason + "\n";
    }
    if (!outcome.fatal.empty()) {
        text += "imageeng: batch stopped: " + outcome.fatal + "\n";
    }
    return text;
}

void PrintBatchSummary(const BatchOutcome& outcome, double seconds, bool quiet)
{
    const std::string text = BatchSummaryText(outcome, seconds, quiet);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
