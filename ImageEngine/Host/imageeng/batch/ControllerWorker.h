// One worker as the controller sees it: its process and channel, the job
// it holds, the pace of that job's bands, and how it is cancelled.
#pragma once

#include <chrono>
#include <string>

#include "WorkerChannel.h"
#include "WorkerProcess.h"

constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);

struct ControllerWorker {
    using Clock = std::chrono::steady_clock;

    WorkerProcess process;
    channel::Reader reader;
    bool ready = false;
    bool cancelled = false;
    bool killed = false;
    std::size_t job = kNoJob;     // position in the plan
    std::string status;           // its last progress string
    std::string output;           // what the job printed
    Clock::time_point lastBand;   // the job's start or its last progress string
    Clock::duration longestBand;  // the longest time between two of those

    void StartJob(std::size_t position);
    void Progressed(const std::string& text);
    // SIGINT, and SIGCONT with it: a stopped worker would not see the cancel.
    void Cancel();
    // A cancelled worker stops at its next band: one that has not ended a
    // grace of a few seconds after its band in work should have (as long as
    // its longest band so far), counted from `cancelled`, is killed with
    // what it started (its process group: programs it waits for too).
    void KillIfOverdue(Clock::time_point cancelled, Clock::time_point now);
};

// What a worker killed outright while writing `output` (empty: none) left
// behind: the output's temporary file and its event object.
void RemoveWhatAKilledWorkerLeft(const std::string& output);
