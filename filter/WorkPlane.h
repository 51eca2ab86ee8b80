// A working plane of one Apply or smoothing call, released when it goes out
// of scope so that every exit frees it. It lives in engine memory
// (GlobalAlloc), the filter's one use of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "Win32Platform.h"

// Bytes of a packed width x rows plane, computed in 64 bits; false when the
// product does not fit size_t (it cannot then be allocated).
inline bool PlaneBytes(unsigned long width, unsigned long rows, std::size_t* bytes)
{
    const std::uint64_t w = width;
    const std::uint64_t r = rows;
    if (w != 0 && r > std::numeric_limits<std::uint64_t>::max() / w) {
        return false;
    }
    const std::uint64_t product = w * r;
    if (product > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    *bytes = static_cast<std::size_t>(product);
    return true;
}

class WorkPlane {
public:
    // Allocates width x rows bytes; data() is null when that failed or the
    // size does not fit size_t.
    WorkPlane(unsigned long width, unsigned long rows)
    {
        if (PlaneBytes(width, rows, &m_bytes)) {
            m_data = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, m_bytes));
        }
    }
    ~WorkPlane()
    {
        if (m_data) {
            GlobalFree(m_data);
        }
    }
    WorkPlane(const WorkPlane&) = delete;
    WorkPlane& operator=(const WorkPlane&) = delete;

    unsigned char* data() const { return m_data; }
    std::size_t bytes() const { return m_bytes; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_bytes = 0;
};
