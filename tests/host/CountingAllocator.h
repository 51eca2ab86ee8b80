// A replacement of the global operator new that records the largest single
// allocation, for tests of what code allocates. Linking CountingAllocator.cpp
// into a test binary puts every allocation of that binary through it.
#pragma once

#include <cstddef>

// Forgets the allocations so far.
void ResetLargestAllocation();
// The largest block asked of operator new since the last reset.
std::size_t LargestAllocation();
