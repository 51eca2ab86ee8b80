/*
 * Drives a pool of worker processes from one poll loop until none is left alive. Each pass of Run
 * looks for an interruption, gives jobs to idle workers, waits up to 100 ms for messages and
 * updates the progress. Messages go to Handle, which closes a job through Finish; the end of a
 * worker's pipe leads to Ended, which reaps the process, settles its open job and may start
 * another. The shared state is m_next, the place in the queue, and each worker's job, kNoJob when
 * idle. A job whose worker dies is not sent again.
 */
#include "BatchController.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../Interrupts.h"
#include "BatchProgress.h"
#include "ControllerWorker.h"
#include "OrderedOutput.h"

namespace {

using Clock = ControllerWorker::Clock;
using Worker = ControllerWorker;

// Each job's input size in bytes (0 when it cannot be read): the measure of
// its work for the order and the time estimate.
std::vector<double> InputSizes(const BatchPlan& plan)
{
    // A failed stat still adds an entry, 0.0, so that sizes[i] keeps belonging to plan.jobs[i].
    std::vector<double> sizes;
    for (const BatchJob& job : plan.jobs) {
        struct stat info {};
        sizes.push_back(stat(job.input.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0.0);
    }
    return sizes;
}

// Holds references to the plan and the host arguments, so both must outlive it. m_sizes is
// declared before m_progress because the constructor builds the second from the first, and members
// are initialised in declaration order.
class Controller {
public:
    Controller(const BatchPlan& plan, const std::vector<std::string>& hostArguments, bool quiet)
        : m_plan(plan),
          m_hostArguments(hostArguments),
          m_program(ProgramPath()),
          m_sizes(InputSizes(plan)),
          m_progress(m_sizes, quiet)
    {
    }

    BatchOutcome Run(unsigned workerCount)
    {
        m_order = LargestFirst(m_sizes);
        m_outcome.skipped = m_plan.skipped.size();
        interrupts::BeginControlling();

        m_asked = workerCount;
        const DescriptorRoom room = WorkersTheDescriptorsAllow();
        if (workerCount > room.workers) {
            const std::string reason =
                "the limit of open files (" + std::to_string(room.limit) + ") allows " + std::to_string(room.workers);
            if (room.workers == 0) {
                m_outcome.fatal = "no worker could start: " + reason;
            } else {
                SayFewerWorkers(reason);
            }
            workerCount = room.workers;
        }
        for (unsigned i = 0; i < workerCount; ++i) {
            if (!Spawn()) {
                break;  // the next ones would fail alike
            }
        }
        // The interruption is looked at before Dispatch, so no job goes out once it is seen.
        // CancelAll runs once, since it sets the flag tested here; KillOverdue then runs on each
        // pass.
        while (Alive() > 0) {
            if (!m_outcome.interrupted && interrupts::Interrupted()) {
                CancelAll();
            }
            if (m_outcome.interrupted) {
                KillOverdue();
            }
            Dispatch();
            Wait();
            m_progress.Show(InWork());
        }
        m_progress.Clear();
        m_ordered.Flush();
        // Each job sent has moved m_next on, so the rest never reached a worker: 10 jobs with
        // m_next at 6 leave 4 not started.
        m_outcome.notStarted = m_plan.jobs.size() - m_next;
        if (m_outcome.done == 0 && m_outcome.failed.empty() && m_next == 0 && !m_plan.jobs.empty() &&
            !m_outcome.interrupted && m_outcome.fatal.empty()) {
            m_outcome.fatal = "no worker could start";
        }
        interrupts::EndControlling();
        return m_outcome;
    }

private:
    // A worker counts as alive until Ended has reaped it and set its pid to -1, even if the
    // process has already exited.
    std::size_t Alive() const
    {
        std::size_t alive = 0;
        for (const auto& worker : m_workers) {
            alive += worker->process.pid > 0 ? 1 : 0;
        }
        return alive;
    }

    // Appends to m_workers, so it must not be called from a loop over that vector. Ended may call
    // it because Wait walks its own list of owners.
    bool Spawn()
    {
        auto worker = std::make_unique<Worker>();
        std::string error;
        if (!StartWorkerProcess(m_program, m_hostArguments, worker->process, error)) {
            Shortfall(error);
            return false;
        }
        m_workers.push_back(std::move(worker));
        return true;
    }

    // Fewer workers than asked (descriptors or processes ran short): said
    // once, and the batch goes on with those it has; with none left and
    // files to do, it cannot run.
    void Shortfall(const std::string& reason)
    {
        if (Alive() == 0) {
            if (m_next < m_plan.jobs.size() && !m_outcome.interrupted && m_outcome.fatal.empty()) {
                m_outcome.fatal = "no worker could start: " + reason;
            }
            return;
        }
        SayFewerWorkers(reason);
    }

    void SayFewerWorkers(const std::string& reason)
    {
        if (!m_shortfallSaid) {
            m_shortfallSaid = true;
            m_progress.Note("imageeng: batch: fewer workers than the " + std::to_string(m_asked) + " asked: " + reason);
        }
    }

    void CancelAll()
    {
        m_outcome.interrupted = true;
        m_cancelled = Clock::now();
        for (const auto& worker : m_workers) {
            worker->Cancel();
        }
    }

    void KillOverdue()
    {
        const Clock::time_point now = Clock::now();
        for (const auto& worker : m_workers) {
            worker->KillIfOverdue(m_cancelled, now);
        }
    }

    void Dispatch()
    {
        for (const auto& worker : m_workers) {
            if (worker->process.pid <= 0 || !worker->ready || worker->job != kNoJob || worker->process.commands < 0) {
                continue;
            }
            if (m_outcome.interrupted || m_next >= m_plan.jobs.size()) {
                CloseFd(worker->process.commands);  // nothing more: the worker ends
                continue;
            }
            // m_next counts through m_order, not the plan: with m_order {1, 2, 0} the first job
            // sent is plan.jobs[1]. That plan position then identifies the job in the message, in
            // worker->job and in m_ordered.
            const std::size_t position = m_order[m_next];
            const BatchJob& job = m_plan.jobs[position];
            if (!channel::Send(worker->process.commands, channel::kJob,
                               channel::EncodeJob(static_cast<std::uint32_t>(position), job.input, job.output))) {
                CloseFd(worker->process.commands);  // it is ending; its end is handled when its pipe closes
                continue;
            }
            // m_next moves only after a successful send, so a job whose send failed stays next in
            // the queue for another idle worker.
            worker->StartJob(position);
            ++m_next;
        }
    }

    void Wait()
    {
        std::vector<pollfd> fds;
        // These pointers stay valid when Spawn makes m_workers grow, because each Worker has its
        // own allocation and none is removed during the run.
        std::vector<Worker*> owners;
        for (const auto& worker : m_workers) {
            if (worker->process.pid > 0) {
                fds.push_back(pollfd{worker->process.messages, POLLIN, 0});
                owners.push_back(worker.get());
            }
        }
        const int ready = poll(fds.data(), fds.size(), 100);
        if (ready <= 0) {
            return;  // time for the display, or a signal: the loop looks at the interruption
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // poll also reports a hang-up or an error, though only POLLIN was asked for, so any
            // nonzero revents leads to a read and a closed pipe is noticed there.
            if (fds[i].revents == 0) {
                continue;
            }
            Worker& worker = *owners[i];
            const bool open = worker.reader.Fill(worker.process.messages);
            channel::Message message;
            // Messages already received are handled before the end of the pipe, so a worker that
            // sends kDone and exits at once has its job counted as done, not failed.
            while (worker.reader.Next(message)) {
                Handle(worker, message);
            }
            if (!open) {
                Ended(worker);
            }
        }
    }

    void Handle(Worker& worker, const channel::Message& message)
    {
        switch (message.kind) {
        case channel::kReady:
            worker.ready = true;
            m_startsFailedInARow = 0;
            break;
        case channel::kProgress:
            worker.Progressed(message.payload);
            break;
        case channel::kOutput:
            worker.output += message.payload;
            break;
        case channel::kDone:
            if (worker.job != kNoJob) {
                Finish(worker, End::kDone, std::string());
            }
            break;
        case channel::kFailed:
            if (worker.job != kNoJob) {
                Finish(worker, End::kFailed, message.payload);
            }
            break;
        case channel::kStopped:
            if (worker.job != kNoJob) {
                Finish(worker, End::kStopped, std::string());
            }
            break;
        default:
            break;
        }
    }

    enum class End { kDone, kFailed, kStopped };

    // Closes the worker's current job, which must not be kNoJob. An empty `failure` counts the job
    // as done, any text as failed. The job number is reset last because the steps before it use it
    // as an index.
    void Finish(Worker& worker, End end, std::string failure)
    {
        const BatchJob& job = m_plan.jobs[worker.job];
        if (end == End::kStopped && m_outcome.interrupted) {
            ++m_outcome.stopped;  // not a fault of the file: it was cancelled
        } else {
            if (end == End::kStopped) {
                failure = interrupts::kInterruptedMessage;  // the worker alone was signalled
            }
            m_progress.Finished(job.input, worker.job, failure);
            if (failure.empty()) {
                ++m_outcome.done;
            } else {
                m_outcome.failed.push_back({job.input, failure});
            }
        }
        // Done for failed and stopped jobs too, with whatever output had arrived. The clear gives
        // the moved-from string a known, empty state for the next job.
        m_ordered.Complete(worker.job, std::move(worker.output));
        worker.output.clear();
        worker.status.clear();
        worker.job = kNoJob;
    }

    void Ended(Worker& worker)
    {
        CloseFd(worker.process.messages);
        CloseFd(worker.process.commands);
        int status = 0;
        // A signal can break off waitpid before the worker is reaped; without the retry `status`
        // would stay 0 and read as a normal exit.
        while (waitpid(worker.process.pid, &status, 0) < 0 && errno == EINTR) {
        }
        worker.process.pid = -1;
        // Must come before Finish, which resets the job number that leads to the output path.
        if (WIFSIGNALED(status)) {
            RemoveWhatAKilledWorkerLeft(worker.job != kNoJob ? m_plan.jobs[worker.job].output : std::string());
        }
        const bool wasReady = worker.ready;
        if (worker.job != kNoJob) {
            Finish(worker, m_outcome.interrupted ? End::kStopped : End::kFailed, HowItEnded(status));
        }
        // A worker that served and then died (a crash on one file) is replaced;
        // one that died before it could serve would only die again.
        if (wasReady && !m_outcome.interrupted && m_next < m_plan.jobs.size()) {
            Spawn();
        } else if (!wasReady && !m_outcome.interrupted) {
            // Workers starting together may take all the processes the limit
            // allows between them and all fail; once they are gone, one alone may fit.
            const std::string reason = "a worker ended before it could take a file (" + HowItEnded(status) + ")";
            // Say four workers all end unready. The first three leave others alive and go to
            // Shortfall; the fourth finds none alive and starts one alone. If that one and its
            // successor fail too, the count stands at 2 and Shortfall sets the fatal reason. A
            // kReady message puts the count back to 0.
            if (Alive() == 0 && m_next < m_plan.jobs.size() && m_startsFailedInARow < kStartAgain) {
                ++m_startsFailedInARow;
                SayFewerWorkers(reason);
                Spawn();
            } else {
                Shortfall(reason);
            }
        }
    }

    std::vector<FileInWork> InWork() const
    {
        std::vector<FileInWork> files;
        for (const auto& worker : m_workers) {
            if (worker->process.pid > 0 && worker->job != kNoJob) {
                files.push_back({m_plan.jobs[worker->job].input, worker->job, worker->status});
            }
        }
        return files;
    }

    const BatchPlan& m_plan;
    const std::vector<std::string>& m_hostArguments;
    std::string m_program;
    std::vector<double> m_sizes;  // of each job's input
    BatchProgress m_progress;
    OrderedOutput m_ordered;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::size_t> m_order;  // positions in the plan, in the order they are handed out
    std::size_t m_next = 0;            // into m_order
    BatchOutcome m_outcome;
    unsigned m_asked = 0;  // workers
    bool m_shortfallSaid = false;
    static constexpr int kStartAgain = 2;  // times one worker is started again when all ended unready
    int m_startsFailedInARow = 0;
    Clock::time_point m_cancelled;
};

}  // namespace

BatchOutcome RunBatchController(const BatchPlan& plan, unsigned workers, const std::vector<std::string>& hostArguments,
                                bool quiet)
{
    Controller controller(plan, hostArguments, quiet);
    if (plan.jobs.empty()) {
        BatchOutcome outcome;
        outcome.skipped = plan.skipped.size();
        return outcome;
    }
    // More workers than jobs would have nothing to do, so 8 workers for 3 jobs become 3.
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(workers, plan.jobs.size()));
    return controller.Run(count);
}
