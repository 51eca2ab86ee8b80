#include "Interrupts.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "Win32Platform.h"

namespace interrupts {

namespace {
HANDLE g_event = nullptr;
std::atomic<bool> g_interrupted{false};
std::thread g_watcher;

// SIGUSR2 only wakes the watcher for shutdown.
sigset_t WatchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR2);
    return set;
}

void Watch()
{
    const sigset_t set = WatchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0 || signal == SIGUSR2) {
            return;
        }
        if (g_interrupted.exchange(true)) {
            _exit(130);
        }
        SetEvent(g_event);
    }
}
}  // namespace

bool Start()
{
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const std::string name = "Local\\IMAGEENG_CANCELED_EVENT_" + std::to_string(_getpid());
    g_event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    if (!g_event) {
        return false;
    }
    g_watcher = std::thread(Watch);
    return true;
}

void Stop()
{
    if (g_watcher.joinable()) {
        pthread_kill(g_watcher.native_handle(), SIGUSR2);
        g_watcher.join();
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
