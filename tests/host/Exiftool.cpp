/*
 * Runs exiftool as a child process found through PATH, reads its standard output from a pipe to
 * the end, then checks its exit status. The tag lookup is one such run with the trailing newlines
 * removed. Reading comes before waiting, since a child blocked on a full pipe would never exit.
 */
#include "Exiftool.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

std::string RunExiftool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {"exiftool"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Holds pointers into words, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "exiftool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot run exiftool (tools/install-deps.sh installs it)");
    }
    std::string output;
    char buffer[65536];
    ssize_t got = 0;
    // The end is seen only once every write end is closed, including this process's own copy,
    // closed above.
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("exiftool failed: " + words.back());
    }
    return output;
}

std::string ExiftoolTag(const std::string& path, const std::string& tag)
{
    std::string value = RunExiftool({"-n", "-s3", "-" + tag, path});
    while (!value.empty() && value.back() == '\n') {
        value.pop_back();
    }
    return value;
}
