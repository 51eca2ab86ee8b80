// GlobalAlloc/GlobalFree for fixed blocks, with a fault-injection counter for
// tests that need an allocation to fail.
//
// Blocks of image size come from ImageMemory (huge pages where the kernel
// has them ready). Like an engine heap, the allocator keeps a few freed
// blocks for reuse: a plug-in that allocates and frees planes of the same
// size for every band then gets memory that is already mapped, instead of
// new pages to fault in each time. Under AddressSanitizer nothing is kept, so that a use after free
// is still reported.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "EngineTesting.h"
#include "ImageMemory.h"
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

// Each block starts with its capacity; the caller's bytes follow, aligned as
// malloc aligns.
struct alignas(std::max_align_t) BlockHeader {
    SIZE_T capacity;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepFreedBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepFreedBlocks = false;
#else
constexpr bool kKeepFreedBlocks = true;
#endif
#else
constexpr bool kKeepFreedBlocks = true;
#endif

// Freed blocks kept for reuse: a handful, none above 64 MB, so that what is
// kept stays within what the last image's bands used.
constexpr std::size_t kKeptBlocks = 8;
constexpr SIZE_T kLargestKeptBlock = SIZE_T{64} << 20;

// From this size on a block is an ImageMemory block.
constexpr SIZE_T kImageBlockFrom = SIZE_T{4} << 20;

BlockHeader* NewBlock(SIZE_T size, bool zero)
{
    void* block = nullptr;
    if (size >= kImageBlockFrom) {
        block = ImageMemory::Allocate(sizeof(BlockHeader) + size);
    } else {
        block = zero ? std::calloc(1, sizeof(BlockHeader) + size) : std::malloc(sizeof(BlockHeader) + size);
    }
    return static_cast<BlockHeader*>(block);
}

void ReleaseBlock(BlockHeader* block)
{
    if (block && block->capacity >= kImageBlockFrom) {
        ImageMemory::Free(block);
    } else {
        std::free(block);
    }
}

struct FreedBlocks {
    std::mutex mutex;
    BlockHeader* blocks[kKeptBlocks] = {};

    // The smallest kept block of at least `bytes` and at most twice that, or null.
    BlockHeader* Take(SIZE_T bytes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t best = kKeptBlocks;
        for (std::size_t i = 0; i < kKeptBlocks; ++i) {
            BlockHeader* block = blocks[i];
            if (block && block->capacity >= bytes && block->capacity / 2 <= bytes &&
                (best == kKeptBlocks || block->capacity < blocks[best]->capacity)) {
                best = i;
            }
        }
        if (best == kKeptBlocks) {
            return nullptr;
        }
        BlockHeader* block = blocks[best];
        blocks[best] = nullptr;
        return block;
    }

    // Keeps the block, in place of the oldest one when all places are taken.
    void Keep(BlockHeader* block)
    {
        BlockHeader* evicted = block;
        if (block->capacity <= kLargestKeptBlock) {
            std::lock_guard<std::mutex> lock(mutex);
            evicted = blocks[kKeptBlocks - 1];
            std::memmove(blocks + 1, blocks, (kKeptBlocks - 1) * sizeof(blocks[0]));
            blocks[0] = block;
        }
        ReleaseBlock(evicted);
    }

    ~FreedBlocks()
    {
        for (BlockHeader* block : blocks) {
            ReleaseBlock(block);
        }
    }
};

FreedBlocks& Freed()
{
    static FreedBlocks freed;
    return freed;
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
    if (size > static_cast<SIZE_T>(-1) - sizeof(BlockHeader)) {
        return nullptr;
    }
    BlockHeader* block = kKeepFreedBlocks ? Freed().Take(size) : nullptr;
    if (block) {
        if (flags & GMEM_ZEROINIT) {
            std::memset(block + 1, 0, size);
        }
    } else {
        block = NewBlock(size, (flags & GMEM_ZEROINIT) != 0);
        if (!block) {
            return nullptr;
        }
        block->capacity = size;
    }
    g_liveBlocks.fetch_add(1);
    return block + 1;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    if (memory) {
        BlockHeader* block = static_cast<BlockHeader*>(memory) - 1;
        g_liveBlocks.fetch_sub(1);
        if (kKeepFreedBlocks) {
            Freed().Keep(block);
        } else {
            ReleaseBlock(block);
        }
    }
    return nullptr;
}

namespace EngineTesting {
void FailGlobalAllocAt(unsigned long nthCall) { g_failCountdown.store(nthCall); }
unsigned long GlobalAllocCalls() { return g_calls.load(); }
long LiveGlobalBlocks() { return g_liveBlocks.load(); }
}  // namespace EngineTesting
