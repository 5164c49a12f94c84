// Console commands with Lua handlers, writing to a console client and
// pausing. The console serves its clients on a thread of its own: a
// command's callback only copies its arguments and hands the Lua call to
// the main thread. The handler is given the console's number of the client,
// which no later connection takes, so a reply reaches only the client that
// asked.

#include <chrono>
#include <thread>

#include "bindings/core/ManualBindings.h"
#include "engine/base/Console.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "script/LuaCallback.h"
#include "script/LuaEngine.h"

using namespace cocos2d;
using namespace manual_bindings;

namespace {

std::string stringOf(const ValueMap& map, const char* key)
{
    auto found = map.find(key);
    return found == map.end() ? std::string() : found->second.asString();
}

int addConsoleCommand(lua_State* L, Console* console, const ValueMap& command)
{
    int handler = 0;
    binding_support::readHandler(L, 3, &handler);
    // Released with the console.
    auto call = binding_support::ownedCallback<void(int, const std::string&)>(
        console, handler, [](lua_State* main, int client, const std::string& args) {
            lua_pushinteger(main, client);
            lua_pushlstring(main, args.data(), args.size());
            return 2;
        });
    console->addCommand({stringOf(command, "name"), stringOf(command, "help"),
                         [call, console](int client, const std::string& args) {
                             // The handler replies on the main thread: the line's
                             // reply and prompt, and the replies of the lines after
                             // it, wait until it has run (or will not run). Let go
                             // as soon as it returns, so that what the next
                             // handler sends is that line's reply.
                             Console::PromptHold hold = console->holdPrompt(client);
                             // The console's thread: never makes or reaches a director going away.
                             Director::runOnMainThread([call, client, args, hold]() mutable {
                                 call(client, args);
                                 hold.reset();
                             });
                         }});
    return returnSelf(L);
}

int consoleAddCommand(lua_State* L)
{
    constexpr char name[] = "cc.Console:addCommand";
    if (lua_gettop(L) != 3)
        return raiseCountMessage(L, count_form::D, name, 2);
    Console* console = receiverOrRaise<Console>(L, "cc.Console", name);
    bool cut = false;
    {
        ValueMap command;
        if (luaval_to_ccvaluemap(L, 2, &command, &cut) && !cut)
            return addConsoleCommand(L, console, command);
    }
    // A table that is no map adds nothing. One cut short by a bound of the
    // conversion adds nothing either and is refused as a setter refuses a
    // cut value, raised once the map is gone.
    if (cut)
        binding_support::raiseInvalidArguments(L, "lua_cocos2dx_Console_addCommand");
    return returnSelf(L);
}

int consoleSend(lua_State* L)
{
    constexpr char name[] = "cc.Console:send";
    if (lua_gettop(L) != 3)
        return raiseCountMessage(L, count_form::D, name, 2);
    Console* console = receiverOrRaise<Console>(L, "cc.Console", name);
    int client = 0;
    std::string text;
    // Queued for the console's thread: a client that does not read never
    // holds up the main thread, and one that has gone gets nothing.
    if (luaval_to_int32(L, 2, &client, name) && luaval_to_std_string(L, 3, &text, name) && console)
        console->send(client, text);
    return 0;
}

int consoleWait(lua_State* L)
{
    constexpr char name[] = "cc.Console:wait";
    if (lua_gettop(L) != 2)
        return raiseCountMessage(L, count_form::D, name, 1);
    receiverOrRaise<Console>(L, "cc.Console", name);
    int seconds = 0;
    if (luaval_to_int32(L, 2, &seconds, name) && seconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds) * 1000));
    return 0;
}

} // namespace

void lua_core_extend_Console(lua_State* L)
{
    extendType(L, "cc.Console", {{"wait", consoleWait}, {"send", consoleSend}, {"addCommand", consoleAddCommand}});
}
