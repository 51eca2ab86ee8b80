/*
 * Gives scripts a CallBack global that appends its argument to a list held by the C++ object.
 */
#include "RecordingLuaState.h"

RecordingLuaState::RecordingLuaState() : m_L(luaL_newstate())
{
    luaL_openlibs(m_L);
    // Record is static, so the object travels as the closure's upvalue; it must therefore keep its
    // address while the state is open.
    lua_pushlightuserdata(m_L, this);
    lua_pushcclosure(m_L, &RecordingLuaState::Record, 1);
    lua_setglobal(m_L, "CallBack");
}

RecordingLuaState::~RecordingLuaState() { Close(); }

void RecordingLuaState::Close()
{
    if (m_L) {
        lua_close(m_L);
        m_L = nullptr;
    }
}

int RecordingLuaState::Record(lua_State* L)
{
    auto* self = static_cast<RecordingLuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
    self->m_messages.emplace_back(luaL_checkstring(L, 1));
    return 0;
}

std::string RecordingLuaState::Run(const std::string& chunk)
{
    if (luaL_loadstring(m_L, chunk.c_str()) != 0 || lua_pcall(m_L, 0, 0, 0) != 0) {
        // lua_tostring gives null for an error value such as a table.
        std::string error = lua_tostring(m_L, -1) ? lua_tostring(m_L, -1) : "(no message)";
        lua_pop(m_L, 1);
        return error;
    }
    return "";
}
