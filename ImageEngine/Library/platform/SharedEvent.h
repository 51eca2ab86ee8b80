// The shared-memory object of a named event, shared by Events.cpp and
// EventHousekeeping.cpp. Engine-internal.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

constexpr char kSharedMemoryFolder[] = "/dev/shm";
// Every event object's name starts with this (after the leading '/').
constexpr char kEventObjectPrefix[] = "imageeng-event-";

struct SharedEventState {
    std::atomic<std::uint32_t> signalled;
    std::uint32_t manualReset;
    // Who created the object; creatorPid is 0 until the rest is filled in.
    std::atomic<std::int32_t> creatorPid;
    std::uint32_t reserved;
    std::uint64_t creatorToken;
    std::uint64_t creatorPidNamespace;
};
// The same layout in 32- and 64-bit processes, which may share an event.
static_assert(sizeof(SharedEventState) == 32, "one layout for every build");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the event flag must be usable across processes");
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "the creator field must be usable across processes");

// Maps an object of at least the state's size; null when it is smaller or
// cannot be mapped.
SharedEventState* MapSharedEventState(int fd);

// Records this process as the creator of a freshly made object.
void StampCreator(SharedEventState& state);
// True when the object's creator is known to be gone: its process id is ours
// but the process is another, or, in the same PID namespace, no process of
// that id exists. An object still being created is never stale.
bool CreatorIsGone(const SharedEventState& state);

// The names of the objects this process created, kept where a signal
// handler may reach them. Remember returns a slot (or -1 when all are taken).
int RememberOwnedName(const std::string& shmName);
void ForgetOwnedName(int slot);
