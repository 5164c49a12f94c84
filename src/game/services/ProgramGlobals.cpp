/*
 * Gives Lua scripts three globals: one reports the program folder, one starts another game
 * process, and one starts the update launcher and ends this process. Both starts build a path in
 * the program folder and hand it to the platform's process starter. Scripts see the globals once
 * lua_register_program_globals has run on their state.
 */
#include "game/services/ProgramGlobals.h"

#include "game/services/TextFunctions.h"
#include "platform/Process.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

const char* const kUpdatePackageName = "OrvaneAutoUpdate";

namespace {

// A program in the program folder, never a bare name that PATH would resolve.
std::string programInOwnFolder(const char* name)
{
    std::string folder = GetExeDirectory();
    // With no folder known, "Orvane" becomes "./Orvane": the slash keeps it a path.
    return (folder.empty() ? std::string("./") : folder) + name;
}

} // namespace

bool StartUpdateLauncher(const std::string& url, const std::string& packageName)
{
    if (url.empty())
        return false;
    return platform::processStarter()->startDetached(programInOwnFolder("Wendrel"), {url, packageName});
}

bool StartGameInstance()
{
    return platform::processStarter()->startDetached(programInOwnFolder("Orvane"), {});
}

int lua_GetPCWritablePath(lua_State* L)
{
    std::string folder = GetExeDirectory();
    lua_pushlstring(L, folder.c_str(), folder.size());
    return 1;
}

int lua_RestartGame(lua_State* L)
{
    StartGameInstance();
    lua_pushnumber(L, 0);
    return 1;
}

int lua_UpdateClient(lua_State* L)
{
    // The top is also the index of the last argument: with two arguments, index 2 is read.
    int top = lua_gettop(L);
    size_t length = 0;
    // With no argument this raises the argument error for argument 1.
    const char* url = luaL_checklstring(L, top > 0 ? top : 1, &length);
    // An empty URL or a failed start falls through, so the game keeps running.
    if (length > 0 && StartUpdateLauncher(std::string(url, length), kUpdatePackageName))
        platform::exitProcessNow(0);
    lua_pushnumber(L, 0);
    return 1;
}

void lua_register_program_globals(lua_State* L)
{
    const struct
    {
        const char* name;
        lua_CFunction function;
    } globals[] = {
        {"GetPCWritablePath", lua_GetPCWritablePath},
        {"RestartGame", lua_RestartGame},
        {"UpdateClient", lua_UpdateClient},
    };
    for (const auto& g : globals) {
        lua_pushcclosure(L, g.function, 0);
        // Pops the closure, leaving the stack balanced on each pass.
        lua_setfield(L, LUA_GLOBALSINDEX, g.name);
    }
}
