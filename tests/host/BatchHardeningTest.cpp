// Batches and runs at the edges: an output that is another input, too few
// file descriptors, processes or threads, a report that cannot be written,
// a worker killed while it saves, a worker that a cancellation cannot
// reach, and what the progress display writes to a terminal and elsewhere.
// The resource limits are set in a child process of their own.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BatchTestSupport.h"
#include "HostProcess.h"

namespace {

const std::string kScripts = std::string(KIV_SOURCE_DIR) + "/scripts/";
const std::string kTestScripts = std::string(KIV_SOURCE_DIR) + "/tests/host/scripts/";

struct Limits {
    rlim_t files = 0;      // RLIMIT_NOFILE, 0: as inherited
    rlim_t processes = 0;  // RLIMIT_NPROC, 0: as inherited
    // Under root, the user to count processes against; one of its own for
    // each test, since tests run side by side.
    uid_t user = 0;
};

// The run could not be started as another user here (a folder on the way
// closed to it): the test cannot say anything.
constexpr int kNotStarted = 126;

struct LimitedRun {
    int status = -1;  // exit status, 128 + signal, or -1 when it did not end in time
    pid_t pid = -1;
    std::string errors;
};

// Runs imageeng with `arguments` in a child process that sets `limits` for
// itself, its standard output going to `output` (a path) or to the
// descriptor `outputFd`. A process limit does not bind root, so under root
// the child runs as `limits.user` (the scratch folder is opened to it).
LimitedRun RunLimited(const ScratchDir& dir, const std::vector<std::string>& arguments, Limits limits,
                      const std::string& output = "/dev/null", int outputFd = -1)
{
    HostCommand command(arguments);
    // The sanitizers' leak check at exit needs a thread of its own.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::string asan = "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
    std::vector<char*> envp;
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "ASAN_OPTIONS=", 13) != 0) {
            envp.push_back(*variable);
        }
    }
    envp.push_back(asan.data());
    envp.push_back(nullptr);
    const std::string errors = dir.File("stderr.txt");
    const bool asNobody = limits.processes != 0 && geteuid() == 0;
    if (asNobody) {
        chmod(dir.Path().c_str(), 0777);
    }

    LimitedRun run;
    run.pid = fork();
    if (run.pid == 0) {
        setpgid(0, 0);
        const int out = outputFd >= 0 ? outputFd : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        for (int fd = 3; fd < 1024; ++fd) {
            close(fd);  // inherited descriptors would count against the limit
        }
        if (asNobody && (setgroups(0, nullptr) != 0 || setgid(limits.user) != 0 || setuid(limits.user) != 0)) {
            _exit(126);
        }
        const rlimit files{limits.files, limits.files};
        const rlimit processes{limits.processes, limits.processes};
        if ((limits.files && setrlimit(RLIMIT_NOFILE, &files) != 0) ||
            (limits.processes && setrlimit(RLIMIT_NPROC, &processes) != 0)) {
            _exit(126);
        }
        execve(IMAGEENG_BINARY, command.Argv(), envp.data());
        _exit(kNotStarted);
    }
    EXPECT_GT(run.pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(run.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-run.pid, SIGKILL);
            waitpid(run.pid, &status, 0);
            run.errors = ReadText(errors);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.errors = ReadText(errors);
    return run;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(BatchInputs, AnOutputThatIsAnotherInputUnderAnotherNameIsAUsageError)
{
    ScratchDir dir;
    for (const char* folder : {"in", "out", "link"}) {
        mkdir(dir.File(folder).c_str(), 0700);
    }
    Save(Scene(40, 30, IF_RGB24), dir.File("in/a.png"));
    Save(Scene(48, 36, IF_RGB24), dir.File("out/a.png"));
    ASSERT_EQ(symlink("../out/a.png", dir.File("link/c.png").c_str()), 0);
    const std::vector<unsigned char> before = ReadBytes(dir.File("out/a.png"));

    std::string errors;
    EXPECT_EQ(RunHost(dir,
                      {"-j", "1", kScripts + "auto-exposure.lua", dir.File("in/a.png"), dir.File("link/c.png"),
                       dir.File("out/")},
                      &errors),
              2)
        << errors;
    EXPECT_NE(errors.find("'" + dir.File("out/a.png") + "'"), std::string::npos) << errors;
    EXPECT_NE(errors.find("'" + dir.File("link/c.png") + "'"), std::string::npos) << errors;
    EXPECT_EQ(ReadBytes(dir.File("out/a.png")), before);
    EXPECT_EQ(NamesIn(dir.File("out")), (std::vector<std::string>{"a.png"}));
}

TEST(BatchLimits, TooFewDescriptorsOrProcessesMeanFewerWorkersOrAClearFailure)
{
    struct Case {
        const char* name;
        Limits limits;
        const char* jobs;
        int status;
        const char* said;  // once
    };
    const Case cases[] = {
        {"descriptors for some workers", {24, 0}, "30", 0, "fewer workers than the 8 asked"},
        {"descriptors for none", {12, 0}, "8", 1, "no worker could start"},
        {"processes for some workers", {0, 18, 60021}, "8", 0, "fewer workers than the 8 asked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::vector<std::string> inputs =
            MakeInputs(dir, {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png", "h.png"});
        const LimitedRun run = RunLimited(
            dir, Join(Join({"-j", c.jobs, kScripts + "auto-exposure.lua"}, inputs), {dir.File("out/")}), c.limits);
        ASSERT_NE(run.status, -1) << "did not end\n" << run.errors;
        if (run.status == kNotStarted) {
            GTEST_SKIP() << "cannot run imageeng as another user here";
        }
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_EQ(Count(run.errors, c.said), 1u) << run.errors;
        if (c.status == 0) {
            EXPECT_NE(run.errors.find("8 done, 0 failed"), std::string::npos) << run.errors;
            EXPECT_EQ(NamesIn(dir.File("out")).size(), inputs.size());
        } else {
            EXPECT_FALSE(Exists(dir.File("out/a.png")));
        }
    }
}

// Raising the limit on processes from one: while it is too low for the
// engine's logging library (whose pool of threads starts before main), and
// then while it leaves none for the watcher, the run says it cannot start a
// thread and ends with status 1, leaving nothing behind; it never aborts.
// From the first limit that is enough, it succeeds.
TEST(BatchLimits, NoThreadIsAClearErrorThatLeavesNothingBehind)
{
    ScratchDir dir;
    Save(Scene(40, 30, IF_RGB24), dir.File("in.png"));
    int said = 0;
    bool succeeded = false;
    for (rlim_t processes = 1; processes <= 16 && !succeeded; ++processes) {
        SCOPED_TRACE(processes);
        const LimitedRun run = RunLimited(
            dir, {kScripts + "auto-exposure.lua", dir.File("in.png"), dir.File("out.png")}, {0, processes, 60022});
        ASSERT_NE(run.status, -1) << run.errors;
        if (run.status == kNotStarted) {
            GTEST_SKIP() << "cannot run imageeng as another user here";
        }
        EXPECT_FALSE(Exists(EventObjectOf(run.pid))) << run.errors;
        unlink(EventObjectOf(run.pid).c_str());
        if (run.status == 0) {
            succeeded = true;
            EXPECT_TRUE(Exists(dir.File("out.png")));
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_EQ(Count(run.errors, "imageeng: cannot start a thread"), 1u) << run.errors;
        EXPECT_FALSE(Exists(dir.File("out.png")));
        ++said;
    }
    EXPECT_GT(said, 0) << "no limit was too low for a thread";
    EXPECT_TRUE(succeeded) << "no limit up to 16 processes was enough";
}

TEST(Reports, AReportThatCannotBeWrittenIsAnErrorUnlessItsReaderLeft)
{
    ScratchDir dir;
    const std::vector<std::string> inputs = MakeInputs(dir, {"a.png", "b.png", "c.png"});
    const std::vector<std::string> single = {kScripts + "analyse.lua", inputs[0]};
    const std::vector<std::string> batch = Join({"-j", "2", kScripts + "analyse.lua", "--json"}, inputs);
    for (const std::vector<std::string>* arguments : {&single, &batch}) {
        SCOPED_TRACE(arguments->size());
        const LimitedRun run = RunLimited(dir, *arguments, {}, "/dev/full");
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_EQ(Count(run.errors, "imageeng: cannot write to standard output"), 1u) << run.errors;
    }
    // | head: the controller ignores SIGPIPE and takes EPIPE as the reader's choice.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const LimitedRun run = RunLimited(dir, batch, {}, "", fds[1]);
    close(fds[1]);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.find("cannot write"), std::string::npos) << run.errors;
}

TEST(BatchLeftovers, AKilledWorkersTemporaryFileGoesAndSkipExistingClearsStaleOnes)
{
    ScratchDir dir;
    const std::vector<std::string> inputs = MakeInputs(dir, {"a.png", "b.png", "c.png"});
    Host killed(dir, {"-j", "1", kTestScripts + "dies-while-saving.lua", inputs[0], dir.File("out/")});
    EXPECT_EQ(killed.Wait(), 1) << killed.Stderr();
    EXPECT_NE(killed.Stderr().find("its worker was killed by signal 9"), std::string::npos) << killed.Stderr();
    EXPECT_EQ(NamesIn(dir.File("out")), std::vector<std::string>{});

    // Stale files of the outputs to write go; those of skipped outputs, and
    // names the saver never makes, stay.
    for (const char* name : {".b.png.Zz9Yy8", ".c.png.Qq1Ww2", ".b.png.bak", "c.png"}) {
        WriteBytes(dir.File(std::string("out/") + name), {1, 2, 3});
    }
    Host resumed(dir, Join(Join({"-q", "--skip-existing", kScripts + "auto-exposure.lua"}, {inputs[1], inputs[2]}),
                           {dir.File("out/")}));
    EXPECT_EQ(resumed.Wait(), 0) << resumed.Stderr();
    EXPECT_EQ(NamesIn(dir.File("out")), (std::vector<std::string>{".b.png.bak", ".c.png.Qq1Ww2", "b.png", "c.png"}));
    // A single file is a batch of one.
    WriteBytes(dir.File("out/.d.png.Xx7Ww6"), {1, 2, 3});
    std::string errors;
    EXPECT_EQ(RunHost(dir, {"-q", "--skip-existing", kScripts + "auto-exposure.lua", inputs[0], dir.File("out/d.png")},
                      &errors),
              0)
        << errors;
    EXPECT_FALSE(Exists(dir.File("out/.d.png.Xx7Ww6")));
    EXPECT_TRUE(Exists(dir.File("out/d.png")));
}

TEST(BatchCancel, AWorkerThatCannotSeeTheCancelIsContinuedOrKilled)
{
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> names;
        bool stop;  // SIGSTOP one worker; else the work is outside any band
    };
    const Case cases[] = {
        {"stopped", kTestScripts + "slow-batch.lua", {"a-slow.png", "b-slow.png"}, true},
        {"stuck", kTestScripts + "stuck-batch.lua", {"a-stuck.png", "b-stuck.png"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::vector<std::string> inputs = MakeInputs(dir, c.names);
        Host host(dir, Join(Join({"-j", "2", c.script}, inputs), {dir.File("out/")}));
        const std::set<pid_t> workers = WaitForChildren(host.Pid(), 2);
        ASSERT_EQ(workers.size(), 2u);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (c.stop) {
            kill(*workers.begin(), SIGSTOP);
        }
        kill(host.Pid(), SIGTERM);
        EXPECT_EQ(host.Wait(std::chrono::seconds(20)), 128 + SIGTERM) << host.Stderr();
        EXPECT_NE(host.Stderr().find("interrupted: 2 stopped, 0 not started"), std::string::npos) << host.Stderr();
        for (pid_t worker : workers) {
            EXPECT_TRUE(WaitUntilEnded(worker, std::chrono::seconds(5))) << worker;
            EXPECT_FALSE(Exists(EventObjectOf(worker))) << "worker " << worker << " left its event object";
        }
        EXPECT_EQ(NamesIn(dir.File("out")), std::vector<std::string>{});
    }
}

TEST(Progress, AFileOnANonTerminalIsItsFinalStatusesNotALinePerBand)
{
    ScratchDir dir;
    Save(Scene(600, 400, IF_RGB24), dir.File("big.png"));
    std::string errors;
    ASSERT_EQ(RunHost(dir, {kScripts + "auto-exposure.lua", dir.File("big.png"), dir.File("k.png")}, &errors), 0)
        << errors;
    EXPECT_EQ(errors.find(":%"), std::string::npos) << errors;
    EXPECT_EQ(Count(errors, "SetExposure:OK\n"), 1u) << errors;
}

// Everything `arguments` writes to a terminal, read until it ends; it gets
// SIGINT after `interruptAfter` when that is not zero.
std::string OnATerminal(const std::vector<std::string>& arguments, std::chrono::milliseconds interruptAfter)
{
    HostCommand command(arguments);
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 40;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        execv(IMAGEENG_BINARY, command.Argv());
        _exit(127);
    }
    EXPECT_GT(pid, 0);
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    bool interrupted = interruptAfter.count() == 0;
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 50) > 0) {
            char chunk[4096];
            const ssize_t got = read(terminal, chunk, sizeof chunk);
            if (got <= 0) {
                break;  // EIO once the last writer is gone
            }
            text.append(chunk, static_cast<std::size_t>(got));
        }
        if (!interrupted && std::chrono::steady_clock::now() - start > interruptAfter) {
            kill(pid, SIGINT);
            interrupted = true;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            kill(pid, SIGKILL);
            break;
        }
    }
    waitpid(pid, nullptr, 0);
    close(terminal);
    return text;
}

TEST(Progress, OnATerminalTheDisplayIsRedrawnInPlaceNeverClearedAndRepainted)
{
    ScratchDir dir;
    const std::vector<std::string> inputs = MakeInputs(dir, {"a-slow.png", "b-slow.png", "c.png"});
    Save(Scene(600, 400, IF_RGB24), dir.File("big.png"));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::chrono::milliseconds interruptAfter;
        const char* redraw;  // what shows a drawing over the last one
    };
    const Case cases[] = {
        {"batch", Join(Join({"-j", "2", kTestScripts + "slow-batch.lua"}, inputs), {dir.File("out/")}),
         std::chrono::milliseconds(1500), "A["},  // the cursor goes up the block and draws its head line
        {"one file",
         {kScripts + "auto-exposure.lua", dir.File("big.png"), dir.File("k.png")},
         std::chrono::milliseconds(0),
         "\rSetExposure ["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = OnATerminal(c.arguments, c.interruptAfter);
        EXPECT_GE(Count(text, c.redraw), 3u) << text;
        // An erase before drawing blanks what is shown until the new text
        // arrives: the block is erased only when it goes for good.
        const std::size_t erased = text.find("A\033[J");
        EXPECT_TRUE(erased == std::string::npos || erased > text.rfind(c.redraw)) << text;
        EXPECT_EQ(Count(text, "\r\033[K"), 0u) << text;
    }
}

}  // namespace
