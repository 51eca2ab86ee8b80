// A replacement of the global operator new family that shows every request
// to a hook, for tests and fuzz targets that check what code allocates.
// Linking ObservedAllocator.cpp into a binary puts every allocation of that
// binary through it; with no hook set it is plain malloc and free.
#pragma once

#include <algorithm>
#include <cstddef>

// Called with the size of every request to operator new while it is set.
using AllocationHook = void (*)(std::size_t bytes);

// Sets the hook (nullptr: none) and returns the one it replaces.
AllocationHook SetAllocationHook(AllocationHook hook);

namespace observed_allocator_detail {
inline std::size_t largest = 0;
inline void RecordLargest(std::size_t bytes) { largest = std::max(largest, bytes); }
}  // namespace observed_allocator_detail

// The largest single request to operator new while `work` runs (0: none).
template <typename Work>
std::size_t LargestAllocationDuring(Work&& work)
{
    observed_allocator_detail::largest = 0;
    SetAllocationHook(observed_allocator_detail::RecordLargest);
    work();
    SetAllocationHook(nullptr);
    return observed_allocator_detail::largest;
}
