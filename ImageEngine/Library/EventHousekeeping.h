// Housekeeping of the shared-memory objects behind named events, for the
// engine's host. Plug-ins never call these.
//
// The object of a named event records the process that created it. A process
// that ends through exit() or closes its handles removes the objects it
// created; one killed outright cannot, and its objects stay until a sweep.
#pragma once

#include <cstddef>

#include "EngineExport.h"

// Removes every named event object whose creating process no longer exists
// and returns how many. Objects of live processes, and of processes in
// another PID namespace, are left alone.
IMAGEENGINE_API std::size_t SweepOrphanedEvents();

// Removes the names of the events this process created, for a process about
// to end without running its clean-up (_exit from a signal handler). The
// handles stay usable. Async-signal-safe.
IMAGEENGINE_API void RemoveOwnedEventNames();
