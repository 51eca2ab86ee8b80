#include "Interrupts.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "Win32Platform.h"

namespace interrupts {

namespace {

HANDLE g_event = nullptr;
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read and written from the signal handler");
int g_pipe[2] = {-1, -1};
std::thread g_watcher;

constexpr char kInterrupt = 'i';
constexpr char kShutdown = 'q';

// Only async-signal-safe work here: the first Ctrl-C wakes the watcher
// through the pipe, the second ends the process. Being a handler rather than
// a blocked signal, it is reset in programs that a script starts, so they
// still stop on Ctrl-C themselves.
void OnInterrupt(int)
{
    if (g_interrupted.exchange(true)) {
        _exit(130);
    }
    const int saved = errno;
    const ssize_t written = write(g_pipe[1], &kInterrupt, 1);
    (void)written;
    errno = saved;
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

}  // namespace

bool Start()
{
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
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    return true;
}

void Stop()
{
    signal(SIGINT, SIG_DFL);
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

bool Interrupted() { return g_interrupted.load(); }

}  // namespace interrupts
