// The Lua C modules from the static archives are reachable with `require`.
#include "script/preload/LuaCModules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LuaCModulesTest, RequireFindsEveryModuleInPreload)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // Nothing may come from the file system.
    ASSERT_EQ(luaL_dostring(L, "package.path = ''; package.cpath = ''"), 0);
    lua_preload_c_modules(L);
    EXPECT_EQ(lua_gettop(L), 0);

    struct Case
    {
        const char* name;
        const char* check; // a Lua expression using `m`, the module
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"cjson", "m.encode({1, 2}) .. tostring(m.decode('{\"a\":3}').a)", "[1,2]3"},
        {"zlib", "(m.inflate()((m.deflate()('hello', 'finish'))))", "hello"},
        {"lfs", "type(m.currentdir())", "string"},
        {"socket.core", "type(m.gettime())", "number"},
        {"mime.core", "(m.b64('abc'))", "YWJj"},
    };
    for (const Case& c : cases) {
        const std::string code = std::string("local m = require('") + c.name + "') return " + c.check;
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << c.name << ": " << lua_tostring(L, -1);
        EXPECT_STREQ(lua_tostring(L, -1), c.expected) << c.name;
        lua_settop(L, 0);
    }
    lua_close(L);
}

} // namespace
