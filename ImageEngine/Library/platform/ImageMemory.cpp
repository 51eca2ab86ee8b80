// Image-sized blocks: mapped on 2 MB boundaries, offered to transparent huge
// pages while the kernel has free 2 MB blocks for them, kept for reuse when
// freed. Small blocks and sanitizer builds take calloc, so that
// AddressSanitizer still sees every access.
#include "ImageMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
#else
constexpr bool kMapLargeBlocks = true;
#endif

// Below this a block is a malloc block: glibc's own mapping costs little
// next to the pages, and huge pages would round small blocks up a lot.
constexpr std::size_t kMappedFrom = std::size_t(4) << 20;
// Kept freed blocks: two (a batch worker's source and result), each used
// again for a block of at least half its size.
constexpr std::size_t kKeptBlocks = 2;

// Each block starts with its header; the caller's bytes follow.
struct alignas(std::max_align_t) Header {
    std::size_t capacity;  // the caller's bytes that the block can hold
    std::size_t mapped;    // bytes of the mapping (from the header on), 0 for a malloc block
};

std::int64_t Nanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// IMAGEENG_HUGE_PAGES=always|never|auto chooses the mode for a run (for
// benchmarks, and machines where huge pages are known to be ready or not).
int ModeFromEnvironment()
{
    const char* text = std::getenv("IMAGEENG_HUGE_PAGES");
    if (text && std::strcmp(text, "always") == 0) {
        return static_cast<int>(ImageMemory::HugePages::Always);
    }
    if (text && std::strcmp(text, "never") == 0) {
        return static_cast<int>(ImageMemory::HugePages::Never);
    }
    return static_cast<int>(ImageMemory::HugePages::Auto);
}

std::atomic<int> g_mode{ModeFromEnvironment()};

// A huge page whose fault takes longer than this was not ready (see
// FaultInHugePages); Auto then takes plain pages for a while.
constexpr std::int64_t kColdHugePageNanoseconds = 1000000;
constexpr std::int64_t kPlainPagesAfterColdNanoseconds = 2000000000;
std::atomic<std::int64_t> g_plainPagesUntil{0};

