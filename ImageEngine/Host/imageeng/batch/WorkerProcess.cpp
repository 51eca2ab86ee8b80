#include "WorkerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../Interrupts.h"
#include "BatchSettings.h"
#include "WorkerChannel.h"

extern char** environ;

namespace {

// Above the fds that the spawn moves pipes to, so that no move overwrites another.
constexpr int kFirstPipeFd = 10;

int MoveHigh(int fd)
{
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstPipeFd);
    close(fd);
    return moved;
}

}  // namespace

void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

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
    if (pipe2(commands, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(messages, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        close(commands[0]);
        close(commands[1]);
        return false;
    }
    for (int* fd : {&commands[0], &commands[1], &messages[0], &messages[1]}) {
        *fd = MoveHigh(*fd);
    }
    // Quiet: the controller has said the plug-ins' registration lines once,
    // and a worker's progress goes through the channel.
    std::vector<std::string> arguments = {program, kWorkerOption, "-q"};
    arguments.insert(arguments.end(), hostArguments.begin(), hostArguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commands[0], channel::kWorkerCommandsFd);
    posix_spawn_file_actions_adddup2(&actions, messages[1], channel::kWorkerMessagesFd);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // What a worker prints goes to the controller through the pipe; its
    // standard output is only the plug-ins' own lines, said once already.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults = interrupts::WorkerSpawnDefaults();
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    const int failed = posix_spawn(&process.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(commands[0]);
    close(messages[1]);
    if (failed != 0) {
        close(commands[1]);
        close(messages[0]);
        process.pid = -1;
        error = std::string("cannot start a worker: ") + std::strerror(failed);
        return false;
    }
    process.commands = commands[1];
    process.messages = messages[0];
    fcntl(process.messages, F_SETFL, fcntl(process.messages, F_GETFL) | O_NONBLOCK);
    return true;
}

std::string HowItEnded(int status)
{
    if (WIFSIGNALED(status)) {
        return std::string("its worker was killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "its worker ended with status " + std::to_string(WEXITSTATUS(status));
}
