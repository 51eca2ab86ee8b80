// A Lua state set up as the engine sets it up (standard libraries, the
// LBitmap metatable, a CallBack that records every message) with the real
// plug-in library loaded by dlopen and registered.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <lua.hpp>

#include "BitmapBuffer.h"

class PluginHarness {
public:
    PluginHarness();
    ~PluginHarness();
    PluginHarness(const PluginHarness&) = delete;
    PluginHarness& operator=(const PluginHarness&) = delete;

    lua_State* L() const { return m_L; }
    // Messages that CallBack received, oldest first.
    const std::vector<std::string>& Messages() const { return m_messages; }
    void ClearMessages() { m_messages.clear(); }
    // Result of register_in_engine and what it printed.
    int RegisterResult() const { return m_registerResult; }
    const std::string& RegisterOutput() const { return m_registerOutput; }

    // A zero-filled bitmap owned by a new handle, stored as the global `name`.
    BitmapBuffer* NewBitmapGlobal(const char* name, unsigned width, unsigned height, ImageFormat format,
                                  unsigned stride = 0);
    // Runs a chunk; returns "" on success or the error message.
    std::string Run(const std::string& chunk);

private:
    static int RecordCallBack(lua_State* L);

    lua_State* m_L = nullptr;
    void* m_library = nullptr;
    int m_registerResult = -1;
    std::string m_registerOutput;
    std::vector<std::string> m_messages;
};

// Fills a bitmap's pixels with a deterministic pattern (or one value).
void FillBitmap(BitmapBuffer& bitmap, unsigned seed);
void FillBitmapValue(BitmapBuffer& bitmap, unsigned char value);
// All stride x height bytes of the bitmap.
std::vector<unsigned char> BitmapBytes(const BitmapBuffer& bitmap);
