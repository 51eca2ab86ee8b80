#include "PluginRegistration.h"

#include <cstdio>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace plugins {

namespace {

// Both the C and the C++ stream may hold bytes for whichever file fd 1 is now.
void FlushStandardOutput()
{
    std::cout.flush();
    std::fflush(stdout);
}

// Points fd 1 elsewhere for its lifetime. When fd 1 cannot be saved the
// output is left where it is rather than risk losing the script's stdout.
class DivertedStdout {
public:
    explicit DivertedStdout(bool quiet)
    {
        FlushStandardOutput();
        m_saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (m_saved < 0) {
            return;
        }
        const int target = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : STDERR_FILENO;
        if (target >= 0) {
            ::dup2(target, STDOUT_FILENO);
        }
        if (quiet && target >= 0) {
            ::close(target);
        }
    }
    ~DivertedStdout()
    {
        if (m_saved < 0) {
            return;
        }
        FlushStandardOutput();
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
    DivertedStdout(const DivertedStdout&) = delete;
    DivertedStdout& operator=(const DivertedStdout&) = delete;

private:
    int m_saved = -1;
};

}  // namespace

int Register(lua_State* L, EntryPoint entry, bool shown)
{
    DivertedStdout diverted(!shown);
    lua_pushcfunction(L, entry);
    return lua_pcall(L, 0, 0, 0);
}

}  // namespace plugins
