/*
 * Runs Lua files, buffers, modules and zip archives through the engine and its LuaStack and checks
 * which file is picked, how enciphered chunks are opened and what the error says. Test files are
 * written into the fixture's folder, and many scripts leave a mark in globals such as __ran, which
 * the tests read back. The fixture's Lua state is shared by the whole process, so marks are reset
 * before use and several tests remove the modules they loaded; otherwise a repeated require would
 * return the cached value and load nothing.
 */
#include "HostFixture.h"

#include "script/LuaScriptLoader.h"
#include "support/NamedPipe.h"

namespace {

using hosttest::encipher;

const std::string kKey = "k6keyx";
const std::string kSign = "SIGNATURE!";

class ScriptLoadingTest : public hosttest::LuaHostTest
{
protected:
    // Once key and sign are set, only data that begins with the sign is deciphered; a test that
    // needs another key calls this again.
    void cipherOn(const std::string& key = kKey)
    {
        stack->setCipherKeyAndSign(key.data(), int(key.size()), kSign.data(), int(kSign.size()));
    }

    void setPackagePath(const std::string& path)
    {
        lua_getglobal(L, "package");
        lua_pushstring(L, path.c_str());
        lua_setfield(L, -2, "path");
        lua_pop(L, 1);
    }

    // require's error text, or "" when it succeeded.
    std::string requireError(const std::string& module)
    {
        lua_getglobal(L, "require");
        lua_pushstring(L, module.c_str());
        std::string message;
        if (lua_pcall(L, 1, 1, 0) != 0)
            message = lua_tostring(L, -1);
        // The call leaves one value either way, a result or the error, and it is dropped here
        // after the text was copied.
        lua_settop(L, 0);
        return message;
    }

