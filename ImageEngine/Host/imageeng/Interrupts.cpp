#include "Interrupts.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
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

bool Start()
{
    // What hosts killed outright left behind.
    SweepOrphanedEvents();
    const std::string name = "Local\\IMAGEENG_CANCELED_EVENT_" + std::to_string(_getpid());
    g_event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    if (!g_event) {
        return false;
    }
    if (pipe2(g_pipe, O_CLOEXEC) != 0) {
        CloseHandle(g_event);
        g_event = nullptr;
        return false;
    }
    g_watcher = std::thread(Watch);
    static const bool atExitRegistered = std::atexit(StopAtExit) == 0;
    (void)atExitRegistered;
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
    struct sigaction fatal {};
    fatal.sa_handler = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_RESETHAND;
    for (const int signal : kFatalSignals) {
        struct sigaction previous {};
        // An ignored signal (SIGPIPE under some shells) stays ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
            sigaction(signal, &fatal, nullptr);
        }
    }
    return true;
}

void Stop()
{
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

void RequestCancel()
{
    if (g_event) {
        SetEvent(g_event);
    }
}

bool Interrupted() { return g_signal.load() != 0; }

int InterruptSignal() { return g_signal.load(); }

}  // namespace interrupts
