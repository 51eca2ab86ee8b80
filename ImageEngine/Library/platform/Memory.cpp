// GlobalAlloc/GlobalFree for fixed blocks, with a fault-injection counter for
// tests that need an allocation to fail.
#include <atomic>
#include <cstdlib>

#include "EngineTesting.h"
#include "Win32Platform.h"

namespace {
std::atomic<unsigned long> g_failCountdown{0};  // 0: off; 1: the next call fails
std::atomic<unsigned long> g_calls{0};
std::atomic<long> g_liveBlocks{0};

bool ShouldFail()
{
    unsigned long expected = g_failCountdown.load();
    while (expected != 0 && !g_failCountdown.compare_exchange_weak(expected, expected - 1)) {
    }
    return expected == 1;
}
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    g_calls.fetch_add(1);
    if (ShouldFail()) {
        return nullptr;
    }
    // Only fixed blocks exist here: a block is its own address.
    const SIZE_T size = bytes ? bytes : 1;
    void* block = (flags & GMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
    if (block) {
        g_liveBlocks.fetch_add(1);
    }
    return block;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    if (memory) {
        std::free(memory);
        g_liveBlocks.fetch_sub(1);
    }
    return nullptr;
}

namespace EngineTesting {
void FailGlobalAllocAt(unsigned long nthCall) { g_failCountdown.store(nthCall); }
unsigned long GlobalAllocCalls() { return g_calls.load(); }
long LiveGlobalBlocks() { return g_liveBlocks.load(); }
}  // namespace EngineTesting
