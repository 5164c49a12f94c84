/*
 * Runs a sealed main script that calls back into C++ to load a sealed archive and then requires a
 * module from it, with the stack's key and sign set before the script runs.
 */
#include "HostFixture.h"

#include "support/LogCapture.h"

namespace {

// The role of cc.LuaLoadChunksFromZIP: the archive loader of the engine's stack.
int loadChunks(lua_State* L)
{
    return cocos2d::LuaEngine::getInstance()->getLuaStack()->luaLoadChunksFromZIP(L);
}

class EndToEndTest : public hosttest::LuaHostTest
{
};

TEST_F(EndToEndTest, EncipheredScriptRequiresAModuleFromAnEncipheredArchive)
{
    const std::string key = "e2eKey";
    const std::string sign = "E2E-SIGNED";
    const std::string archive = hosttest::zipArchive(
        folder.file("plain-modules.zip"),
        {{"game/greeting.lua", hosttest::encipher("return { text = 'hello from the archive' }", key, sign)}});
    // The entry was already enciphered on its own, so the module sits under two layers.
    folder.write("res/modules.zip", hosttest::encipher(archive, key, sign));
    folder.write("src/main.luac", hosttest::encipher(R"(
        assert(__loadChunks('res/modules.zip'))
        local greeting = require('game.greeting')
        release_print(greeting.text)
        return #greeting.text
    )", key, sign));

    stack->setCipherKeyAndSign(key.data(), int(key.size()), sign.data(), int(sign.size()));
    lua_register(L, "__loadChunks", loadChunks);
    // An error handed to this function becomes an extra log line, which the exact log comparison
    // below would catch.
    engine->executeString("__G__TRACKBACK__ = function(message) release_print('traceback: ' .. tostring(message)) end");

    LogCapture log;
    // The text has 22 characters, so the script must return 22.
    EXPECT_EQ(engine->executeScriptFile("src/main.lua"), int(std::string("hello from the archive").size()));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[LUA-print] hello from the archive"});
    EXPECT_EQ(lua_gettop(L), 0);
    // The Lua state outlives this test, and TearDown resets none of these names.
    run("package.loaded['game.greeting'] = nil; package.preload['game.greeting'] = nil; __loadChunks = nil");
}

} // namespace
