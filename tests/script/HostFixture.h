/*
 * Gives each test a clean starting point on a Lua state that outlives it. SetUp saves the search
 * paths and package.path, points file lookup at a new folder and empties the record of calls;
 * TearDown puts the saved values back. A test writes its files into the folder, sealed or zipped
 * by the free helpers, and runs Lua through the engine. Handlers note their arguments in a Lua
 * global, and the fixture reads them back as text, so expectations are plain string comparisons.
 */
#pragma once

// Shared fixture of the Lua host tests: the engine's one Lua state, a temp
// folder put in front of the engine's search paths, a recording handler and
// argument descriptions.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "engine/platform/FileUtils.h"
#include "script/LuaEngine.h"
#include "script/registry/ObjectRegistry.h"
#include "script/xxtea.h"
#include "toluapp/tolua++.h"

extern "C" {
#include "lauxlib.h"
}

namespace hosttest {

// A fresh folder, removed with everything in it at the end.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp replaces the six X's in place, so it needs a writable string, not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "luahost-XXXXXX").string();
        _path = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(_path); }
    // A copy's destructor would remove the folder while the original still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return _path; }
    std::string file(const std::string& relative) const { return _path + "/" + relative; }

    // Parent folders are made first, so "src/main.luac" works in an empty folder. The stream
    // closes on return, so the bytes can be read back at once.
    void write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path target = file(relative);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

private:
    std::string _path;
};

// The result is the sign in clear followed by the ciphertext. The ciphertext can hold zero bytes,
// so its length comes from the out parameter and not from a terminator. The buffer belongs to the
// caller and is freed after the copy.
inline std::string encipher(const std::string& plain, const std::string& key, const std::string& sign)
{
    unsigned length = 0;
    unsigned char* sealed = xxtea_encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                                          unsigned(plain.size()),
                                          reinterpret_cast<const unsigned char*>(key.data()),
                                          unsigned(key.size()), &length);
    std::string out = sign + std::string(reinterpret_cast<char*>(sealed), length);
    std::free(sealed);
    return out;
}

// Writes a zip archive of (entry name, bytes) pairs; returns its bytes.
inline std::string zipArchive(const std::string& path,
                              const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr) << path;
    for (const auto& entry : entries) {
        zip_fileinfo info = {};
        EXPECT_EQ(zipOpenNewFileInZip(zip, entry.first.c_str(), &info, nullptr, 0, nullptr, 0,
                                      nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        EXPECT_EQ(zipWriteInFileInZip(zip, entry.second.data(), unsigned(entry.second.size())), ZIP_OK);
        zipCloseFileInZip(zip);
    }
    // Closing writes the zip's central directory, so the file must be read back only after this.
    zipClose(zip, nullptr);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Declares a Lua class "<module>.<name>" with the given base ("" for none).
inline void declareClass(lua_State* L, const char* module, const char* name, const char* base)
{
    // The full name, such as "cc.Node", is the type's key and must be registered before the class
    // is. The class itself goes into the module's table under its short name. Each beginmodule
    // needs its endmodule, or a table stays on the stack.
    const std::string type = std::string(module) + "." + name;
    tolua_open(L);
    tolua_usertype(L, type.c_str());
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, module, 0);
    tolua_beginmodule(L, module);
    tolua_cclass(L, name, type.c_str(), base, nullptr);
    tolua_endmodule(L);
    tolua_endmodule(L);
}

// Text form of a Lua value: numbers with %.14g, strings as they are, tables
// as {a,b,...} of their array part, userdata as <lua type>@<address>.
inline std::string describe(lua_State* L, int index)
{
    // Made absolute because the branches below push values: with three values on the stack, -1
    // becomes 3 and still means the same value after a push.
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER: {
        char text[64];
        std::snprintf(text, sizeof text, "%.14g", lua_tonumber(L, index));
        return text;
    }
    case LUA_TSTRING:
        // Taken with its length, so a string with zero bytes inside is not cut short.
        return std::string(lua_tostring(L, index), lua_objlen(L, index));
    case LUA_TTABLE: {
        std::string text = "{";
        // Nested tables are described the same way, so {1, {2, 3}} gives "{1,{2,3}}". Named keys
        // are left out, and a table that contains itself must not be passed, as the recursion
        // would not end.
        for (int i = 1; i <= int(lua_objlen(L, index)); ++i) {
            lua_rawgeti(L, index, i);
            text += (i > 1 ? "," : "") + describe(L, -1);
            lua_pop(L, 1);
        }
        return text + "}";
    }
    case LUA_TUSERDATA: {
        char address[32];
        std::snprintf(address, sizeof address, "%p", tolua_tousertype(L, index, nullptr));
        // Copied before the pop, since Lua may collect the name once it is off the stack.
        const std::string type = tolua_typename(L, index); // pushes the name
        lua_pop(L, 1);
        return type + "@" + address;
    }
    default:
        return luaL_typename(L, index);
    }
}

