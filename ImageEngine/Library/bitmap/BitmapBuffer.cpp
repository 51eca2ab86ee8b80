// The engine's bitmap: pixel storage of its own, and a checked lock discipline.
//
// Misuse of Lock/Unlock (a second lock of the same form, an unlock with a
// foreign pointer, rows outside the image, destruction while locked) is a
// programming error of the caller; it is reported and the process aborts, so
// that tests cannot pass over it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "BitmapBuffer.h"
#include "EngineTesting.h"
#include "ImageMemory.h"

namespace {

// No engine image comes near this; a request beyond it is a corrupt size,
// refused before the allocator is asked.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t(1) << 34;

// Guards both the switch and the records, so bitmaps locked on different threads append whole
// entries in turn. It does not cover the lock pointers inside a bitmap.
std::mutex g_journalMutex;
bool g_journalOn = false;
std::vector<EngineTesting::LockRecord> g_journal;

// The lock methods call this after their checks and after the state has changed, so a misuse that
// aborts leaves no record.
void Journal(const BitmapBuffer* bitmap, EngineTesting::LockForm form, bool unlock, unsigned firstRow, unsigned rows)
{
    std::lock_guard<std::mutex> guard(g_journalMutex);
    if (g_journalOn) {
        g_journal.push_back({bitmap, form, unlock, firstRow, rows});
    }
}

[[noreturn]] void Misuse(const BitmapBuffer* bitmap, const char* what)
{
    std::fprintf(stderr, "BitmapBuffer %p: %s\n", static_cast<const void*>(bitmap), what);
    std::fflush(stderr);
    std::abort();
}

// Runs from the constructor's initializer list, so bad geometry or a failed allocation leaves by
// exception and no bitmap comes into being. A height of 0 still yields a real block, because
// Allocate treats 0 bytes as 1.
unsigned char* AllocatePixels(unsigned width, unsigned height, unsigned stride, ImageFormat format)
{
    const unsigned bpp = BytesPerPixel(format);
    if (bpp == 0) {
        throw std::invalid_argument("unknown pixel format");
    }
    // Compared in 64 bits: a width of 2^30 at 4 bytes per pixel would wrap to 0 in 32 bits, and
    // any stride would then pass.
    if (static_cast<std::uint64_t>(stride) < static_cast<std::uint64_t>(width) * bpp) {
        throw std::invalid_argument("stride smaller than a row of pixels");
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(stride) * height;
    // The second test matters where size_t has 32 bits: 5 GB is below the engine's limit, but the
    // cast below would cut it to 1 GB.
    if (bytes > kMaxPixelBytes || bytes > std::numeric_limits<std::size_t>::max()) {
        throw std::bad_alloc();
    }
    void* pixels = ImageMemory::Allocate(static_cast<std::size_t>(bytes));
    if (!pixels) {
        throw std::bad_alloc();
    }
    return static_cast<unsigned char*>(pixels);
}

}  // namespace

unsigned BytesPerPixel(ImageFormat format)
{
    switch (format) {
    case IF_XRGB32:
    case IF_BGRX32:
    case IF_XBGR32:
        return 4;
    case IF_RGB24:
    case IF_BGR24:
        return 3;
    case IF_GRAY8:
        return 1;
    }
    // Reached only by a value outside the enumeration; AllocatePixels takes the 0 as an unknown
    // format.
    return 0;
}

// The palette pointer is stored as given, and the destructor frees only the pixels.
BitmapBuffer::BitmapBuffer(unsigned int width, unsigned int height, unsigned int stride, ImageFormat format, int tag,
                           int flags, const kiv_palette* palette, bool sharedPalette)
    : m_width(width),
      m_height(height),
      m_stride(stride),
      m_format(format),
      m_tag(tag),
      m_flags(flags),
      m_palette(palette),
      m_sharedPalette(sharedPalette),
      m_pixels(AllocatePixels(width, height, stride, format)),
      m_readLock(nullptr),
      m_writeLock(nullptr)
{
}

BitmapBuffer::~BitmapBuffer()
{
    if (m_readLock || m_writeLock) {
        Misuse(this, "destroyed while locked");
    }
    ImageMemory::Free(m_pixels);
}

namespace {
void CheckRows(const BitmapBuffer* bitmap, unsigned firstRow, unsigned rows)
{
    // The sum is taken in 64 bits, since row 4294967295 plus 2 rows would wrap to 1 and pass. Zero
    // rows starting exactly at the height are accepted.
    if (static_cast<std::uint64_t>(firstRow) + rows > bitmap->GetHeight()) {
        Misuse(bitmap, "Lock of rows outside the image");
    }
}
}  // namespace

// Chosen when the bitmap is const at the call; a non-const one gets the write form. Each form
// checks only its own pointer, so one read and one write lock may be held together.
const unsigned char* BitmapBuffer::Lock(unsigned int firstRow, unsigned int rows) const
{
    if (m_readLock) {
        Misuse(this, "second read Lock before Unlock");
    }
    CheckRows(this, firstRow, rows);
    m_readLock = m_pixels + static_cast<std::size_t>(firstRow) * m_stride;
    Journal(this, EngineTesting::LockForm::Read, false, firstRow, rows);
    return m_readLock;
}

unsigned char* BitmapBuffer::Lock(unsigned int firstRow, unsigned int rows)
{
    if (m_writeLock) {
        Misuse(this, "second write Lock before Unlock");
    }
    CheckRows(this, firstRow, rows);
    // Widened before multiplying: row 65536 at a stride of 65536 lies 2^32 bytes in, which 32 bits
    // would turn into 0.
    m_writeLock = m_pixels + static_cast<std::size_t>(firstRow) * m_stride;
    Journal(this, EngineTesting::LockForm::Write, false, firstRow, rows);
    return m_writeLock;
}

void BitmapBuffer::Unlock(const unsigned char* pointer) const
{
    // Without the first test, a null pointer would match the null m_readLock of an unlocked bitmap
    // and pass as a valid Unlock.
    if (!m_readLock || pointer != m_readLock) {
        Misuse(this, "read Unlock without the pointer of the read Lock");
    }
    m_readLock = nullptr;
    Journal(this, EngineTesting::LockForm::Read, true, 0, 0);
}

// The pointer's type picks the form on a non-const bitmap: an unsigned char* ends the write lock,
// a const unsigned char* the read lock.
void BitmapBuffer::Unlock(unsigned char* pointer)
{
    if (!m_writeLock || pointer != m_writeLock) {
        Misuse(this, "write Unlock without the pointer of the write Lock");
    }
    m_writeLock = nullptr;
    Journal(this, EngineTesting::LockForm::Write, true, 0, 0);
}

namespace EngineTesting {

void StartLockJournal()
{
    std::lock_guard<std::mutex> guard(g_journalMutex);
    g_journal.clear();
    g_journalOn = true;
}

std::vector<LockRecord> StopLockJournal()
{
    std::lock_guard<std::mutex> guard(g_journalMutex);
    g_journalOn = false;
    std::vector<LockRecord> records;
    // The swap hands over the records without copying and leaves the journal empty.
    records.swap(g_journal);
    return records;
}

}  // namespace EngineTesting
