/*
 * Follows the pace of a worker's job and ends the worker in two steps, first by signal, then by
 * force. StartJob and Progressed keep the band times from which KillIfOverdue works out its
 * deadline.
 */
#include "ControllerWorker.h"

#include <algorithm>
#include <csignal>

#include <unistd.h>

#include "AtomicFileWriter.h"
#include "EventHousekeeping.h"

namespace {

constexpr auto kCancelGrace = std::chrono::seconds(3);

}  // namespace

void ControllerWorker::StartJob(std::size_t position)
{
    job = position;
    status.clear();
    output.clear();
    lastBand = Clock::now();
    longestBand = Clock::duration::zero();
}

void ControllerWorker::Progressed(const std::string& text)
{
    const Clock::time_point now = Clock::now();
    longestBand = std::max(longestBand, now - lastBand);
    lastBand = now;
    status = text;
}

void ControllerWorker::Cancel()
{
    if (process.pid > 0 && !cancelled) {
        kill(process.pid, SIGINT);
        kill(process.pid, SIGCONT);
        cancelled = true;
    }
    // Closed on every call: a worker waiting for its next job ends when this pipe does.
    CloseFd(process.commands);
}

void ControllerWorker::KillIfOverdue(Clock::time_point cancelledAt, Clock::time_point now)
{
    if (process.pid <= 0 || killed) {
        return;
    }
    // Progress after the cancel moves the deadline: with a last band 2 seconds after it and a
    // longest band of 10, the kill comes after 2 + 10 + 3 seconds.
    const Clock::time_point since = job != kNoJob ? std::max(cancelledAt, lastBand) : cancelledAt;
    if (now > since + longestBand + kCancelGrace) {
        kill(-process.pid, SIGKILL);
        killed = true;
    }
}

void RemoveWhatAKilledWorkerLeft(const std::string& output)
{
    if (!output.empty()) {
        for (const std::string& file : LeftTemporaryFiles(output)) {
            unlink(file.c_str());
        }
    }
    SweepOrphanedEvents();
}