// Must build the same text as the userdata case of describe, because tests compare the two. The
// address makes the comparison one of identity, not just of type.
inline std::string objectText(const char* luaType, const void* object)
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return std::string(luaType) + "@" + address;
}

class LuaHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        stack = engine->getLuaStack();
        L = stack->getLuaState();
        stack->clean();
        stack->clearCipherKeyAndSign();
        // Needs L, so it comes after the stack is fetched.
        run("__G__TRACKBACK__ = nil; __calls = {}; __result = nil");
        files = cocos2d::FileUtils::getInstance();
        // Saved before the next line replaces the whole list with the temp folder alone.
        savedSearchPaths = files->getSearchPaths();
        files->setSearchPaths({folder.path()});
        // Lookups cached under the former paths must not answer for this test's files.
        files->purgeCachedEntries();
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "path");
        savedPackagePath = lua_tostring(L, -1);
        lua_pop(L, 2);
    }

    void TearDown() override
    {
        stack->clean();
        stack->clearCipherKeyAndSign();
        lua_getglobal(L, "package");
        lua_pushstring(L, savedPackagePath.c_str());
        lua_setfield(L, -2, "path");
        lua_pop(L, 1);
        run("__G__TRACKBACK__ = nil");
        files->setSearchPaths(savedSearchPaths);
        files->purgeCachedEntries();
    }

    // Runs Lua text that must not fail.
    void run(const std::string& code)
    {
        // A failed ASSERT leaves only this function, and the calling test goes on. On success the
        // whole stack is emptied, so callers must keep no values on it across a call.
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    // A handler id for the function that the text evaluates to.
    int handlerOf(const std::string& functionExpression)
    {
        const std::string code = "return " + functionExpression;
        // Loading and running both leave their error message on top of the stack, so one branch
        // reports either. The caller then gets 0 in place of a handler.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_settop(L, 0);
            return 0;
        }
        const int handler = refid_ref_function(L, -1, 0);
        lua_settop(L, 0);
        return handler;
    }

    // A handler that appends its arguments to the global __calls and
    // returns what the result expression gives at call time.
    int recordingHandler(const std::string& result = "__result")
    {
        // The result expression is pasted in as source, so with the default a test can change
        // __result between calls. The count is stored as n because nil arguments leave holes: a
        // call with (1, nil) records n = 2.
        return handlerOf("function(...) __calls[#__calls + 1] = {n = select('#', ...), ...} "
                         "return " + result + " end");
    }

    int callCount()
    {
        lua_getglobal(L, "__calls");
        const int count = int(lua_objlen(L, -1));
        lua_pop(L, 1);
        return count;
    }

    // The arguments of recorded call number `call` (from 1), described.
    std::vector<std::string> callArguments(int call)
    {
        // A call number that was not recorded gives an empty list, just like a recorded call
        // without arguments; callCount tells them apart.
        std::vector<std::string> arguments;
        const int top = lua_gettop(L);
        lua_getglobal(L, "__calls");
        lua_rawgeti(L, -1, call);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "n");
            const int count = int(lua_tointeger(L, -1));
            lua_pop(L, 1);
            for (int i = 1; i <= count; ++i) {
                lua_rawgeti(L, -1, i);
                arguments.push_back(describe(L, -1));
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top);
        return arguments;
    }

    // An unset global reads as "nil".
    std::string global(const char* name)
    {
        lua_getglobal(L, name);
        std::string text = describe(L, -1);
        lua_pop(L, 1);
        return text;
    }

    // As a member, the folder exists before SetUp and is removed only after TearDown has restored
    // the search paths.
    TempFolder folder;
    // These pointers are borrowed from the engine; the fixture sets them in SetUp and frees none
    // of them.
    cocos2d::LuaEngine* engine = nullptr;
    cocos2d::LuaStack* stack = nullptr;
    cocos2d::FileUtils* files = nullptr;
    lua_State* L = nullptr;
    std::vector<std::string> savedSearchPaths;
    std::string savedPackagePath;
};

} // namespace hosttest
