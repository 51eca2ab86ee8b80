// Named events whose creating process has gone: a later creator of the name
// gets a fresh event of its own, and the sweep removes what dead processes
// left. (Ending through exit() is checked on imageeng, in the host tests.)
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "EventHousekeeping.h"
#include "Win32Platform.h"

namespace {

std::string Name(const char* what)
{
    return std::string("Local\\TEST_LIFETIME_") + what + "_" + std::to_string(_getpid());
}

bool NameExists(const std::string& name)
{
    HANDLE opened = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
    if (!opened) {
        return false;
    }
    CloseHandle(opened);
    return true;
}

// Forks a child that creates the event, signals it and sends 'y' down `ready`,
// then waits to be killed. Returns the child's id, or -1.
pid_t StartCreator(const std::string& name, int ready[2])
{
    if (pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
        const char answer = event && SetEvent(event) ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1) {
            _exit(1);
        }
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    return child;
}

bool CreatorReady(int ready[2])
{
    char answer = 0;
    const bool ok = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    return ok;
}

// A process that created the event, signalled it and died by SIGKILL, so
// its object stays behind, signalled.
bool LeaveEventOfKilledProcess(const std::string& name)
{
    int ready[2];
    const pid_t child = StartCreator(name, ready);
    if (child < 0) {
        return false;
    }
    const bool ok = CreatorReady(ready);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return ok;
}

int ExitStatus(pid_t child)
{
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StaleEvents, CreatingANameADeadProcessLeftGivesAFreshEventOfItsOwn)
{
    const std::string name = Name("dead");
    ASSERT_TRUE(LeaveEventOfKilledProcess(name));
    ASSERT_TRUE(NameExists(name)) << "the killed process's object stays";

    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "inherited the dead process's signal";
    CloseHandle(event);
    EXPECT_FALSE(NameExists(name)) << "the new event is owned: closing it removes the name";
}

// The first process of a fresh PID namespace always has id 1, so there the
// name of a killed engine comes back with the same id.
//
// A child enters a new PID namespace; its first process (id 1) runs `work`
// on the name and exits with its result, unless `kill` is set: then it
// signals 'y' once the work is done and the child kills it, as only a process
// outside the namespace can. Returns the status, 77 without namespaces.
int InFreshPidNamespace(const std::string& prefix, bool (*work)(const std::string&), bool killAfterwards)
{
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWPID) != 0) {
            _exit(77);
        }
        int ready[2];
        if (pipe(ready) != 0) {
            _exit(1);
        }
        const pid_t first = fork();
        if (first == 0) {
            const char answer = work(prefix + "_" + std::to_string(_getpid())) ? 'y' : 'n';
            if (!killAfterwards) {
                _exit(answer == 'y' ? 0 : 1);
            }
            if (write(ready[1], &answer, 1) != 1) {
                _exit(1);
            }
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        if (!killAfterwards) {
            _exit(ExitStatus(first) == 0 ? 0 : 1);
        }
        char answer = 0;
        const bool ok = read(ready[0], &answer, 1) == 1 && answer == 'y';
        kill(first, SIGKILL);
        ExitStatus(first);
        _exit(ok ? 0 : 1);
    }
    return ExitStatus(child);
}

TEST(StaleEvents, SameProcessIdInAFreshPidNamespaceGetsAFreshEvent)
{
    const std::string prefix = Name("pidns");
    const int left = InFreshPidNamespace(
        prefix,
        [](const std::string& name) {
            HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
            return _getpid() == 1 && event && SetEvent(event);
        },
        true);
    if (left == 77) {
        GTEST_SKIP() << "no PID namespaces here";
    }
    ASSERT_EQ(left, 0);
    const int reused = InFreshPidNamespace(
        prefix,
        [](const std::string& name) {
            HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
            if (!event) {
                return false;
            }
            const bool fresh = WaitForSingleObject(event, 0) == WAIT_TIMEOUT;
            CloseHandle(event);
            // Owned: closing it removed the name.
            return fresh && !NameExists(name);
        },
        false);
    EXPECT_EQ(reused, 0) << "the reused id's event was not fresh or not its own";
}

TEST(StaleEvents, SweepRemovesTheObjectsOfDeadCreatorsOnly)
{
    const std::string dead = Name("sweep_dead");
    const std::string alive = Name("sweep_alive");
    const std::string mine = Name("sweep_mine");
    ASSERT_TRUE(LeaveEventOfKilledProcess(dead));
    int ready[2];
    const pid_t creator = StartCreator(alive, ready);
    ASSERT_GT(creator, 0);
    ASSERT_TRUE(CreatorReady(ready));
    HANDLE own = CreateEventA(nullptr, TRUE, FALSE, mine.c_str());
    ASSERT_NE(own, nullptr);

    // Every imageeng sweeps as it starts, and the suites start many while
    // this runs: another sweep may have removed the dead creator's object
    // first, so what is checked is what is left, not who removed it.
    SweepOrphanedEvents();
    EXPECT_FALSE(NameExists(dead));
    EXPECT_TRUE(NameExists(alive));
    EXPECT_TRUE(NameExists(mine));

    kill(creator, SIGKILL);
    ExitStatus(creator);
    SweepOrphanedEvents();
    EXPECT_FALSE(NameExists(alive));
    CloseHandle(own);
}

}  // namespace
