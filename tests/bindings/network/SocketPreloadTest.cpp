// The socket library in package.preload: no file is searched, and a TCP
// echo runs through LuaSocket on loopback.

#include <gtest/gtest.h>

#include "bindings/network/LuaSocketPreload.h"
#include "bindings/network/NetworkFixture.h"
#include "bindings/ModuleEntries.h"

namespace {

using SocketPreloadTest = networktest::NetworkBindingTest;

} // namespace

// Asks Lua's debug library what kind of function each preload entry is, without running it; the
// tests after this one then load the modules, use them over a connection, and repeat the
// preloading itself.
TEST_F(SocketPreloadTest, EveryModuleIsPreloadedCOrCompiled)
{
    struct Case
    {
        const char* module;
        // As debug.getinfo reports it: "C" for a C function, "main" for a compiled Lua chunk.
        const char* what;
    };
    const Case cases[] = {
        {"socket.core", "C"},     {"mime.core", "C"},      {"ltn12", "main"},      {"mime", "main"},
        {"socket.ftp", "main"},   {"socket.headers", "main"}, {"socket.http", "main"}, {"socket.mbox", "main"},
        {"socket.smtp", "main"},  {"socket.tp", "main"},   {"socket.url", "main"}, {"socket", "main"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string("return debug.getinfo(package.preload['") + c.module + "']).what"),
                  std::string("\"") + c.what + "\"")
            << c.module;
}

TEST_F(SocketPreloadTest, RequiresNeedNoFileOnDisk)
{
    // Empty search paths leave package.preload as the one place to find the modules, and clearing
    // package.loaded makes require run the loaders again instead of returning cached results. The
    // pcall ensures that the paths are restored even when a require fails. The last two values
    // show the modules working: a space escapes to %20, and the two bytes of "hi" encode to three
    // characters and one pad.
    EXPECT_EQ(run(R"lua(
        local path, cpath = package.path, package.cpath
        package.path, package.cpath = "", ""
        for _, name in ipairs({"socket", "socket.http", "socket.url", "socket.headers", "socket.tp",
                               "socket.ftp", "socket.smtp", "mime", "ltn12"}) do
            package.loaded[name] = nil
        end
        local ok, results = pcall(function()
            return {type(require("socket")), type(require("socket.http")), type(require("socket.url")),
                    type(require("socket.ftp")), type(require("socket.smtp")), type(require("mime")),
                    type(require("ltn12")), require("socket.url").escape("a b"), require("mime").b64("hi")}
        end)
        package.path, package.cpath = path, cpath
        return ok, results
    )lua"),
              R"(true, {"table","table","table","table","table","table","table","a%20b","aGk="})");
}

TEST_F(SocketPreloadTest, TcpEchoOverLoopback)
{
    // Port 0 lets the system pick a free port, which getsockname then reports. One thread can play
    // both ends because the system completes the connection from the listen queue before accept is
    // called. The five-second timeouts turn a lost message into a failure instead of a hang.
    // Receiving with "*l" strips the newline, so "ping" comes back as "ping!".
    EXPECT_EQ(run(R"lua(
        local socket = require("socket")
        local server = assert(socket.bind("127.0.0.1", 0))
        local _, port = server:getsockname()
        local client = assert(socket.connect("127.0.0.1", port))
        local peer = assert(server:accept())
        client:settimeout(5) peer:settimeout(5)
        assert(client:send("ping\n"))
        local line = peer:receive("*l")
        assert(peer:send(line .. "!\n"))
        local reply = client:receive("*l")
        client:close() peer:close() server:close()
        return reply
    )lua"),
              R"("ping!")");
}

TEST_F(SocketPreloadTest, PreloadingLeavesTheStackAsItWas)
{
    lua_settop(L, 0);
    // The marker value makes a surplus pop as visible as a surplus push: the top must stay at 1
    // after each call.
    lua_pushinteger(L, 7);
    lua_preload_socket_modules(L);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_preload_socket_scripts(L);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}