std::string ReadText(const char* path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The kernel's transparent huge page settings, read once.
struct HugePageSettings {
    std::size_t pageBytes = 4096;
    std::size_t hugeBytes = std::size_t(2) << 20;
    bool available = false;     // not "[never]"
    bool faultsStall = true;    // a fault in an asking block may compact memory
};

const HugePageSettings& Settings()
{
    static const HugePageSettings settings = [] {
        HugePageSettings s;
        const long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0) {
            s.pageBytes = static_cast<std::size_t>(page);
        }
        const std::string size = ReadText("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
        const unsigned long long huge = std::strtoull(size.c_str(), nullptr, 10);
        if (huge >= s.pageBytes && (huge & (huge - 1)) == 0) {
            s.hugeBytes = static_cast<std::size_t>(huge);
        }
        const std::string enabled = ReadText("/sys/kernel/mm/transparent_hugepage/enabled");
        s.available = !enabled.empty() && enabled.find("[never]") == std::string::npos;
        // "defer" and "never" leave compaction to the kernel's threads; the
        // other modes compact in the faulting process of an asking block.
        const std::string defrag = ReadText("/sys/kernel/mm/transparent_hugepage/defrag");
        s.faultsStall = !(defrag.find("[defer]") != std::string::npos || defrag.find("[never]") != std::string::npos);
        return s;
    }();
    return settings;
}

bool AskForHugePages(std::size_t bytes)
{
    const auto mode = static_cast<ImageMemory::HugePages>(g_mode.load());
    const HugePageSettings& settings = Settings();
    if (mode == ImageMemory::HugePages::Never || !settings.available) {
        return false;
    }
    if (mode == ImageMemory::HugePages::Always) {
        return true;
    }
    if (Nanoseconds() < g_plainPagesUntil.load()) {
        return false;
    }
    if (!settings.faultsStall) {
        return true;
    }
    return ImageMemory::FreeHugeBlockBytes(ReadText("/proc/buddyinfo"), settings.pageBytes, settings.hugeBytes) >=
           bytes;
}

// Faults pages in ahead of the caller, in one call: cheaper than a fault per
// page (72 MB of plain pages: 20 ms against 28 ms) and every block is
// written whole anyway. Without the call (kernels before 5.14) the pages
// come on first touch.
void PopulatePlainPages(unsigned char* block, std::size_t length)
{
#ifdef MADV_POPULATE_WRITE
    ::madvise(block, length, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)length;
#endif
}

// Faults the block in one huge page at a time while each takes no longer
// than a ready one. Under a hypervisor that was handed the guest's free 2 MB
// blocks back (free page reporting, after a couple of idle seconds) each
// such page costs a round of host faults, about 4 ms where a ready one costs
// 0.1 ms and the same bytes in plain pages 0.6 ms; a fault that compacts
// memory costs as much. The rest of the block then takes plain pages, and
// so do the blocks of the next seconds.
void FaultInHugePages(unsigned char* block, std::size_t length, std::size_t huge)
{
    const bool giveUp = static_cast<ImageMemory::HugePages>(g_mode.load()) != ImageMemory::HugePages::Always;
    for (std::size_t at = 0; at < length; at += huge) {
        const std::int64_t start = Nanoseconds();
        *reinterpret_cast<volatile unsigned char*>(block + at) = 0;
        if (giveUp && Nanoseconds() - start > kColdHugePageNanoseconds) {
            g_plainPagesUntil.store(Nanoseconds() + kPlainPagesAfterColdNanoseconds);
            if (at + huge < length) {
                ::madvise(block + at + huge, length - at - huge, MADV_NOHUGEPAGE);
                PopulatePlainPages(block + at + huge, length - at - huge);
            }
            return;
        }
    }
}

Header* MapBlock(std::size_t bytes)
{
    const std::size_t huge = Settings().hugeBytes;
    if (bytes > SIZE_MAX - sizeof(Header) - 2 * huge) {
        return nullptr;
    }
    const std::size_t length = (sizeof(Header) + bytes + huge - 1) / huge * huge;
    void* mapping = ::mmap(nullptr, length + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    // The block starts on a huge page boundary; the slack before and after
    // goes back at once.
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + huge - 1) / huge * huge;
    if (aligned > start) {
        ::munmap(mapping, aligned - start);
    }
    if (start + huge > aligned) {
        ::munmap(reinterpret_cast<void*>(aligned + length), start + huge - aligned);
    }
    auto* header = reinterpret_cast<Header*>(aligned);
    auto* bytesOfBlock = reinterpret_cast<unsigned char*>(header);
#ifdef MADV_HUGEPAGE
    if (AskForHugePages(length) && ::madvise(header, length, MADV_HUGEPAGE) == 0) {
        FaultInHugePages(bytesOfBlock, length, huge);
    } else {
        PopulatePlainPages(bytesOfBlock, length);
    }
#else
    PopulatePlainPages(bytesOfBlock, length);
#endif
    header->capacity = length - sizeof(Header);
    header->mapped = length;
    return header;
}

struct KeptBlocks {
    std::mutex mutex;
    Header* blocks[kKeptBlocks] = {};

    // The smallest kept block that holds `bytes` and no more than twice
    // that; on a miss every kept block is unmapped first, so that what is
    // kept never adds to a larger image's peak.
    Header* Take(std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t best = kKeptBlocks;
        for (std::size_t i = 0; i < kKeptBlocks; ++i) {
            const Header* block = blocks[i];
            if (block && block->capacity >= bytes && block->capacity / 2 <= bytes &&
                (best == kKeptBlocks || block->capacity < blocks[best]->capacity)) {
                best = i;
            }
        }
        if (best == kKeptBlocks) {
            DropAll();
            return nullptr;
        }
        Header* block = blocks[best];
        blocks[best] = nullptr;
        return block;
    }

    void Keep(Header* block)
    {
        std::lock_guard<std::mutex> lock(mutex);
        Header* evicted = blocks[kKeptBlocks - 1];
        std::memmove(blocks + 1, blocks, (kKeptBlocks - 1) * sizeof(blocks[0]));
        blocks[0] = block;
        if (evicted) {
            ::munmap(evicted, evicted->mapped);
        }
    }

    void DropAll()
    {
        for (Header*& block : blocks) {
            if (block) {
                ::munmap(block, block->mapped);
                block = nullptr;
            }
        }
    }

    ~KeptBlocks() { DropAll(); }
};

KeptBlocks& Kept()
{
    static KeptBlocks kept;
    return kept;
}

}  // namespace

namespace ImageMemory {

void* Allocate(std::size_t bytes)
{
    const std::size_t size = bytes ? bytes : 1;
    Header* header = nullptr;
    if (kMapLargeBlocks && size >= kMappedFrom) {
        header = Kept().Take(size);
        if (header) {
            std::memset(header + 1, 0, size);
        } else {
            header = MapBlock(size);
        }
    } else if (size <= SIZE_MAX - sizeof(Header)) {
        header = static_cast<Header*>(std::calloc(1, sizeof(Header) + size));
        if (header) {
            header->capacity = size;
            header->mapped = 0;
        }
    }
    return header ? header + 1 : nullptr;
}

void Free(void* block)
{
    if (!block) {
        return;
    }
    Header* header = static_cast<Header*>(block) - 1;
    if (header->mapped) {
        Kept().Keep(header);
    } else {
        std::free(header);
    }
}

void SetHugePages(HugePages mode) { g_mode.store(static_cast<int>(mode)); }

std::size_t FreeHugeBlockBytes(const std::string& buddyinfo, std::size_t pageBytes, std::size_t hugeBytes)
{
    // "Node 0, zone   Normal  n0 n1 ... n10": free blocks of 2^k pages.
    std::size_t hugeOrder = 0;
    while ((pageBytes << hugeOrder) < hugeBytes) {
        ++hugeOrder;
    }
    std::size_t total = 0;
    std::istringstream lines(buddyinfo);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t zone = line.find("zone");
        if (zone == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(zone + 4));
        std::string name;
        fields >> name;
        unsigned long long count = 0;
        for (std::size_t order = 0; order < 64 && fields >> count; ++order) {
            if (order >= hugeOrder) {
                total += static_cast<std::size_t>(count) * (pageBytes << order);
            }
        }
    }
    return total;
}

void DropKeptBlocks()
{
    std::lock_guard<std::mutex> lock(Kept().mutex);
    Kept().DropAll();
}

}  // namespace ImageMemory
