// Who created a named event's object, the sweep of objects whose creator has
// gone, and the removal of this process's names when it ends.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EventHousekeeping.h"
#include "SharedEvent.h"

namespace {

// A number that tells this process from an earlier one with the same id.
// Made again after fork, which keeps the number but not the id; under a lock,
// so that two threads never stamp different numbers.
std::uint64_t ProcessToken()
{
    static std::mutex mutex;
    static pid_t owner = 0;
    static std::uint64_t token = 0;
    const pid_t self = getpid();
    std::lock_guard<std::mutex> guard(mutex);
    if (owner != self) {
        std::uint64_t fresh = 0;
        if (getrandom(&fresh, sizeof fresh, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof fresh)) {
            fresh = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<std::uint64_t>(self) << 40);
        }
        token = fresh | 1;  // never 0
        owner = self;
    }
    return token;
}

// Inode of this process's PID namespace; 0 where /proc does not tell.
std::uint64_t PidNamespace()
{
    struct stat info {};
    return stat("/proc/self/ns/pid", &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

constexpr int kOwnedSlots = 32;
constexpr int kFree = 0;
constexpr int kFilling = 1;
constexpr int kInUse = 2;

// A full path, so that the signal-time removal needs only unlink().
// The id, because a forked child inherits the table but not the objects.
struct OwnedName {
    std::atomic<int> state{kFree};
    pid_t owner;
    char path[300];
};
OwnedName g_owned[kOwnedSlots];
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

void RemoveOwnedAtExit() { RemoveOwnedEventNames(); }

}  // namespace

SharedEventState* MapSharedEventState(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(SharedEventState))) {
        return nullptr;
    }
    void* memory = mmap(nullptr, sizeof(SharedEventState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<SharedEventState*>(memory);
}

void StampCreator(SharedEventState& state)
{
    state.creatorToken = ProcessToken();
    state.creatorPidNamespace = PidNamespace();
    state.creatorPid.store(static_cast<std::int32_t>(getpid()), std::memory_order_release);
}

bool CreatorIsGone(const SharedEventState& state)
{
    const std::int32_t creator = state.creatorPid.load(std::memory_order_acquire);
    if (creator <= 0) {
        return false;
    }
    if (creator == getpid()) {
        // Our id, so the process that had it before us has ended.
        return state.creatorToken != ProcessToken();
    }
    // Another namespace's ids mean nothing here.
    if (state.creatorPidNamespace != PidNamespace()) {
        return false;
    }
    return kill(creator, 0) != 0 && errno == ESRCH;
}

int RememberOwnedName(const std::string& shmName)
{
    static std::atomic<bool> atExitRegistered{false};
    if (!atExitRegistered.exchange(true)) {
        std::atexit(RemoveOwnedAtExit);
    }
    const std::string path = kSharedMemoryFolder + shmName;
    if (path.size() >= sizeof g_owned[0].path) {
        return -1;
    }
    for (int slot = 0; slot < kOwnedSlots; ++slot) {
        int expected = kFree;
        if (g_owned[slot].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_owned[slot].path, path.c_str(), path.size() + 1);
            g_owned[slot].owner = getpid();
            g_owned[slot].state.store(kInUse);
            return slot;
        }
    }
    return -1;
}

void ForgetOwnedName(int slot)
{
    if (slot >= 0 && slot < kOwnedSlots) {
        g_owned[slot].state.store(kFree);
    }
}

void RemoveOwnedEventNames()
{
    const pid_t self = getpid();
    for (OwnedName& owned : g_owned) {
        if (owned.state.load() == kInUse && owned.owner == self) {
            unlink(owned.path);
        }
    }
}

std::size_t SweepOrphanedEvents()
{
    DIR* folder = opendir(kSharedMemoryFolder);
    if (!folder) {
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, kEventObjectPrefix, sizeof kEventObjectPrefix - 1) != 0) {
            continue;
        }
        const std::string name = std::string("/") + entry->d_name;
        const int fd = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW, 0);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        SharedEventState* state = fstat(fd, &opened) == 0 ? MapSharedEventState(fd) : nullptr;
        close(fd);
        if (!state) {
            continue;
        }
        const bool gone = CreatorIsGone(*state);
        munmap(state, sizeof(SharedEventState));
        // Only the object looked at: its creator's successor may have put a
        // fresh one under the name meanwhile.
        struct stat now {};
        const std::string path = kSharedMemoryFolder + name;
        if (gone && stat(path.c_str(), &now) == 0 && now.st_ino == opened.st_ino && shm_unlink(name.c_str()) == 0) {
            ++removed;
        }
    }
    closedir(folder);
    return removed;
}
