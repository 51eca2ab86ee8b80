// Kept apart from its callers: with both sides in one file the compiler sees
// operator new inlined next to the free() below and warns of a mismatch.
#include "ObservedAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<AllocationHook> g_hook{nullptr};

void* ObservedAllocate(std::size_t bytes)
{
    if (const AllocationHook hook = g_hook.load(std::memory_order_relaxed)) {
        hook(bytes);
    }
    return std::malloc(bytes ? bytes : 1);
}
}  // namespace

AllocationHook SetAllocationHook(AllocationHook hook) { return g_hook.exchange(hook); }

// Aligned forms keep the runtime's own.
void* operator new(std::size_t bytes)
{
    if (void* block = ObservedAllocate(bytes)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return ObservedAllocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return ObservedAllocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
