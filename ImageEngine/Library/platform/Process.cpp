// Sleep and _getpid.
#include <cerrno>
#include <ctime>

#include <unistd.h>

#include "Win32Platform.h"

void Sleep(DWORD milliseconds)
{
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // After a signal, nanosleep has stored the unslept time in remaining, so the retry does not
    // start over.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

int _getpid() { return static_cast<int>(getpid()); }
