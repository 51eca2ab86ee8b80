// A Lua state with the standard libraries whose global CallBack records the
// messages it receives.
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
    // Messages that CallBack received, oldest first.
    const std::vector<std::string>& Messages() const { return m_messages; }
    void ClearMessages() { m_messages.clear(); }
    // Runs a chunk; returns "" on success or the error message.
    std::string Run(const std::string& chunk);

protected:
    // Closes the state ahead of the destructor (for owners of libraries that
    // must outlive it). Idempotent.
    void Close();

private:
    static int Record(lua_State* L);
    lua_State* m_L;
    std::vector<std::string> m_messages;
};