    bool preloaded(const std::string& module)
    {
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        lua_getfield(L, -1, module.c_str());
        const bool isFunction = lua_isfunction(L, -1);
        lua_settop(L, 0);
        return isFunction;
    }
};

TEST_F(ScriptLoadingTest, ExecuteScriptFileProbesSourceBeforeCompiled)
{
    struct Case {
        std::vector<std::string> present;
        std::string argument;
        std::string expectedRun; // "" when nothing runs
    };
    // The argument loses an ending that begins with .lua, then .lua is tried before .luac, and
    // last the name itself. So x.luacfg becomes x and runs x.lua although x.luacfg exists, while
    // a.lua.bak keeps its whole name and finds a.lua.bak.luac, not a.lua.
    const Case cases[] = {
        {{"app/main.lua", "app/main.luac"}, "app/main.lua", "app/main.lua"},
        {{"app/main.luac"}, "app/main.lua", "app/main.luac"},
        {{"app/main.lua", "app/main.luac"}, "app/main.luac", "app/main.lua"},
        {{"x.lua", "x.luacfg"}, "x.luacfg", "x.lua"},
        {{"a.lua.bak.luac", "a.lua"}, "a.lua.bak", "a.lua.bak.luac"},
        {{"plain"}, "plain", "plain"},
        {{}, "missing.lua", ""},
    };
    int number = 0;
    for (const Case& c : cases) {
        // A folder of its own for each case, so that files of an earlier case cannot answer for a
        // missing one.
        const std::string base = "case" + std::to_string(++number) + "/";
        for (const std::string& file : c.present)
            folder.write(base + file, "__ran = '" + file + "' return 5");
        run("__ran = nil");
        // The chunk's own return value comes back, so 5 shows that it ran, and 0 stands for
        // nothing run.
        const int result = engine->executeScriptFile((base + c.argument).c_str());
        EXPECT_EQ(global("__ran"), c.expectedRun.empty() ? "nil" : c.expectedRun) << c.argument;
        EXPECT_EQ(result, c.expectedRun.empty() ? 0 : 5) << c.argument;
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST_F(ScriptLoadingTest, CompiledPlainAndEncipheredChunksRun)
{
    run("__bytecode = string.dump(function() __ran = 'bytecode' return 2 end)");
    lua_getglobal(L, "__bytecode");
    size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    // Bytecode may hold zero bytes, so the string is built from the length; it is copied before
    // the stack is cleared, after which the pointer could go stale.
    folder.write("compiled.luac", std::string(bytes, length));
    lua_settop(L, 0);
    EXPECT_EQ(engine->executeScriptFile("compiled.luac"), 2);
    EXPECT_EQ(global("__ran"), "bytecode");

    folder.write("sealed.luac", encipher("__ran = 'sealed' return 3", kKey, kSign));
    folder.write("open.luac", "__ran = 'open' return 4");
    folder.write("broken.lua", "this is not lua");
    EXPECT_EQ(engine->executeScriptFile("sealed.luac"), 0) << "cipher off: the sign is not Lua";
    cipherOn();
    EXPECT_EQ(engine->executeScriptFile("sealed.luac"), 3);
    EXPECT_EQ(global("__ran"), "sealed");
    EXPECT_EQ(engine->executeScriptFile("open.luac"), 4) << "unsigned chunks stay plain";
    EXPECT_EQ(engine->executeScriptFile("broken.lua"), 0);

    run("__ran = nil");
    cipherOn("another");
    EXPECT_EQ(engine->executeScriptFile("sealed.luac"), 0) << "a wrong key is a load error";
    EXPECT_EQ(global("__ran"), "nil");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptLoadingTest, LoadBufferReportsAChunkThatFailsToDecipher)
{
    cipherOn();
    const std::string sealed = encipher("return 1", "wrong key", kSign);
    EXPECT_NE(stack->loadBuffer(L, sealed.data(), sealed.size(), "game/level.luac"), 0);
    EXPECT_EQ(hosttest::describe(L, -1), "failed to decipher chunk 'game/level.luac'");
    lua_settop(L, 0);

    // The sign alone, with no data behind it, is an error and not an empty chunk.
    const std::string onlySign = kSign;
    EXPECT_NE(stack->loadBuffer(L, onlySign.data(), onlySign.size(), "short"), 0);
    lua_settop(L, 0);
    // These 8 bytes are fewer than the 10 of the sign, so the chunk cannot be signed and is
    // compiled as plain Lua.
    EXPECT_EQ(stack->loadBuffer(L, "return 1", 8, "shorter than the sign"), 0);
    lua_settop(L, 0);
}

TEST_F(ScriptLoadingTest, RequireProbesCompiledBeforeSourcePerPathEntry)
{
    folder.write("src/update/UpdateApp.lua", "return 'source'");
    folder.write("src/update/UpdateApp.luac", "return 'compiled'");
    folder.write("lib/only/here.lua", "return 'from lib'");
    folder.write("mods/a/b.lua", "return 'whole prefix'");
    // Dots in a module name become slashes, and the entries are tried in order. The module
    // only.here misses in ./ and is found as lib/only/here.lua; mods/ has no question mark, so the
    // whole entry serves as the prefix and a.b becomes mods/a/b.lua.
    setPackagePath("./?.lua;lib/?.lua;mods/");
    run("__which = require('src.update.UpdateApp')");
    EXPECT_EQ(global("__which"), "compiled");
    run("__which = require('only.here')");
    EXPECT_EQ(global("__which"), "from lib");
    run("__which = require('a.b')");
    EXPECT_EQ(global("__which"), "whole prefix");

    const std::string missing = requireError("no.such.module");
    EXPECT_NE(missing.find("module 'no.such.module' not found"), std::string::npos) << missing;

    folder.write("bad/syntax.lua", "return (");
    setPackagePath("./?.lua");
    EXPECT_NE(requireError("bad.syntax").find("bad/syntax.lua"), std::string::npos);

    cipherOn();
    folder.write("sealed/mod.luac", encipher("return 'deciphered'", kKey, kSign));
    run("__which = require('sealed.mod')");
    EXPECT_EQ(global("__which"), "deciphered");
    folder.write("sealed/wrong.luac", encipher("return 'never'", "other key", kSign));
    EXPECT_NE(requireError("sealed.wrong").find("failed to decipher chunk 'sealed/wrong.luac'"),
              std::string::npos);
    run("package.loaded['src.update.UpdateApp'] = nil; package.loaded['only.here'] = nil; "
        "package.loaded['a.b'] = nil; package.loaded['sealed.mod'] = nil");
}

// A ciphered module under a .lua name is also what Lua's own file loader
// finds: when it fails to decipher, require must say so, not go on to
// compile the ciphered bytes as source.
TEST_F(ScriptLoadingTest, ACipheredModuleThatFailsToDecipherIsRequiresErrorAndIsNotCompiled)
{
    cipherOn();
    setPackagePath("./?.lua");
    const std::string sealed = encipher("__ran = true return 1", kKey, kSign);
    // Besides the wrong key, the chunk is cut by five bytes and by four, so that a loss of a whole
    // multiple of four bytes has to be noticed as well.
    const struct
    {
        const char* module;
        std::string bytes;
    } cases[] = {
        {"wrongkey", encipher("__ran = true return 1", "another key", kSign)},
        {"cutshort", sealed.substr(0, sealed.size() - 5)},
        {"cutword", sealed.substr(0, sealed.size() - 4)},
    };
    run("__ran = nil"); // the state is the process's: other tests set it too
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        folder.write(std::string("sealed/") + c.module + ".lua", c.bytes);
        // The whole message is compared, so an added complaint from another loader or a compile
        // error would fail the test.
        EXPECT_EQ(requireError(std::string("sealed.") + c.module),
                  std::string("failed to decipher chunk 'sealed/") + c.module + ".lua'");
        // Nil becomes false, but a true left by a chunk that ran would stay true.
        run("__ran = __ran or false");
        EXPECT_EQ(global("__ran"), "false");
    }
    // The one that deciphers still loads.
    folder.write("sealed/fine.lua", sealed);
    run("package.loaded['sealed.fine'] = nil require('sealed.fine')"); // loaded afresh in a repeated run
    EXPECT_EQ(global("__ran"), "true");
}

// A pipe by a module's name would hold require (and the program's start)
// until something wrote to it: it is require's error instead.
TEST_F(ScriptLoadingTest, AModuleFileThatIsAPipeIsRequiresErrorWithoutWaiting)
{
    folder.write("pipes/.keep", "");
    const struct
    {
        const char* file;
        const char* module;
    } cases[] = {
        {"pipes/source.lua", "pipes.source"},
        {"pipes/compiled.luac", "pipes.compiled"},
    };
    // The entry carries the folder's path, so the error names the pipe exactly as the test does.
    setPackagePath(folder.path() + "/?.lua");
    for (const auto& c : cases) {
        const std::string pipe = folder.path() + "/" + c.file;
        ASSERT_TRUE(makeNamedPipe(pipe)) << pipe;
        std::string error;
        EXPECT_TRUE(returnsWithoutWaitingOnPipes([&] { error = requireError(c.module); }, {pipe})) << c.module;
        EXPECT_EQ(error, "cannot read '" + pipe + "': not a regular file") << c.module;
    }
}

TEST_F(ScriptLoadingTest, SearchPathsAndLoaders)
{
    setPackagePath("P");
    stack->addSearchPath("res");
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    EXPECT_EQ(hosttest::describe(L, -1), "P;res/?.lua");
    lua_settop(L, 0);

    lua_State* fresh = luaL_newstate();
    luaL_openlibs(fresh);
    cocos2d::LuaStack* bare = cocos2d::LuaStack::createWithState(fresh);
    bare->retain();
    luaL_dostring(fresh, "__first = package.loaders[1]; __second = package.loaders[2]");
    ASSERT_EQ(luaL_dostring(fresh, "return #package.loaders"), 0);
    EXPECT_EQ(lua_tointeger(fresh, -1), 4);
    lua_settop(fresh, 0);
    bare->addLuaLoader(nullptr);
    // The null loader adds nothing; this one goes in at place 2, behind the preload loader, and
    // moves the old second to place 3, which takes the count from 4 to 5.
    bare->addLuaLoader(lua_module_loader);
    ASSERT_EQ(luaL_dostring(fresh,
                            "return #package.loaders == 5 and package.loaders[1] == __first and "
                            "package.loaders[3] == __second"),
              0);
    EXPECT_TRUE(lua_toboolean(fresh, -1));
    lua_getglobal(fresh, "package");
    lua_getfield(fresh, -1, "loaders");
    lua_rawgeti(fresh, -1, 2);
    EXPECT_EQ(lua_tocfunction(fresh, -1), lua_module_loader);
    bare->release(); // closes the state
}

TEST_F(ScriptLoadingTest, ReloadModuleRequiresAgainWithoutBuildingSource)
{
    folder.write("counter.lua", "__loads = (__loads or 0) + 1 return __loads");
    setPackagePath("./?.lua");
    // The second require takes the cached value, so the file runs once and the count is 1;
    // reloadModule makes it run again, which gives 2.
    run("__loads = 0; require('counter'); require('counter')");
    EXPECT_EQ(global("__loads"), "1");
    EXPECT_EQ(engine->reloadModule("counter"), 0);
    EXPECT_EQ(global("__loads"), "2");
    EXPECT_EQ(engine->reloadModule(""), 1);
    EXPECT_EQ(engine->reloadModule(nullptr), 1);
    EXPECT_EQ(global("__loads"), "2");

    run("__pwned = nil");
    // Pasted between quotes into Lua source, this name would end the string and run the
    // assignment. The global stays nil because the name is not built into source; no such module
    // exists, yet the result is 0, unlike the 1 for an empty or null name.
    EXPECT_EQ(engine->reloadModule("x'); __pwned = true; --"), 0);
    EXPECT_EQ(global("__pwned"), "nil");
    EXPECT_EQ(lua_gettop(L), 0);
    run("package.loaded.counter = nil");
}

TEST_F(ScriptLoadingTest, ZipArchivesFillPreload)
{
    cipherOn();
    // Entry names lose their extension, and slashes of both kinds become dots, so a\b.luac is
    // filed as a.b. Entries that do not compile, are empty or fail to decipher are left out
    // without making the archive fail.
    hosttest::zipArchive(folder.file("plain.zip"),
                         {{"src/app/views/Main.lua", "return 'main view'"},
                          {"a\\b.luac", "return 'backslash'"},
                          {"broken.lua", "return ("},
                          {"good.lua", "return 'good'"},
                          {"empty.lua", ""},
                          {"sealed.luac", encipher("return 'sealed entry'", kKey, kSign)},
                          {"wrongkey.luac", encipher("return 'never'", "nope", kSign)}});
    EXPECT_TRUE(stack->loadChunksFromZIP("plain.zip"));
    EXPECT_EQ(lua_gettop(L), 0);
    for (const char* module : {"src.app.views.Main", "a.b", "good", "sealed"})
        EXPECT_TRUE(preloaded(module)) << module;
    for (const char* module : {"broken", "empty", "wrongkey"})
        EXPECT_FALSE(preloaded(module)) << module;
    run("assert(require('src.app.views.Main') == 'main view' and require('sealed') == 'sealed entry')");
    run("assert(require('a.b') == 'backslash')");

    const std::string inner = hosttest::zipArchive(folder.file("inner.zip"),
                                                   {{"whole/sealed.lua", "return 'inside'"}});
    // Here the archive itself is enciphered while the entry inside is plain, so deciphering has to
    // come before the zip is read.
    folder.write("whole.zip", encipher(inner, kKey, kSign));
    EXPECT_TRUE(stack->loadChunksFromZIP("whole.zip"));
    EXPECT_TRUE(preloaded("whole.sealed"));

    // The directory of a zip archive stands at its end, so half the file has lost it.
    folder.write("truncated.zip", inner.substr(0, inner.size() / 2));
    folder.write("garbage.zip", std::string(300, '\x5a'));
    folder.write("wrongkey.zip", encipher(inner, "nope", kSign));
    folder.write("onlysign.zip", kSign);
    for (const char* archive : {"truncated.zip", "garbage.zip", "wrongkey.zip", "onlysign.zip", "none.zip"})
        EXPECT_FALSE(stack->loadChunksFromZIP(archive)) << archive;

    lua_settop(L, 0);
    EXPECT_EQ(stack->luaLoadChunksFromZIP(L), 0) << "no argument, no result";
    EXPECT_EQ(lua_gettop(L), 0);
    // Both tables are cleared: preload would go on serving these modules to later tests, and
    // loaded would hand out their cached results.
    run("for _, m in ipairs({'src.app.views.Main', 'a.b', 'good', 'sealed', 'whole.sealed'}) do "
        "package.preload[m] = nil; package.loaded[m] = nil end");
}

} // namespace
