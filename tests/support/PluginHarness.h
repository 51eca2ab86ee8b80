// A Lua state set up as the engine sets it up (standard libraries, the
// LBitmap metatable, a CallBack that records every message) with the real
// plug-in library loaded by dlopen and registered.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <lua.hpp>

#include "BitmapBuffer.h"
#include "RecordingLuaState.h"

class PluginHarness : public RecordingLuaState {
public:
    PluginHarness();
    ~PluginHarness();

    // Result of register_in_engine and what it printed.
    int RegisterResult() const { return m_registerResult; }
    const std::string& RegisterOutput() const { return m_registerOutput; }
    // The dlopen handle of the plug-in.
    void* Library() const { return m_library; }

    // A zero-filled bitmap owned by a new handle, stored as the global `name`.
    BitmapBuffer* NewBitmapGlobal(const char* name, unsigned width, unsigned height, ImageFormat format,
                                  unsigned stride = 0);

private:
    void* m_library = nullptr;
    int m_registerResult = -1;
    std::string m_registerOutput;
};

// Fills a bitmap's pixels with a deterministic pattern (or one value).
void FillBitmap(BitmapBuffer& bitmap, unsigned seed);
void FillBitmapValue(BitmapBuffer& bitmap, unsigned char value);
// All stride x height bytes of the bitmap.
std::vector<unsigned char> BitmapBytes(const BitmapBuffer& bitmap);
