/*
 * Loads the plug-in into the Lua state inherited from the base class and provides bitmaps with
 * known contents to run it on. The constructor registers the bitmap type, opens the library, then
 * calls its entry point while stdout is captured. Scripts reach a bitmap through a Lua global,
 * while C++ code fills and reads the same pixels through Lock and Unlock.
 */
#include "PluginHarness.h"

#include <cstring>
#include <stdexcept>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "EngineBitmaps.h"
#include "LBitmap.h"
#include "PlainLoopSwitch.h"

PluginHarness::PluginHarness()
{
    RegisterBitmapType(L());

    // RTLD_NOW makes an unresolved function symbol fail here, with a message from dlerror(),
    // instead of in the middle of a test.
    m_library = dlopen(KIV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
    }
    auto registerInEngine = reinterpret_cast<int (*)(lua_State*)>(dlsym(m_library, "register_in_engine"));
    if (!registerInEngine) {
        throw std::runtime_error("register_in_engine not exported");
    }
    HandOverPlainLoopSwitch(m_library);
    testing::internal::CaptureStdout();
    m_registerResult = registerInEngine(L());
    m_registerOutput = testing::internal::GetCapturedStdout();
}

// The state goes first: it may hold the plug-in's functions until then.
PluginHarness::~PluginHarness()
{
    Close();
    if (m_library) {
        dlclose(m_library);
    }
}

BitmapBuffer* PluginHarness::NewBitmapGlobal(const char* name, unsigned width, unsigned height, ImageFormat format,
                                             unsigned stride)
{
    LBitmap* block = NewBitmapHandle(L());
    // Stride 0 means rows without padding: width 10 at 3 bytes per pixel gives 30.
    block->bitmap = CreateEngineBitmap(width, height, stride ? stride : width * BytesPerPixel(format), format, 0);
    lua_setglobal(L(), name);
    return block->bitmap;
}

void FillBitmap(BitmapBuffer& bitmap, unsigned seed)
{
    if (bitmap.GetHeight() == 0) {
        return;
    }
    unsigned char* rows = bitmap.Lock(0, bitmap.GetHeight());
    // Adding 1 gives seed 0 a nonzero start, since xorshift never leaves zero. From 1 the first
    // round yields 270369, whose top byte is 0.
    unsigned state = seed * 2654435761u + 1u;
    // Widened before multiplying so that a large bitmap can't overflow 32 bits; row padding is
    // counted too.
    const std::size_t bytes = static_cast<std::size_t>(bitmap.GetStride()) * bitmap.GetHeight();
    for (std::size_t i = 0; i < bytes; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        rows[i] = static_cast<unsigned char>(state >> 24);
    }
    bitmap.Unlock(rows);
}

void FillBitmapValue(BitmapBuffer& bitmap, unsigned char value)
{
    if (bitmap.GetHeight() == 0) {
        return;
    }
    unsigned char* rows = bitmap.Lock(0, bitmap.GetHeight());
    std::memset(rows, value, static_cast<std::size_t>(bitmap.GetStride()) * bitmap.GetHeight());
    bitmap.Unlock(rows);
}

std::vector<unsigned char> BitmapBytes(const BitmapBuffer& bitmap)
{
    const std::size_t bytes = static_cast<std::size_t>(bitmap.GetStride()) * bitmap.GetHeight();
    std::vector<unsigned char> copy(bytes);
    // A bitmap of height 0 is never locked and yields an empty vector.
    if (bitmap.GetHeight() != 0) {
        const unsigned char* rows = bitmap.Lock(0, bitmap.GetHeight());
        std::memcpy(copy.data(), rows, bytes);
        bitmap.Unlock(rows);
    }
    return copy;
}
