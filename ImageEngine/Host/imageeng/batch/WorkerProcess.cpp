#include "WorkerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../Interrupts.h"
#include "BatchSettings.h"
#include "WorkerChannel.h"

extern char** environ;

void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

namespace {

// Above the fds that the spawn moves pipes to, so that no move overwrites another.
constexpr int kFirstPipeFd = 10;

// The fd moved above the ones the spawn moves pipes to; -1 (with errno)
// when no descriptor is left. The original is closed either way.
int MoveHigh(int fd)
{
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstPipeFd);
    const int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}

std::string Failure(const char* what, int errnum) { return std::string(what) + ": " + std::strerror(errnum); }

// What the child gets: its two pipe ends at their fixed numbers, /dev/null
// as input and as output (what a worker prints goes to the controller
// through the pipe; its standard output is only the plug-ins' own lines,
// said once already). 0, or the error of the step that failed.
int ArrangeChildFiles(posix_spawn_file_actions_t& actions, int commands, int messages)
{
    int failed = posix_spawn_file_actions_adddup2(&actions, commands, channel::kWorkerCommandsFd);
    if (failed == 0) {
        failed = posix_spawn_file_actions_adddup2(&actions, messages, channel::kWorkerMessagesFd);
    }
    if (failed == 0) {
        failed = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (failed == 0) {
        failed = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    return failed;
}

int ArrangeChildSignals(posix_spawnattr_t& attributes)
{
    const sigset_t defaults = interrupts::WorkerSpawnDefaults();
    sigset_t none;
    sigemptyset(&none);
    int failed = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (failed == 0) {
        failed = posix_spawnattr_setsigmask(&attributes, &none);
    }
    if (failed == 0) {
        failed = posix_spawnattr_setpgroup(&attributes, 0);
    }
    if (failed == 0) {
        failed = posix_spawnattr_setflags(&attributes,
                                          POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    return failed;
}

// The four pipe ends, all above kFirstPipeFd, or none with `error`.
bool MakePipes(int commands[2], int messages[2], std::string& error)
{
    if (pipe2(commands, O_CLOEXEC) != 0) {
        error = Failure("cannot create a pipe", errno);
        return false;
    }
    if (pipe2(messages, O_CLOEXEC) != 0) {
        error = Failure("cannot create a pipe", errno);
        close(commands[0]);
        close(commands[1]);
        return false;
    }
    bool moved = true;
    for (int* fd : {&commands[0], &commands[1], &messages[0], &messages[1]}) {
        *fd = MoveHigh(*fd);
        if (*fd < 0 && moved) {
            error = Failure("cannot create a pipe", errno);
            moved = false;
        }
    }
    if (!moved) {
        for (int* fd : {&commands[0], &commands[1], &messages[0], &messages[1]}) {
            CloseFd(*fd);
        }
    }
    return moved;
}

}  // namespace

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
bool StartWorkerProcess(const std::string& program, const std::vector<std::string>& hostArguments,
                        WorkerProcess& process, std::string& error)
{
    int commands[2];
    int messages[2];
    if (!MakePipes(commands, messages, error)) {
        return false;
    }
    // The controller's own options, -q included, so that a script in a
    // worker asks IsQuiet() as in the controller; a worker shows no
    // registration lines (the controller has), and its progress goes
    // through the channel.
    std::vector<std::string> arguments = {program, kWorkerOption};
    arguments.insert(arguments.end(), hostArguments.begin(), hostArguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int failed = posix_spawn_file_actions_init(&actions);
    if (failed == 0) {
        failed = posix_spawnattr_init(&attributes);
        if (failed == 0) {
            failed = ArrangeChildFiles(actions, commands[0], messages[1]);
            if (failed == 0) {
                failed = ArrangeChildSignals(attributes);
            }
            if (failed == 0) {
                failed = posix_spawn(&process.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
            }
            posix_spawnattr_destroy(&attributes);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    close(commands[0]);
    close(messages[1]);
    if (failed != 0) {
        close(commands[1]);
        close(messages[0]);
        process.pid = -1;
        error = Failure("cannot start a worker", failed);
        return false;
    }
    process.commands = commands[1];
    process.messages = messages[0];
    fcntl(process.messages, F_SETFL, fcntl(process.messages, F_GETFL) | O_NONBLOCK);
    return true;
}

DescriptorRoom WorkersTheDescriptorsAllow()
{
    constexpr long long kKeptByTheController = 4;
    constexpr long long kWhileStarting = 5;  // two pipes, and one of their ends being moved
    constexpr long long kPerWorker = 2;
    constexpr unsigned kAny = std::numeric_limits<unsigned>::max();
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<long long>::max() / 2)) {
        return {kAny, 0};
    }
    long long open = 3;
    if (DIR* folder = opendir("/proc/self/fd")) {
        open = -1;  // the folder's own
        while (const dirent* entry = readdir(folder)) {
            open += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(folder);
    }
    // The last worker to start needs kWhileStarting, the ones before it kPerWorker each.
    const long long spare = static_cast<long long>(limit.rlim_cur) - open - kKeptByTheController - kWhileStarting;
    const long long workers = spare >= 0 ? spare / kPerWorker + 1 : 0;
    return {static_cast<unsigned>(std::min<long long>(workers, kAny)), static_cast<unsigned long>(limit.rlim_cur)};
}

std::string HowItEnded(int status)
{
    if (WIFSIGNALED(status)) {
        return std::string("its worker was killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "its worker ended with status " + std::to_string(WEXITSTATUS(status));
}
