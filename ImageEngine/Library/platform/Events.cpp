// Named Win32-style events on POSIX shared memory.
//
// A named event is a small shared-memory object under a name derived from the
// event name, holding its signal flag and its creator, so that any process of
// the same user can open and signal it. The creating process unlinks the name
// when it closes its handle or exits; a name whose creator has gone is
// replaced by the next process that creates it. Handles are registered, so a
// stale or foreign handle value is refused instead of dereferenced.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SharedEvent.h"
#include "Win32Platform.h"

namespace {

struct EventObject {
    SharedEventState* state = nullptr;
    bool mapped = false;  // state lives in shared memory (named event)
    bool owner = false;   // this handle created the name and removes it
    std::string shmName;
    int ownedSlot = -1;  // where a signal handler finds the name (owner only)
};

std::mutex g_handlesMutex;
std::set<EventObject*> g_handles;

EventObject* Lookup(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(g_handlesMutex);
    auto found = g_handles.find(static_cast<EventObject*>(handle));
    return found == g_handles.end() ? nullptr : *found;
}

HANDLE Register(EventObject* object)
{
    std::lock_guard<std::mutex> guard(g_handlesMutex);
    g_handles.insert(object);
    return object;
}

// Shared-memory names may not contain '/' after the leading one; every byte
// outside a safe set is written as %XX so that distinct event names never
// share an object.
bool SharedMemoryName(const char* name, std::string& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    out = "/imageeng-event-";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        const unsigned char c = *p;
        const bool safe = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                          c == '-' || c == '.';
        if (safe) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out.size() < 250;
}

// True for an object whose creator has gone, and for one too small to hold
// the state, which an older build made; an empty one is still being made.
bool LeftByAGoneProcess(const std::string& shmName)
{
    const int fd = shm_open(shmName.c_str(), O_RDWR, 0);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0 && info.st_size < static_cast<off_t>(sizeof(SharedEventState))) {
        close(fd);
        return true;
    }
    SharedEventState* state = MapSharedEventState(fd);
    close(fd);
    if (!state) {
        return false;
    }
    const bool gone = CreatorIsGone(*state);
    munmap(state, sizeof(SharedEventState));
    return gone;
}

HANDLE OpenNamed(const char* name, bool create, bool manualReset, bool initialState)
{
    std::string shmName;
    if (!SharedMemoryName(name, shmName)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    bool created = false;
    int fd = -1;
    // A name left by a process that has gone is replaced, never inherited: its
    // object may be signalled, and nobody would remove it.
    for (int attempt = 0; create && fd < 0 && attempt < 3; ++attempt) {
        fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            created = true;
            if (ftruncate(fd, sizeof(SharedEventState)) != 0) {
                close(fd);
                shm_unlink(shmName.c_str());
                return nullptr;
            }
        } else if (errno == EEXIST && LeftByAGoneProcess(shmName)) {
            shm_unlink(shmName.c_str());
        } else {
            break;
        }
    }
    if (fd < 0) {
        fd = shm_open(shmName.c_str(), O_RDWR, 0);
        if (fd < 0) {
            return nullptr;
        }
    }
    SharedEventState* state = MapSharedEventState(fd);
    close(fd);
    if (!state) {
        if (created) {
            shm_unlink(shmName.c_str());
        }
        return nullptr;
    }
    if (created) {
        new (state) SharedEventState{{initialState ? 1u : 0u}, manualReset ? 1u : 0u, {0}, 0, 0, 0};
        StampCreator(*state);
    }
    auto* object = new EventObject;
    object->state = state;
    object->mapped = true;
    object->owner = created;
    object->shmName = shmName;
    object->ownedSlot = created ? RememberOwnedName(shmName) : -1;
    return Register(object);
}

}  // namespace

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    if (name) {
        return OpenNamed(name, true, manualReset != FALSE, initialState != FALSE);
    }
    auto* object = new EventObject;
    object->state = new SharedEventState{{initialState ? 1u : 0u}, manualReset ? 1u : 0u, {0}, 0, 0, 0};
    return Register(object);
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name)
{
    if (!name) {
        return nullptr;
    }
    return OpenNamed(name, false, false, false);
}

BOOL SetEvent(HANDLE event)
{
    EventObject* object = Lookup(event);
    if (!object) {
        return FALSE;
    }
    object->state->signalled.store(1);
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    EventObject* object = Lookup(event);
    if (!object) {
        return FALSE;
    }
    object->state->signalled.store(0);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    EventObject* object = Lookup(handle);
    if (!object) {
        return WAIT_FAILED;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        SharedEventState* state = object->state;
        const bool seen = state->manualReset ? state->signalled.load() != 0 : state->signalled.exchange(0) != 0;
        if (seen) {
            return WAIT_OBJECT_0;
        }
        if (milliseconds != INFINITE &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(milliseconds)) {
            return WAIT_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

BOOL CloseHandle(HANDLE handle)
{
    EventObject* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_handlesMutex);
        auto found = g_handles.find(static_cast<EventObject*>(handle));
        if (found == g_handles.end()) {
            return FALSE;
        }
        object = *found;
        g_handles.erase(found);
    }
    if (object->mapped) {
        munmap(object->state, sizeof(SharedEventState));
        if (object->owner) {
            ForgetOwnedName(object->ownedSlot);
            shm_unlink(object->shmName.c_str());
        }
    } else {
        delete object->state;
    }
    delete object;
    return TRUE;
}
