#pragma once

// A fresh LuaJIT state with the standard libraries and the pb module, and
// small helpers that run chunks under a protected call.

#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include "game/pb/ProtobufWire.h"

class PbLuaState {
public:
    PbLuaState()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_register_pb(L);
        // Collects what an encoder writes: bytes(f, ...) returns the concatenation.
        run("function bytes(encode, ...) local out = {} "
            "encode(function(s) out[#out + 1] = s end, ...) return table.concat(out) end "
            "function hex(s) return (s:gsub('.', function(c) return string.format('%02X ', c:byte()) end)) end");
    }
    ~PbLuaState() { lua_close(L); }
    PbLuaState(const PbLuaState&) = delete;
    PbLuaState& operator=(const PbLuaState&) = delete;

    // "" on success, else the error message.
    std::string run(const std::string& code)
    {
        std::string error;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            size_t size = 0;
            const char* text = lua_tolstring(L, -1, &size);
            error.assign(text ? text : "(no message)", text ? size : 12);
            lua_pop(L, 1);
        }
        return error;
    }

    // The chunk's one result through tostring (raw bytes for strings), or
    // "error: <message>".
    std::string eval(const std::string& code)
    {
        const std::string chunk = "return " + code;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string error = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        lua_getglobal(L, "tostring");
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        size_t size = 0;
        const char* text = lua_tolstring(L, -1, &size);
        std::string result(text, size);
        lua_pop(L, 1);
        return result;
    }

    lua_State* L;
};
