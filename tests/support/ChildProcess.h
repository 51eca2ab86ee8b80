// Signals a named event from another process, as a second program would.
#pragma once

#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "Win32Platform.h"

// Forks a child that opens the event by name and sets it; true when the
// child did so and exited cleanly.
inline bool SignalEventFromChildProcess(const std::string& name)
{
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        HANDLE opened = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
        const bool ok = opened && SetEvent(opened) && CloseHandle(opened);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
