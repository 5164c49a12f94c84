// libFuzzer entry for string.pack and string.unpack: the first byte gives a
// format's length, the format follows, the rest is the data. Unpacking
// arbitrary data with an arbitrary format, and packing what came out again,
// either works or raises a Lua error; unpacking never reads past the data.
#include <algorithm>
#include <string>

#include "extensions/pack/lua_pack.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace {

constexpr const char* kRoundTrip = R"(
local data, format = ...
local results = { pcall(string.unpack, data, format) }
if not results[1] then return true end
local next = results[2]
if type(next) ~= 'number' or next < 1 or next > #data + 1 then return false end
pcall(string.pack, format, unpack(results, 3, table.maxn(results)))
return true
)";

lua_State* NewState()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, luaopen_pack);
    lua_call(L, 0, 0);
    if (luaL_loadstring(L, kRoundTrip) != 0)
        fuzz_support::Fail("the round trip does not compile");
    lua_setglobal(L, "roundTrip");
    return L;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lua_State* L = NewState(); // lives as long as the run
    if (size == 0)
        return 0;
    const size_t formatLength = std::min<size_t>(data[0] % 32, size - 1);
    const char* bytes = reinterpret_cast<const char*>(data);
    lua_getglobal(L, "roundTrip");
    lua_pushlstring(L, bytes + 1 + formatLength, size - 1 - formatLength);
    lua_pushlstring(L, bytes + 1, formatLength);
    if (lua_pcall(L, 2, 1, 0) != 0)
        fuzz_support::Fail(lua_tostring(L, -1));
    const bool kept = lua_toboolean(L, -1) != 0;
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    if (!kept)
        fuzz_support::Fail("string.unpack returned a position outside the data");
    return 0;
}
