#include "Interrupts.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "EventHousekeeping.h"
#include "Win32Platform.h"

namespace interrupts {

namespace {

HANDLE g_event = nullptr;
// The first terminating signal, 0 before any.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written from the signal handler");
int g_pipe[2] = {-1, -1};
std::thread g_watcher;
Role g_role = Role::kSingleRun;
struct sigaction g_pipeBeforeControlling {};
std::atomic<bool> g_controllerGone{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

constexpr char kInterrupt = 'i';
constexpr char kShutdown = 'q';
constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Signals whose default action ends the process and which nothing here
// cancels on: they still end it, after the event's name is removed. Signals
// of faults (SIGSEGV and the like) stay with the sanitizers and the default.
constexpr int kFatalSignals[] = {SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// Only async-signal-safe work here: the first signal wakes the watcher
// through the pipe, the second removes the event's name and ends the process.
// Being a handler rather than a blocked signal, it is reset in programs that
// a script starts, so they still stop on Ctrl-C themselves.
void OnTerminatingSignal(int signal)
{
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, signal)) {
        RemoveOwnedEventNames();
        _exit(128 + signal);
    }
    const int saved = errno;
    const ssize_t written = write(g_pipe[1], &kInterrupt, 1);
    (void)written;
    errno = saved;
}

// Installed with SA_RESETHAND: the raised signal stays blocked until the
// handler returns and then takes its default action.
void OnFatalSignal(int signal)
{
    RemoveOwnedEventNames();
    raise(signal);
}

// The kernel may deliver the parent-death signal once for each thread of the
// controller as they end: only the first one counts, as one Ctrl-C. The
// file in work is then cancelled at its next band, or, after a first
// Ctrl-C, the worker ends at once.
void OnControllerGone(int)
{
    if (!g_controllerGone.exchange(true)) {
        kill(getpid(), SIGINT);
    }
}

void SetHandler(int signal, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

void SetTerminatingAndFatalSignals()
{
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kTerminatingSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    action.sa_flags = SA_RESTART;
    for (const int signal : kTerminatingSignals) {
        sigaction(signal, &action, nullptr);
    }
    for (const int signal : kFatalSignals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
            SetHandler(signal, OnFatalSignal, SA_RESETHAND);
        }
    }
}

// A controller already gone before the parent-death signal is set shows
// as the end of the job pipe.
void SetWorkerSignals()
{
    signal(SIGPIPE, SIG_IGN);
    SetHandler(SIGUSR2, OnControllerGone, SA_RESTART);
    prctl(PR_SET_PDEATHSIG, SIGUSR2);
}

void Watch()
{
    for (;;) {
        char message = 0;
        const ssize_t got = read(g_pipe[0], &message, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || message == kShutdown) {
            return;
        }
        SetEvent(g_event);
    }
}

// exit() from anywhere (a script's os.exit) ends the same way as main does.
void StopAtExit() { Stop(); }

}  // namespace

bool Start(Role role, const char*& failure)
{
    // What hosts killed outright left behind.
    SweepOrphanedEvents();
    const std::string name = "Local\\IMAGEENG_CANCELED_EVENT_" + std::to_string(_getpid());
    g_event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    if (!g_event) {
        failure = "cannot create the cancellation event";
        return false;
    }
    if (pipe2(g_pipe, O_CLOEXEC) != 0) {
        failure = "cannot create the cancellation event";
        Stop();
        return false;
    }
    // Under a process limit (ulimit -u) there may be no thread to have.
    try {
        g_watcher = std::thread(Watch);
    } catch (const std::system_error&) {
        failure = "cannot start a thread";
        Stop();
        return false;
    }
    static const bool atExitRegistered = std::atexit(StopAtExit) == 0;
    (void)atExitRegistered;
    g_role = role;
    if (role == Role::kWorker) {
        SetWorkerSignals();
    }
    SetTerminatingAndFatalSignals();
    return true;
}

void Stop()
{
    if (g_role == Role::kWorker) {
        prctl(PR_SET_PDEATHSIG, 0);
        signal(SIGUSR2, SIG_DFL);
    }
    for (const int signal : kTerminatingSignals) {
        std::signal(signal, SIG_DFL);
    }
    for (const int signal : kFatalSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == OnFatalSignal) {
            std::signal(signal, SIG_DFL);
        }
    }
    if (g_watcher.joinable()) {
        const ssize_t written = write(g_pipe[1], &kShutdown, 1);
        (void)written;
        g_watcher.join();
    }
    for (int& fd : g_pipe) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    if (g_event) {
        CloseHandle(g_event);
        g_event = nullptr;
    }
}

void BeginControlling()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &g_pipeBeforeControlling);
}

void EndControlling() { sigaction(SIGPIPE, &g_pipeBeforeControlling, nullptr); }

sigset_t WorkerSpawnDefaults()
{
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE}) {
        sigaddset(&defaults, signal);
    }
    return defaults;
}

void RequestCancel()
{
    if (g_event) {
        SetEvent(g_event);
    }
}

bool Interrupted() { return g_signal.load() != 0; }

int InterruptSignal() { return g_signal.load(); }

}  // namespace interrupts
