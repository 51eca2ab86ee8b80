// A replacement of the global operator new family that shows every request
// to a hook, for tests and fuzz targets that check what code allocates.
// Linking ObservedAllocator.cpp into a binary puts every allocation of that
// binary through it; with no hook set it is plain malloc and free.
#pragma once

#include <cstddef>

// Called with the size of every request to operator new while it is set.
using AllocationHook = void (*)(std::size_t bytes);

// Sets the hook (nullptr: none) and returns the one it replaces.
AllocationHook SetAllocationHook(AllocationHook hook);
