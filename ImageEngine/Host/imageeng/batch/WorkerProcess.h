// A batch worker as a process: started from this program's own file with
// its two pipes in place, and how it ended, in words.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

struct WorkerProcess {
    pid_t pid = -1;
    int commands = -1;  // the controller's write end
    int messages = -1;  // the controller's read end, non-blocking
};

// The running program's file, for starting workers of the same build.
std::string ProgramPath();

// Starts `program` as a worker with `hostArguments` after the worker option.
// False with a message when any step fails; nothing is left open then.
bool StartWorkerProcess(const std::string& program, const std::vector<std::string>& hostArguments,
                        WorkerProcess& process, std::string& error);

void CloseFd(int& fd);

// How many workers the limit of open files leaves room for: each holds two
// descriptors in the controller, starting one takes five for a moment,
// and the controller keeps a few for itself (the files it stats, a script's
// own). `limit` is that limit.
struct DescriptorRoom {
    unsigned workers;
    unsigned long limit;
};
DescriptorRoom WorkersTheDescriptorsAllow();

// "its worker was killed by signal 9 (Killed)" or "... ended with status 3".
std::string HowItEnded(int status);
