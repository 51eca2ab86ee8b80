// Test hooks of the engine library: fault injection for GlobalAlloc and a
// journal of bitmap locks. Engine-internal; plug-ins never include this.
#pragma once

#include <vector>

#include "BitmapBuffer.h"
#include "EngineExport.h"

namespace EngineTesting {

// The nth GlobalAlloc call from now returns null (1: the next one); 0 turns
// fault injection off. The countdown is consumed by the failing call.
IMAGEENGINE_API void FailGlobalAllocAt(unsigned long nthCall);
IMAGEENGINE_API unsigned long GlobalAllocCalls();
IMAGEENGINE_API long LiveGlobalBlocks();

enum class LockForm { Read, Write };

struct LockRecord {
    const BitmapBuffer* bitmap;
    LockForm form;
    bool unlock;            // false: Lock, true: Unlock
    unsigned int firstRow;  // Lock only
    unsigned int rows;      // Lock only
};

// Starts recording every Lock and Unlock of every bitmap (clearing earlier records).
IMAGEENGINE_API void StartLockJournal();
// Stops recording and hands over what was recorded.
IMAGEENGINE_API std::vector<LockRecord> StopLockJournal();

}  // namespace EngineTesting
