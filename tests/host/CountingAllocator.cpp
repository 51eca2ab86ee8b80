// Kept apart from the tests: with both sides in one file the compiler sees
// operator new inlined next to the free() below and warns of a mismatch.
#include "CountingAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {
std::size_t g_largestAllocation = 0;

void* CountedAllocate(std::size_t bytes)
{
    g_largestAllocation = std::max(g_largestAllocation, bytes);
    return std::malloc(bytes ? bytes : 1);
}
}  // namespace

void ResetLargestAllocation() { g_largestAllocation = 0; }
std::size_t LargestAllocation() { return g_largestAllocation; }

// Aligned forms keep the runtime's own.
void* operator new(std::size_t bytes)
{
    if (void* block = CountedAllocate(bytes)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return CountedAllocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return CountedAllocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
