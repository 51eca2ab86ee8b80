// A running imageeng and the images it is given, for end-to-end tests of the host.
#pragma once

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CodecTestSupport.h"
#include "ImageFiles.h"

// Starts the imageeng binary with posix_spawn, its output sent to files in a scratch folder, and
// makes, saves and loads the images that tests feed it. HostCommand builds the argument vector for
// both ways of running: Host keeps the process in the background, so a test can wait for output,
// send signals and then collect the status, while Imageeng runs it to its end inside the folder
// and returns status and texts together. RunHost wraps Host for tests that need only the status
// and stderr. Both ways report death by a signal as 128 plus its number.
extern char** environ;

inline std::string ReadText(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether `path` names anything, a link to nothing included.
inline bool Exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// imageeng's argument vector for posix_spawn and exec: the binary, then
// `arguments`.
class HostCommand {
public:
    explicit HostCommand(const std::vector<std::string>& arguments) : m_words{IMAGEENG_BINARY}
    {
        m_words.insert(m_words.end(), arguments.begin(), arguments.end());
        // Pointers are taken only once m_words is complete: a later insertion could move the
        // strings and leave m_argv dangling.
        for (std::string& word : m_words) {
            m_argv.push_back(word.data());
        }
        m_argv.push_back(nullptr);
    }
    // A copied m_argv would still point into the strings of the original.
    HostCommand(const HostCommand&) = delete;
    HostCommand& operator=(const HostCommand&) = delete;

    char* const* Argv() { return m_argv.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
};

// A running imageeng with stdout and stderr going to files.
class Host {
public:
    Host(const ScratchDir& dir, const std::vector<std::string>& arguments)
        : m_stdout(dir.File("stdout.txt")), m_stderr(dir.File("stderr.txt"))
    {
        HostCommand command(arguments);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Each Host in the same folder truncates these two files, so read the output of one run
        // before starting the next.
        posix_spawn_file_actions_addopen(&actions, 1, m_stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A script that reads standard input meets its end at once instead of waiting on the
        // test's terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        EXPECT_EQ(posix_spawn(&m_pid, IMAGEENG_BINARY, &actions, nullptr, command.Argv(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // A test that stops early leaves no host running (a batch's workers
    // follow their controller).
    ~Host()
    {
        // Once the process has been waited for, its id may belong to another one, so a kill here
        // must not follow a completed Wait.
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Exit status, or -1 when it did not end within the time.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        // With WNOHANG waitpid returns 0 while the process still runs. The call that sees it end
        // also collects it, so Wait is for one call per Host.
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                m_reaped = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_reaped = true;
        // SIGTERM, number 15, gives 143, the same value as a host that catches the signal and
        // exits with 143 itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Waits until stdout holds `text`.
    bool WaitForOutput(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The whole file is read again each round, so text printed before the call counts too. The
        // loop does not watch the process: if it ends without printing `text`, the full limit
        // passes first.
        while (Stdout().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Keeps its value after Wait, so tests can still look up objects named after the process.
    pid_t Pid() const { return m_pid; }
    std::string Stdout() const { return ReadText(m_stdout); }
    std::string Stderr() const { return ReadText(m_stderr); }

private:
    std::string m_stdout;
    std::string m_stderr;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// How a finished imageeng run ended and what it printed.
struct HostRun {
    int status;
    std::string out;
    std::string err;
};

// imageeng with `arguments`, run in the folder `dir`, its standard input
// from `input` (or /dev/null).
inline HostRun Imageeng(const ScratchDir& dir, const std::vector<std::string>& arguments,
                        const std::string& input = "/dev/null")
{
    HostCommand command(arguments);
    const std::string out = dir.File(".stdout");
    const std::string err = dir.File(".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added. With the change of folder last, a relative
    // `input` is resolved against the test's own folder, not `dir`.
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, IMAGEENG_BINARY, &actions, nullptr, command.Argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno; there is then no process to
    // wait for.
    if (spawned != 0) {
        return {-1, "", "cannot start imageeng"};
    }
    int status = 0;
    // Blocks without a time limit, unlike Host::Wait.
    waitpid(pid, &status, 0);
    HostRun run{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadText(out), ReadText(err)};
    // The texts are already in `run`; removing the files leaves them out of any listing of `dir` a
    // test makes.
    unlink(out.c_str());
    unlink(err.c_str());
    return run;
}

inline int RunHost(const ScratchDir& dir, const std::vector<std::string>& arguments, std::string* errors = nullptr)
{
    Host host(dir, arguments);
    const int status = host.Wait();
    if (errors) {
        *errors = host.Stderr();
    }
    return status;
}

// A dark, textured RGB scene with a bright patch.
inline DecodedImage Scene(unsigned width, unsigned height, ImageFormat format)
{
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.stride = width * BytesPerPixel(format);
    image.pixels.resize(static_cast<std::size_t>(image.stride) * height);
    // The fixed seed gives the same picture for the same size and format on every run.
    unsigned state = 12345;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < image.stride; ++x) {
            state = state * 1103515245u + 12345u;
            // `x` counts bytes, not pixels: at 120 by 90 in RGB the stride is 360, so the patch
            // covers bytes 181 to 359 of rows 0 to 29.
            const bool window = x > image.stride / 2 && y < height / 3;
            // Dividing by the pixel size gives the channels of a dark pixel one base, and the
            // noise then differs per byte. Dark values span 10 to 60 and bright ones 200 to 211,
            // so none overflows a byte.
            const unsigned base = window ? 200 : 10 + (x / BytesPerPixel(format) + y) % 40;
            image.pixels[y * image.stride + x] = static_cast<unsigned char>(base + ((state >> 16) % 12));
        }
    }
    return image;
}

inline void Save(const DecodedImage& image, const std::string& path)
{
    std::string error;
    // A failed ASSERT returns from this function only; the calling test carries on.
    ASSERT_TRUE(
        SaveImageFile(path, image.pixels.data(), image.width, image.height, image.stride, image.format, 95, error))
        << error;
}

inline DecodedImage Load(const std::string& path)
{
    DecodedImage image;
    std::string error;
    // ASSERT needs a function returning void, so a failed load is recorded and `image` is still
    // returned.
    EXPECT_TRUE(LoadImageFile(path, image, error)) << error;
    return image;
}

inline std::vector<std::string> Join(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}
