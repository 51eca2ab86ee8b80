#include "BatchController.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../Interrupts.h"
#include "BatchProgress.h"
#include "WorkerChannel.h"

extern char** environ;

namespace {

// Where a worker finds its pipes.
constexpr int kWorkerCommands = 3;
constexpr int kWorkerMessages = 4;
// Above the fds that the spawn moves pipes to, so that no move overwrites another.
constexpr int kFirstPipeFd = 10;

constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);
// What a worker reports for a file it stopped on Ctrl-C.
const std::string kInterrupted = "interrupted";

struct Worker {
    pid_t pid = -1;
    int commands = -1;  // the controller's write end
    int messages = -1;  // the controller's read end
    channel::Reader reader;
    bool ready = false;
    bool cancelled = false;
    std::size_t job = kNoJob;  // position in the plan
    std::string status;
    std::string output;
};

int MoveHigh(int fd)
{
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstPipeFd);
    close(fd);
    return moved;
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

std::string ProgramPath()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "imageeng";
    }
    return std::string(path, static_cast<std::size_t>(length));
}

// fork/exec through posix_spawn: the child runs nothing of this process's
// state (its watcher and logger threads) before exec. Each worker gets a
// process group of its own, so that a Ctrl-C at the terminal reaches only
// the controller, which passes one cancellation on to each worker.
bool StartWorker(Worker& worker, const std::string& program, const std::vector<std::string>& hostArguments,
                 std::string& error)
{
    int commands[2];
    int messages[2];
    if (pipe2(commands, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(messages, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        close(commands[0]);
        close(commands[1]);
        return false;
    }
    for (int* fd : {&commands[0], &commands[1], &messages[0], &messages[1]}) {
        *fd = MoveHigh(*fd);
    }
    // Quiet: the controller has said the plug-ins' registration lines once,
    // and a worker's progress goes through the channel.
    std::vector<std::string> arguments = {program, kWorkerOption, "-q"};
    arguments.insert(arguments.end(), hostArguments.begin(), hostArguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commands[0], kWorkerCommands);
    posix_spawn_file_actions_adddup2(&actions, messages[1], kWorkerMessages);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // What a worker prints goes to the controller through the pipe; its
    // standard output is only the plug-ins' own lines, said once already.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    const int failed = posix_spawn(&worker.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(commands[0]);
    close(messages[1]);
    if (failed != 0) {
        close(commands[1]);
        close(messages[0]);
        error = std::string("cannot start a worker: ") + std::strerror(failed);
        return false;
    }
    worker.commands = commands[1];
    worker.messages = messages[0];
    fcntl(worker.messages, F_SETFL, fcntl(worker.messages, F_GETFL) | O_NONBLOCK);
    return true;
}

std::string HowItEnded(int status)
{
    if (WIFSIGNALED(status)) {
        return std::string("its worker was killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "its worker ended with status " + std::to_string(WEXITSTATUS(status));
}

// Job outputs reach stdout in the order of the inputs, whatever order the
// workers finish in, so that a report does not depend on -j.
class OrderedOutput {
public:
    void Complete(std::size_t position, std::string text)
    {
        m_waiting.emplace(position, std::move(text));
        while (!m_waiting.empty() && m_waiting.begin()->first == m_next) {
            Write(m_waiting.begin()->second);
            m_waiting.erase(m_waiting.begin());
            ++m_next;
        }
    }
    // After an interruption, what finished is still shown, in order.
    void Flush()
    {
        for (const auto& entry : m_waiting) {
            Write(entry.second);
        }
        m_waiting.clear();
    }

private:
    static void Write(const std::string& text)
    {
        if (!text.empty()) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
    }
    std::size_t m_next = 0;
    std::map<std::size_t, std::string> m_waiting;
};

// Each job's input size in bytes (0 when it cannot be read): the measure of
// its work for the order and the time estimate.
std::vector<double> InputSizes(const BatchPlan& plan)
{
    std::vector<double> sizes;
    for (const BatchJob& job : plan.jobs) {
        struct stat info {};
        sizes.push_back(stat(job.input.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0.0);
    }
    return sizes;
}

// The order in which files are handed out: largest first, so that the big
// files do not come last and leave all but one worker idle at the end.
// Outputs still appear in input order.
std::vector<std::size_t> LargestFirst(const std::vector<double>& sizes)
{
    std::vector<std::size_t> order(sizes.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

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
        // A worker's channel closing under us must not end the controller.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous {};
        sigaction(SIGPIPE, &ignore, &previous);

        for (unsigned i = 0; i < workerCount; ++i) {
            Spawn();
        }
        while (Alive() > 0) {
            if (!m_outcome.interrupted && interrupts::Interrupted()) {
                CancelAll();
            }
            Dispatch();
            Wait();
            m_progress.Show(InWork());
        }
        m_progress.Clear();
        m_ordered.Flush();
        m_outcome.notStarted = m_plan.jobs.size() - m_next;
        if (m_outcome.done == 0 && m_outcome.failed.empty() && m_next == 0 && !m_plan.jobs.empty() &&
            !m_outcome.interrupted && m_outcome.fatal.empty()) {
            m_outcome.fatal = "no worker could start";
        }
        sigaction(SIGPIPE, &previous, nullptr);
        return m_outcome;
    }

private:
    std::size_t Alive() const
    {
        std::size_t alive = 0;
        for (const auto& worker : m_workers) {
            alive += worker->pid > 0 ? 1 : 0;
        }
        return alive;
    }

    void Spawn()
    {
        auto worker = std::make_unique<Worker>();
        std::string error;
        if (!StartWorker(*worker, m_program, m_hostArguments, error)) {
            if (m_outcome.fatal.empty()) {
                m_outcome.fatal = error;
            }
            return;
        }
        m_workers.push_back(std::move(worker));
    }

    void CancelAll()
    {
        m_outcome.interrupted = true;
        for (const auto& worker : m_workers) {
            if (worker->pid > 0 && !worker->cancelled) {
                kill(worker->pid, SIGINT);
                worker->cancelled = true;
            }
            CloseFd(worker->commands);
        }
    }

    void Dispatch()
    {
        for (const auto& worker : m_workers) {
            if (worker->pid <= 0 || !worker->ready || worker->job != kNoJob || worker->commands < 0) {
                continue;
            }
            if (m_outcome.interrupted || m_next >= m_plan.jobs.size()) {
                CloseFd(worker->commands);  // nothing more: the worker ends
                continue;
            }
            const std::size_t position = m_order[m_next];
            const BatchJob& job = m_plan.jobs[position];
            if (!channel::Send(worker->commands, channel::kJob,
                               channel::EncodeJob(static_cast<std::uint32_t>(position), job.input, job.output))) {
                CloseFd(worker->commands);  // it is ending; its end is handled when its pipe closes
                continue;
            }
            worker->job = position;
            ++m_next;
            worker->status.clear();
            worker->output.clear();
        }
    }

    void Wait()
    {
        std::vector<pollfd> fds;
        std::vector<Worker*> owners;
        for (const auto& worker : m_workers) {
            if (worker->pid > 0) {
                fds.push_back(pollfd{worker->messages, POLLIN, 0});
                owners.push_back(worker.get());
            }
        }
        const int ready = poll(fds.data(), fds.size(), 100);
        if (ready <= 0) {
            return;  // time for the display, or a signal: the loop looks at the interruption
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            Worker& worker = *owners[i];
            const bool open = worker.reader.Fill(worker.messages);
            channel::Message message;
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
            break;
        case channel::kProgress:
            worker.status = message.payload;
            break;
        case channel::kOutput:
            worker.output += message.payload;
            break;
        case channel::kDone:
        case channel::kFailed:
            if (worker.job != kNoJob) {
                Finish(worker, message.kind == channel::kDone ? std::string() : message.payload);
            }
            break;
        default:
            break;
        }
    }

    void Finish(Worker& worker, const std::string& failure)
    {
        const BatchJob& job = m_plan.jobs[worker.job];
        if (m_outcome.interrupted && failure == kInterrupted) {
            ++m_outcome.stopped;  // not a fault of the file: it was cancelled
        } else {
            m_progress.Finished(job.input, worker.job, failure);
            if (failure.empty()) {
                ++m_outcome.done;
            } else {
                m_outcome.failed.push_back({job.input, failure});
            }
        }
        m_ordered.Complete(worker.job, std::move(worker.output));
        worker.output.clear();
        worker.status.clear();
        worker.job = kNoJob;
    }

    void Ended(Worker& worker)
    {
        CloseFd(worker.messages);
        CloseFd(worker.commands);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        worker.pid = -1;
        const bool wasReady = worker.ready;
        if (worker.job != kNoJob) {
            Finish(worker, m_outcome.interrupted ? kInterrupted : HowItEnded(status));
        }
        // A worker that served and then died (a crash on one file) is replaced;
        // one that died before it could serve would only die again.
        if (wasReady && !m_outcome.interrupted && m_next < m_plan.jobs.size()) {
            Spawn();
        } else if (!wasReady && m_outcome.fatal.empty() && !m_outcome.interrupted) {
            m_outcome.fatal = "a worker ended before it could take a file (" + HowItEnded(status) + ")";
        }
    }

    std::vector<FileInWork> InWork() const
    {
        std::vector<FileInWork> files;
        for (const auto& worker : m_workers) {
            if (worker->pid > 0 && worker->job != kNoJob) {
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
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(workers, plan.jobs.size()));
    return controller.Run(count);
}

void PrintBatchSummary(const BatchOutcome& outcome, double seconds, bool quiet)
{
    if (quiet && outcome.failed.empty() && outcome.fatal.empty()) {
        return;
    }
    std::string line = std::to_string(outcome.done) + " done, " + std::to_string(outcome.failed.size()) + " failed, " +
                       std::to_string(outcome.skipped) + " skipped";
    if (outcome.interrupted) {
        line += "; interrupted: " + std::to_string(outcome.stopped) + " stopped, " +
                std::to_string(outcome.notStarted) + " not started";
    }
    char time[32];
    std::snprintf(time, sizeof time, ", %.1f s", seconds);
    std::fprintf(stderr, "imageeng: batch: %s%s\n", line.c_str(), time);
    for (const BatchFailure& failure : outcome.failed) {
        std::fprintf(stderr, "imageeng:   failed %s: %s\n", failure.input.c_str(), failure.reason.c_str());
    }
    if (!outcome.fatal.empty()) {
        std::fprintf(stderr, "imageeng: batch stopped: %s\n", outcome.fatal.c_str());
    }
    std::fflush(stderr);
}
