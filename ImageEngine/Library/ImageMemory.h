// Storage for image-sized blocks: bitmaps, decoded files, encoder buffers.
//
// The first touch of fresh memory costs more than most passes over an image
// (72 MB: 28 ms in plain pages faulted one by one), so a large block is
// mapped on a 2 MB boundary, offered to the kernel's transparent huge pages
// (which a block must ask for on most machines) and faulted in whole at
// once. Huge pages are asked for only while the kernel has free 2 MB blocks
// for them, and given up for the rest of a block, and for the blocks of the
// next seconds, as soon as one is slow to come: a fault that has to compact
// memory, or that a hypervisor has to back again after the guest reported
// its free memory, costs several times what plain pages cost. A freed block
// is kept for the next one of about its size, so that a batch's next image
// lands on pages already mapped.
#pragma once

#include <cstddef>
#include <string>

#include "EngineExport.h"

namespace ImageMemory {

// A zero-filled block of at least `bytes` (1 when 0), aligned as malloc
// aligns, or null when it cannot be had.
IMAGEENGINE_API void* Allocate(std::size_t bytes);
// Gives back a block of Allocate; null is ignored.
IMAGEENGINE_API void Free(void* block);

enum class HugePages {
    Auto,    // when the kernel has the free 2 MB blocks ready
    Never,   // plain pages only
    Always,  // asked for and kept, however slow they come
};
// For tests and benchmarks; Auto by default, or what the environment's
// IMAGEENG_HUGE_PAGES (always, never, auto) says.
IMAGEENGINE_API void SetHugePages(HugePages mode);

// Bytes in free blocks of at least `hugeBytes` that /proc/buddyinfo's text
// `buddyinfo` lists (pages of `pageBytes`), all zones together.
IMAGEENGINE_API std::size_t FreeHugeBlockBytes(const std::string& buddyinfo, std::size_t pageBytes,
                                               std::size_t hugeBytes);

// Kept freed blocks are dropped (for tests that count mapped memory).
IMAGEENGINE_API void DropKeptBlocks();

}  // namespace ImageMemory

// Owns one block of ImageMemory.
class ImageBlock {
public:
    ImageBlock() = default;
    ImageBlock(const ImageBlock&) = delete;
    ImageBlock& operator=(const ImageBlock&) = delete;
    ImageBlock(ImageBlock&& other) noexcept : m_data(other.m_data), m_size(other.m_size)
    {
        other.m_data = nullptr;
        other.m_size = 0;
    }
    ImageBlock& operator=(ImageBlock&& other) noexcept
    {
        if (this != &other) {
            ImageMemory::Free(m_data);
            m_data = other.m_data;
            m_size = other.m_size;
            other.m_data = nullptr;
            other.m_size = 0;
        }
        return *this;
    }
    ~ImageBlock() { ImageMemory::Free(m_data); }

    // Replaces the block with a zero-filled one of `bytes`; false (and
    // empty) when it cannot be had.
    bool Reset(std::size_t bytes)
    {
        ImageMemory::Free(m_data);
        m_size = 0;
        m_data = static_cast<unsigned char*>(ImageMemory::Allocate(bytes));
        if (m_data) {
            m_size = bytes;
        }
        return m_data != nullptr;
    }

    unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};
