// A bare Lua state whose global CallBack records the messages it receives.
#pragma once

#include <string>
#include <vector>

#include <lua.hpp>

class RecordingLuaState {
public:
    RecordingLuaState();
    ~RecordingLuaState();
    RecordingLuaState(const RecordingLuaState&) = delete;
    RecordingLuaState& operator=(const RecordingLuaState&) = delete;

    lua_State* L() const { return m_L; }
    const std::vector<std::string>& Messages() const { return m_messages; }
    void Clear() { m_messages.clear(); }
    // Replaces CallBack with a Lua function; "" on success, else the error.
    std::string Run(const std::string& chunk);

private:
    static int Record(lua_State* L);
    lua_State* m_L;
    std::vector<std::string> m_messages;
};
