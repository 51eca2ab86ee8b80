#include "StdoutErrors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stdout_errors {

namespace {

bool g_reported = false;

// A pipe whose reading end is closed reports POLLERR on the writing end.
bool ReaderGone()
{
    struct stat info {};
    if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        return false;
    }
    pollfd out{STDOUT_FILENO, 0, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

}  // namespace

void Report(int errnum)
{
    if (g_reported || errnum == EPIPE || (errnum == 0 && ReaderGone())) {
        return;
    }
    g_reported = true;
    std::fprintf(stderr, "imageeng: cannot write to standard output%s%s\n", errnum ? ": " : "",
                 errnum ? std::strerror(errnum) : "");
    std::fflush(stderr);
}

bool Reported() { return g_reported; }

bool CheckAtExit()
{
    // Lua's print flushes each line, so an earlier failure shows only as the
    // stream's error flag; its errno is gone by now.
    errno = 0;
    if (std::fflush(stdout) != 0) {
        Report(errno);
    } else if (std::ferror(stdout)) {
        Report(0);
    }
    return !g_reported;
}

}  // namespace stdout_errors
