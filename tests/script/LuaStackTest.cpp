/*
 * Checks how the C++ stack wrapper runs Lua functions, converts their results and keeps the Lua
 * stack balanced. A caller pushes arguments, names a function by integer handler id and gives the
 * argument count; the wrapper consumes the arguments, also on failure, and leaves lower values in
 * place. Many tests therefore put a marker below the arguments and look for it afterwards.
 * Failures go to the script's __G__TRACKBACK__ function and to one log line. Further tests enter
 * the host from inside coroutines, then cover cipher settings, handler copies and value pushes.
 */
#include "HostFixture.h"

#include "engine/platform/Boxed.h"
#include "support/LogCapture.h"

namespace {

using hosttest::LuaHostTest;

// Gives these tests their own suite name and serves as the base of the parameterised host call
// tests below.
class LuaStackTest : public LuaHostTest
{
};

TEST_F(LuaStackTest, InitRunsTheBindingSetsWithTheGlobalsOnTopAndInstallsTheLoader)
{
    // The core set opens module cc in the table on top: it lands in _G only
    // while the globals stay on top during the binding sets.
    EXPECT_EQ(global("cc").substr(0, 1), "{");
    run("assert(type(print) == 'function' and type(release_print) == 'function')");
    run("assert(type(ScriptHandlerMgr) == 'table')");
    // Lua 5.1 starts with four package loaders, so a fifth means that the stack added one of its
    // own.
    run("assert(#package.loaders == 5)");
    EXPECT_EQ(lua_gettop(L), 0);
}

// Runs 11 function bodies under three settings of __G__TRACKBACK__, 33 calls in all. The result
// and the log must be the same whichever setting is active.
TEST_F(LuaStackTest, CallResultsConvertToInt)
{
    struct Case {
        const char* body;
        int expected;
        const char* error = nullptr; // in the one log line a failing call leaves
    };
    // Each body runs with a = 2 and b = 3, so a + b gives 5. Booleans become 1 or 0, 7.9 loses its
    // fraction, a numeric string counts as its number, and anything else, a failed call included,
    // gives 0.
    const Case cases[] = {
        {"return true", 1},      {"return false", 0},   {"return '7'", 7},
        {"return 7.9", 7},       {"return -3", -3},     {"return {}", 0},
        {"return nil", 0},       {"return 'abc'", 0},   {"error('broken')", 0, "broken"},
        {"return a + b", 5},     {"return nosuch.field", 0, "attempt to index global 'nosuch'"},
    };
    // The message handler is absent, present but not callable, or a real function.
    const char* messageHandlers[] = {"nil", "42", "function(message) __traced = message end"};
    for (const char* messageHandler : messageHandlers) {
        for (const Case& c : cases) {
            // A new capture for each case keeps the expected number of lines at one for an error
            // and at none otherwise.
            LogCapture log;
            run(std::string("__G__TRACKBACK__ = ") + messageHandler);
            const int handler = handlerOf(std::string("function(a, b) ") + c.body + " end");
            // Arguments are pushed in parameter order, after the handler has been created, so that
            // they are on top when the call is made.
            stack->pushInt(2);
            stack->pushInt(3);
            EXPECT_EQ(stack->executeFunctionByHandler(handler, 2), c.expected)
                << c.body << " with __G__TRACKBACK__ = " << messageHandler;
            EXPECT_EQ(lua_gettop(L), 0) << c.body;
            if (c.error) {
                ASSERT_EQ(log.lines().size(), 1u) << c.body;
                // Searching backwards from position 0 can match nowhere but at the start, so this
                // tests for a prefix.
                EXPECT_EQ(log.lines()[0].rfind("[LUA ERROR] ", 0), 0u) << log.lines()[0];
                EXPECT_NE(log.lines()[0].find(c.error), std::string::npos) << log.lines()[0];
            } else {
                EXPECT_TRUE(log.lines().empty()) << c.body;
            }
            // The depth has to be back at zero after a failed call as well as after a successful
            // one.
            EXPECT_EQ(stack->callDepth(), 0);
        }
    }
}

TEST_F(LuaStackTest, ScriptErrorIsLoggedWithItsTracebackAfterTheScriptsOwnHandlerRan)
{
    // The error comes from a named inner function, so that the traceback has a name to look for
    // besides the message.
    const int failing = handlerOf("function() local function inner() error('deliberate') end inner() end");
    // The script's own handler stores the message and then fails itself. That second error must
    // neither replace the first one in the log nor add a line.
    run("__traced = nil; __G__TRACKBACK__ = function(message) __traced = message; error('handler fails too') end");
    LogCapture log;
    EXPECT_EQ(stack->executeFunctionByHandler(failing, 0), 0);
    EXPECT_NE(global("__traced").find("deliberate"), std::string::npos);
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0];
    EXPECT_EQ(line.rfind("[LUA ERROR] ", 0), 0u) << line;
    EXPECT_NE(line.find("deliberate"), std::string::npos) << line;
    EXPECT_NE(line.find("stack traceback:"), std::string::npos) << line;
    EXPECT_NE(line.find("inner"), std::string::npos) << line;
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, MessageHandlerIsUsedOnlyWhenItIsAFunction)
{
    // Error level 0 leaves out the source position, so the message can be compared as a whole.
    const int failing = handlerOf("function() error('deliberate', 0) end");
    run("__traced = nil; __G__TRACKBACK__ = function(message) __traced = message end");
    EXPECT_EQ(stack->executeFunctionByHandler(failing, 0), 0);
    EXPECT_EQ(global("__traced"), "deliberate");

    // A string in place of the function is passed over: the call still ends with 0, and __traced
    // keeps the nil it was just given.
    run("__traced = nil; __G__TRACKBACK__ = 'not a function'");
    EXPECT_EQ(stack->executeFunctionByHandler(failing, 0), 0);
    EXPECT_EQ(global("__traced"), "nil");
    EXPECT_EQ(lua_gettop(L), 0);
}

// Frame callbacks call handlers hundreds of times a frame: a call that does
// not fail leaves no garbage, whatever __G__TRACKBACK__ holds; the one that
// runs on an error is the one set when the error happens.
TEST_F(LuaStackTest, HandlerCallsMakeNoGarbageAndReadTheMessageHandlerWhenAnErrorHappens)
{
    const int adding = handlerOf("function(a, b) return a + b end");
    for (const char* messageHandler : {"nil", "function(message) __traced = message end"}) {
        run(std::string("__G__TRACKBACK__ = ") + messageHandler);
        // A full collection followed by a stop means that memory can only grow from here, so no
        // collection during the loop can hide what the calls allocate.
        run("collectgarbage('collect'); collectgarbage('stop')");
        // Lua reports its memory as whole kilobytes and a remainder in bytes; together they give
        // the exact byte count.
        const int before = lua_gc(L, LUA_GCCOUNTB, 0) + 1024 * lua_gc(L, LUA_GCCOUNT, 0);
        for (int i = 0; i < 1000; ++i) {
            stack->pushInt(i);
            stack->pushInt(1);
            ASSERT_EQ(stack->executeFunctionByHandler(adding, 2), i + 1);
        }
        const int after = lua_gc(L, LUA_GCCOUNTB, 0) + 1024 * lua_gc(L, LUA_GCCOUNT, 0);
        run("collectgarbage('restart')");
        // The limit is below one byte per call, so even a tiny object created by each call would
        // exceed it, while a small one-time growth still fits.
        EXPECT_LT(after - before, 1000) << "bytes left by 1000 calls with __G__TRACKBACK__ = " << messageHandler;
    }

    // The function replaces the message handler and then fails. Seeing "late" and not "early"
    // shows that the handler is looked up when the error occurs and not when the call starts.
    const int replacing = handlerOf("function() __G__TRACKBACK__ = function(m) __traced = 'late ' .. m end "
                                    "error('deliberate', 0) end");
    run("__traced = nil; __G__TRACKBACK__ = function(m) __traced = 'early ' .. m end");
    LogCapture log;
    EXPECT_EQ(stack->executeFunctionByHandler(replacing, 0), 0);
    EXPECT_EQ(global("__traced"), "late deliberate");
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, ByHandlerDropsItsArgumentsAndKeepsWhatLiesBelowAlsoWhenNothingIsCalled)
{
    const int handler = recordingHandler();
    // Removing the first handler before creating the second matters: if ids were recycled, the old
    // id would run the new function and the count of 0 below would fail.
    stack->removeScriptHandler(handler);
    const int called = recordingHandler();
    stack->pushString("below");
    // Three ids without a function: one removed, the reserved 0, and one that was not handed out
    // here. Each call must still take its argument off the stack.
    for (int id : {handler, 0, 999999}) {
        stack->pushInt(1);
        EXPECT_EQ(stack->executeFunctionByHandler(id, 1), 0);
        ASSERT_EQ(lua_gettop(L), 1);
        EXPECT_EQ(hosttest::describe(L, 1), "below");
    }
    EXPECT_EQ(callCount(), 0);
    // The same balance for a call that does run: both arguments go, and the marker below them
    // stays.
    stack->pushInt(1);
    stack->pushInt(2);
    stack->executeFunctionByHandler(called, 2);
    EXPECT_EQ(callCount(), 1);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(hosttest::describe(L, 1), "below");
    stack->removeScriptHandler(called);
}

TEST_F(LuaStackTest, ExecuteFunctionPopsAValueThatIsNotAFunction)
{
    stack->pushString("below");
    // The number 5 sits where executeFunction expects the function, directly under the two
    // arguments. All three values have to go, or the marker would no longer be alone.
    stack->pushInt(5);
    stack->pushInt(1);
    stack->pushInt(2);
    EXPECT_EQ(stack->executeFunction(2), 0);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(hosttest::describe(L, 1), "below");
}

TEST_F(LuaStackTest, ExecuteFunctionHandsTheResultsToTheReader)
{
    const int handler = handlerOf("function(a, b) return a + b, a * b end");
    std::vector<std::string> read;
    // The reader receives the results on top of the stack and must pop them itself; the marker's
    // position afterwards shows that nothing else was taken.
    auto reader = [&read](lua_State* state, int count) {
        for (int i = count; i >= 1; --i)
            read.push_back(hosttest::describe(state, -i));
        lua_pop(state, count);
    };

    run("__G__TRACKBACK__ = function() end");
    stack->pushString("kept");
    // With 3 and 4 the function returns the sum 7 and the product 12, and the reader sees them in
    // that order.
    stack->pushInt(3);
    stack->pushInt(4);
    EXPECT_EQ(stack->executeFunction(handler, 2, 2, reader), 1);
    EXPECT_EQ(read, (std::vector<std::string>{"7", "12"}));
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(hosttest::describe(L, 1), "kept");
    stack->clean();

    // No function under the id: the arguments are dropped, nothing is read.
    read.clear();
    stack->pushString("kept");
    stack->pushInt(3);
    // The return value tells whether results were delivered: 1 above, but 0 here and after the
    // failing call below.
    EXPECT_EQ(stack->executeFunction(0, 1, 1, reader), 0);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(lua_gettop(L), 1);
    stack->clean();

    // A failing call does not reach the reader.
    const int failing = handlerOf("function() error('no') end");
    stack->pushString("kept");
    EXPECT_EQ(stack->executeFunction(failing, 0, 1, reader), 0);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(lua_gettop(L), 1);
}

// A minimal engine object that can live on a test's stack frame. Its first reference is not
// released here, so an array that retains it has to let go before the frame ends.
class Plain : public cocos2d::Ref
{
public:
    Plain() = default;
};

TEST_F(LuaStackTest, ReturnArrayAppendsResultsLastFirstAndOnlyEngineObjects)
{
    hosttest::declareClass(L, "cc", "Ref", "");
    hosttest::declareClass(L, "other", "Thing", "");
    Plain object;
    Plain foreign;
    stack->pushObject(&object, "cc.Ref");
    lua_setglobal(L, "__object");
    // Pushed straight through tolua under a class that does not derive from cc.Ref, so Lua holds a
    // valid object that still may not enter the array.
    tolua_pushusertype(L, &foreign, "other.Thing");
    lua_setglobal(L, "__foreign");

    // Returns seven values, of which the foreign object, the table and the nil in x have no entry.
    // Walking back from the last one leaves the object at 0, 2.5 at 1, the text at 2 and true at
    // 3.
    const int handler = handlerOf(
        "function(x) __ran = (__ran or 0) + 1 return true, 'text', 2.5, __object, __foreign, {}, x end");
    cocos2d::__Array* results = cocos2d::__Array::create();
    run("__ran = nil"); // the state is the process's: other tests set it too
    run("__G__TRACKBACK__ = function(m) __traced = m end");
    stack->pushString("below");
    stack->pushNil();
    // The 7 counts the Lua results asked for, not the entries produced; only four of them can be
    // stored.
    EXPECT_EQ(stack->executeFunctionReturnArray(handler, 1, 7, *results), 1);
    ASSERT_EQ(results->count(), 4) << global("__traced");
    EXPECT_EQ(results->getObjectAtIndex(0), &object);
    EXPECT_DOUBLE_EQ(static_cast<cocos2d::__Double*>(results->getObjectAtIndex(1))->getValue(), 2.5);
    EXPECT_EQ(static_cast<cocos2d::__String*>(results->getObjectAtIndex(2))->getString(), "text");
    EXPECT_TRUE(static_cast<cocos2d::__Bool*>(results->getObjectAtIndex(3))->getValue());
    ASSERT_EQ(lua_gettop(L), 1);
    // Lets go of the retained object while it is still alive, and leaves the array empty for the
    // checks that follow.
    results->removeAllObjects();

    // A result count of 0 calls the function and returns 0.
    run("__ran = 0");
    // The run() above has emptied the stack, the earlier marker included, so it is pushed again.
    stack->pushString("below");
    EXPECT_EQ(stack->executeFunctionReturnArray(handler, 0, 0, *results), 0);
    EXPECT_EQ(global("__ran"), "1");
    EXPECT_EQ(results->count(), 0);
    EXPECT_EQ(lua_gettop(L), 1);

    // No function: the arguments are dropped and 0 returned.
    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunctionReturnArray(0, 1, 1, *results), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    // Both globals refer to objects on this frame and would otherwise outlive them in the shared
    // state.
    run("__object = nil; __foreign = nil");
}

// A freed object among a handler's results is no entry, and the log names
// the handler (where its function is defined) and the result, once.
TEST_F(LuaStackTest, ReturnArrayNamesTheHandlerOfAFreedObjectItAnswered)
{
    hosttest::declareClass(L, "cc", "Ref", "");
    Plain live;
    Plain gone;
    stack->pushObject(&live, "cc.Ref");
    lua_setglobal(L, "__live");
    stack->pushObject(&gone, "cc.Ref");
    lua_setglobal(L, "__gone");
    stack->removeScriptObject(&gone); // its box is left without an object, as a freed one's is
    const int handler = handlerOf("function()\n return __live, __gone, 'text' end");
    cocos2d::__Array* results = cocos2d::__Array::create();
    LogCapture log;
    EXPECT_EQ(stack->executeFunctionReturnArray(handler, 0, 3, *results), 1);
    // Text and the live object remain, last result first, so the live one is at index 1. The freed
    // object leaves no gap.
    ASSERT_EQ(results->count(), 2);
    EXPECT_EQ(results->getObjectAtIndex(1), &live);
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0];
    EXPECT_EQ(line.rfind("[LUA ERROR] invalid 'cobj' in the answer of the handler at [string ", 0), 0u) << line;
    // The handler is named by its first line, 1, and results are counted from 1 in Lua order,
    // which makes __gone result 2.
    EXPECT_NE(line.find("\"]:1 (result 2)"), std::string::npos) << line;
    EXPECT_EQ(lua_gettop(L), 0);
    results->removeAllObjects(); // the objects live on this stack frame only
    stack->removeScriptObject(&live);
    run("__live = nil; __gone = nil");
}

TEST_F(LuaStackTest, PrintIsSilentAndReleasePrintLogsTabJoinedArguments)
{
    LogCapture log;
    // Lua's own print writes to standard output, so silence has to be checked there as well as in
    // the log.
    testing::internal::CaptureStdout();
    run("print('a', nil, 3)");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.lines().empty());

    struct Case {
        const char* arguments;
        const char* text;
    };
    // Values without a text form are logged by their type name, without an address. A call without
    // arguments still produces a line, holding just the prefix.
    const Case cases[] = {
        {"'a', nil, 3", "a\tnil\t3"},
        {"{}, true, false, print, 1.5", "table\ttrue\tfalse\tfunction\t1.5"},
        {"coroutine.create(print), io.stdout", "thread\tuserdata"},
        {"", ""},
    };
    for (const Case& c : cases) {
        log.clear();
        run(std::string("release_print(") + c.arguments + ")");
        ASSERT_EQ(log.lines().size(), 1u) << c.arguments;
        EXPECT_EQ(log.lines()[0], std::string("[LUA-print] ") + c.text);
    }
    // Reading a number as a string converts it in its stack slot in Lua's C interface; the
    // caller's variable must remain a number all the same.
    run("local n = 7; release_print(n); assert(type(n) == 'number')");
}

// Lets Lua code trigger a native assert, with nil standing for a null message. During a Lua call
// handleAssert leaves through a Lua error, so the return below is not reached then.
int assertFromNative(lua_State* L)
{
    const char* message = lua_isnil(L, 1) ? nullptr : lua_tostring(L, 1);
    cocos2d::LuaEngine::getInstance()->getLuaStack()->handleAssert(message);
    return 0;
}

TEST_F(LuaStackTest, HandleAssertRaisesOnlyDuringALuaCall)
{
    // With no Lua call running the assert is declined, and no message is left on the stack.
    EXPECT_FALSE(stack->handleAssert("outside"));
    EXPECT_EQ(lua_gettop(L), 0);

    lua_register(L, "__assertFromNative", assertFromNative);
    run("__G__TRACKBACK__ = function(message) __traced = message end");
    struct Case {
        const char* argument;
        const char* text;
    };
    // A null message is reported as "unknown", while a real one follows the fixed prefix
    // unchanged.
    const Case cases[] = {{"'size < 0'", "ASSERT FAILED ON LUA EXECUTE: size < 0"},
                          {"nil", "ASSERT FAILED ON LUA EXECUTE: unknown"}};
    for (const Case& c : cases) {
        const int handler =
            handlerOf(std::string("function() __assertFromNative(") + c.argument + ") return 1 end");
        // The function would return 1 if it went on after the assert; the 0 shows that the error
        // ended it.
        EXPECT_EQ(stack->executeFunctionByHandler(handler, 0), 0);
        EXPECT_EQ(global("__traced"), c.text);
        EXPECT_EQ(stack->callDepth(), 0);
    }
}

TEST_F(LuaStackTest, HandleAssertInACoroutineFailsItsResumeOnly)
{
    lua_register(L, "__assertFromNative", assertFromNative);
    // The first coroutine yields 1 + 1 = 2 and fails on its second resume; the wrapped one yields
    // 5 and then fails inside pcall. Both errors stay with their coroutine, so the outer function
    // can collect the outcome in __seen and return 7.
    const int handler = handlerOf(
        "function()\n"
        "  local co = coroutine.create(function(a) local b = coroutine.yield(a + 1); __assertFromNative('in co') end)\n"
        "  local r1 = {coroutine.resume(co, 1)}\n"
        "  local r2 = {coroutine.resume(co, 2)}\n"
        "  local w = coroutine.wrap(function() coroutine.yield(5); __assertFromNative('in wrap') end)\n"
        "  local first = w()\n"
        "  local ok, message = pcall(w)\n"
        "  __seen = table.concat({tostring(r1[1]), tostring(r1[2]), tostring(r2[1]), tostring(r2[2]),\n"
        "                        coroutine.status(co), first, tostring(ok), message}, ' | ')\n"
        "  return 7\n"
        "end");
    // The result of 7 proves that the assert unwound just the coroutine and not the function that
    // resumed it.
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 0), 7);
    EXPECT_EQ(global("__seen"), "true | 2 | false | ASSERT FAILED ON LUA EXECUTE: in co | dead | 5 | false | "
                                "ASSERT FAILED ON LUA EXECUTE: in wrap");
    EXPECT_EQ(stack->callDepth(), 0);
    // The library's own argument errors still reach the caller.
    ASSERT_NE(luaL_dostring(L, "coroutine.resume(1)"), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("bad argument #1 to 'resume'"), std::string::npos);
    // luaL_dostring leaves its error message on the stack, so it is cleared by hand.
    lua_settop(L, 0);
}

// The ways the host runs Lua or cleans up on the main state, each made from
// native code that a coroutine called. While the coroutine runs, the main
// state's current level is its resume's: the call must leave that level as
// it found it, and the coroutine must outlive full collections made then.
struct HostCall
{
    // Becomes the last part of the test's name, so it has to be unique and made of characters
    // allowed in an identifier.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. Entries that
    // run no handler ignore the id.
    void (*call)(cocos2d::LuaEngine* engine, int handler);
};
// The position in this table is the test parameter, so a new entry gets its own test without
// further registration.
const HostCall kHostCalls[] = {
    {"ExecuteFunctionByHandler",
     [](cocos2d::LuaEngine* engine, int handler) {
         engine->getLuaStack()->pushInt(1);
         engine->getLuaStack()->executeFunctionByHandler(handler, 1);
     }},
    {"ExecuteFunctionWithReader",
     [](cocos2d::LuaEngine* engine, int handler) {
         engine->getLuaStack()->pushInt(1);
         engine->getLuaStack()->executeFunction(handler, 1, 1, [](lua_State* L, int n) { lua_pop(L, n); });
     }},
    {"ExecuteFunctionReturnArray",
     [](cocos2d::LuaEngine* engine, int handler) {
         cocos2d::__Array results;
         engine->getLuaStack()->pushInt(1);
         engine->getLuaStack()->executeFunctionReturnArray(handler, 1, 1, results);
     }},
    {"Clean", [](cocos2d::LuaEngine* engine, int) { engine->getLuaStack()->clean(); }},
    {"EngineExecuteSchedule", [](cocos2d::LuaEngine* engine, int handler) { engine->executeSchedule(handler, 0.5f); }},
    {"EngineExecuteEvent", [](cocos2d::LuaEngine* engine, int handler) { engine->executeEvent(handler, "event"); }},
    {"EngineExecuteString", [](cocos2d::LuaEngine* engine, int) { engine->executeString("__hostCheck()"); }},
    {"EngineExecuteGlobalFunction",
     [](cocos2d::LuaEngine* engine, int) { engine->executeGlobalFunction("__hostCheck"); }},
    {"EngineExecuteMissingScriptFile",
     [](cocos2d::LuaEngine* engine, int) { engine->executeScriptFile("no/such/script.lua"); }},
    {"EngineDuplicateScriptHandler",
     [](cocos2d::LuaEngine* engine, int handler) {
         engine->removeScriptHandler(engine->duplicateScriptHandler(handler));
     }},
    {"LoadChunksFromMissingZip",
     [](cocos2d::LuaEngine* engine, int) { engine->getLuaStack()->loadChunksFromZIP("no/such/chunks.zip"); }},
};

// A function registered with Lua receives nothing but the state, so the test leaves the chosen
// call and its handler id in these globals before it starts Lua.
const HostCall* g_hostCall = nullptr;
int g_hostHandler = 0;
std::vector<std::pair<int, int>> g_hostLevels; // the main state's top before and after each call

// Runs the chosen host call from inside a coroutine. The state passed in belongs to that coroutine
// and is ignored, because the level to watch is the one on the main state.
int callHostFromNative(lua_State*)
{
    cocos2d::LuaEngine* engine = cocos2d::LuaEngine::getInstance();
    lua_State* main = engine->getLuaStack()->getLuaState();
    const int before = lua_gettop(main);
    g_hostCall->call(engine, g_hostHandler);
    // Levels are stored and compared by the test after Lua has finished, and the vector keeps one
    // pair for each round.
    g_hostLevels.emplace_back(before, lua_gettop(main));
    // Whatever the call left, a collection now and a look from Lua.
    engine->getLuaStack()->executeString("__hostCheck()");
    return 0;
}

// Combines the Lua fixture with an integer parameter, the index into kHostCalls.
class HostCallTest : public LuaStackTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(HostCallTest, InsideACoroutineHeldByNothingElseLeavesItsResumeLevelAndItAlive)
{
    g_hostCall = &kHostCalls[GetParam()];
    g_hostLevels.clear();
    lua_register(L, "__callHost", callHostFromNative);
    // __running is a table with weak keys that holds the coroutine. If a collection frees the
    // coroutine, its key disappears, next() finds nothing and __lost goes up.
    run("__lost, __checks, __finished = 0, 0, 0\n"
        "function __hostCheck() collectgarbage('collect') __checks = __checks + 1\n"
        "  if next(__running) == nil then __lost = __lost + 1 end end");
    g_hostHandler = handlerOf("function() __hostCheck() return 1 end");
    // The new coroutine is handed straight to resume and kept in no variable. The 50 small tables
    // are read again after the host call to show that its local data survived, and __finished is
    // set once that has passed.
    run("for round = 1, 5 do\n"
        "  assert(coroutine.resume(coroutine.create(function()\n"
        "    __running = setmetatable({[coroutine.running()] = true}, {__mode = 'k'})\n"
        "    local padding = {} for k = 1, 50 do padding[k] = {k} end\n"
        "    __callHost()\n"
        "    assert(#padding == 50 and padding[50][1] == 50)\n"
        "    __finished = round\n"
        "  end)))\n"
        "end");
    EXPECT_EQ(global("__finished"), "5");
    EXPECT_EQ(global("__lost"), "0");
    // callHostFromNative runs the check once in each of the five rounds; host calls that run the
    // handler or the check themselves add more, so five is a lower bound.
    EXPECT_GE(std::stoi(global("__checks")), 5);
    ASSERT_EQ(g_hostLevels.size(), 5u);
    for (const auto& level : g_hostLevels)
        EXPECT_EQ(level.second, level.first) << "the resume's level changed";
    stack->removeScriptHandler(g_hostHandler);
    run("__running, __callHost, __hostCheck = nil, nil, nil");
}

// The range covers the whole table, and each test is named after its entry instead of a bare
// index.
INSTANTIATE_TEST_SUITE_P(Calls, HostCallTest, ::testing::Range(0, static_cast<int>(std::size(kHostCalls))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kHostCalls[info.param].name);
                         });

// Clears the main state's current level directly, without going through the stack wrapper, and
// then forces a collection while the coroutine is still running.
int emptyMainLevelFromNative(lua_State*)
{
    cocos2d::LuaStack* stack = cocos2d::LuaEngine::getInstance()->getLuaStack();
    lua_settop(stack->getLuaState(), 0);
    stack->executeString("__hostCheck()");
    return 0;
}

// Native code outside the stack may still empty the level of the resume that
// runs a coroutine; the resume itself keeps the coroutine alive.
TEST_F(LuaStackTest, ACoroutineOutlivesNativeCodeEmptyingItsResumeLevel)
{
    lua_register(L, "__emptyMainLevel", emptyMainLevelFromNative);
    // Uses the same weak table as the host call tests, but here the level is deliberately not
    // restored, so the coroutine has to be held by something other than that level.
    run("__lost, __finished = 0, 0\n"
        "function __hostCheck() collectgarbage('collect')\n"
        "  if next(__running) == nil then __lost = __lost + 1 end end\n"
        "for round = 1, 5 do\n"
        "  assert(coroutine.resume(coroutine.create(function()\n"
        "    __running = setmetatable({[coroutine.running()] = true}, {__mode = 'k'})\n"
        "    local padding = {} for k = 1, 50 do padding[k] = {k} end\n"
        "    __emptyMainLevel()\n"
        "    assert(#padding == 50 and padding[50][1] == 50)\n"
        "    __finished = round\n"
        "  end)))\n"
        "end");
    EXPECT_EQ(global("__finished"), "5");
    EXPECT_EQ(global("__lost"), "0");
    run("__running, __emptyMainLevel, __hostCheck = nil, nil, nil");
}

TEST_F(LuaStackTest, CipherNeedsAllFourArguments)
{
    stack->setCipherKeyAndSign("key", 3, "SIGN", 4);
    EXPECT_TRUE(stack->isCipherOn());
    // The cipher is on at this point, so a call with an incomplete set has to turn it off and may
    // not just be ignored.
    stack->setCipherKeyAndSign("key", 3, "SIGN", 0);
    EXPECT_FALSE(stack->isCipherOn());
    stack->setCipherKeyAndSign(nullptr, 3, "SIGN", 4);
    EXPECT_FALSE(stack->isCipherOn());
    // Switched on again first, so that the following clear has something to undo.
    stack->setCipherKeyAndSign("key", 3, "SIGN", 4);
    stack->clearCipherKeyAndSign();
    EXPECT_FALSE(stack->isCipherOn());
}

TEST_F(LuaStackTest, DuplicatedHandlersAreIndependent)
{
    const int original = handlerOf("function() return 11 end");
    const int copy = engine->duplicateScriptHandler(original);
    EXPECT_NE(copy, original);
    EXPECT_GT(copy, 0);
    EXPECT_EQ(lua_gettop(L), 0);
    // With the original gone, the copy must still answer 11, which shows that it holds its own
    // reference to the function.
    stack->removeScriptHandler(original);
    EXPECT_EQ(stack->executeFunctionByHandler(copy, 0), 11);
    // An id that no longer has a function cannot be copied; the result is -1, which differs from
    // the 0 used for no handler.
    EXPECT_EQ(engine->duplicateScriptHandler(original), -1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, PushesKeepZeroBytesOnlyWhereALengthIsGiven)
{
    // The explicit length carries the zero byte along, so Lua sees three bytes and not one.
    stack->pushString("a\0b", 3);
    EXPECT_EQ(lua_objlen(L, -1), 3u);
    stack->pushString("");
    EXPECT_EQ(lua_objlen(L, -1), 0u);
    // The value record passes no length on, so the same three bytes read back as "a", cut at the
    // zero byte.
    stack->pushValue(script_value::fromString(std::string("a\0b", 3)));
    EXPECT_EQ(hosttest::describe(L, -1), "a");
    // Two to the power of 40 does not fit in 32 bits but is exact in a Lua number, so a narrowing
    // on the way would show in the text.
    stack->pushLong(1L << 40);
    EXPECT_EQ(hosttest::describe(L, -1), "1099511627776");
    stack->pushFloat(0.5f);
    EXPECT_EQ(hosttest::describe(L, -1), "0.5");
}

TEST_F(LuaStackTest, ValueRecordsPushAsNestedTables)
{
    hosttest::declareClass(L, "cc", "Ref", "");
    Plain object;
    // The array goes into the dictionary as one of its values, so the push has to build a table
    // inside a table, with an object among its elements.
    script_value_array innerArray;
    innerArray.push_back(script_value::fromObject(&object, "cc.Ref"));
    innerArray.push_back(script_value::fromInt(3));
    script_value_dict dict;
    dict["list"] = script_value::fromArray(innerArray);
    dict["flag"] = script_value::fromBoolean(true);
    dict["ratio"] = script_value::fromFloat(0.25f);
    // An empty dictionary and an empty array must arrive as empty tables and not as missing keys.
    dict["empty"] = script_value::fromDict(script_value_dict());
    dict["none"] = script_value::fromArray(script_value_array());
    // A null C string becomes an empty Lua string, so the key stays present.
    dict["name"] = script_value::fromString(static_cast<const char*>(nullptr));

    stack->pushValueDict(dict);
    // Takes the finished table off the stack, after which Lua code can inspect it by name.
    lua_setglobal(L, "__pushed");
    run("assert(__pushed.flag == true and __pushed.ratio == 0.25 and __pushed.name == '')");
    run("assert(next(__pushed.empty) == nil and next(__pushed.none) == nil)");
    run("assert(#__pushed.list == 2 and __pushed.list[2] == 3)");
    // Array elements start at 1 in Lua, so the object that was added first is found there.
    run("__inner = __pushed.list[1]");
    EXPECT_EQ(global("__inner"), hosttest::objectText("cc.Ref", &object));
    // The table refers to an object on this frame, so the globals are dropped before the frame
    // ends.
    run("__pushed = nil; __inner = nil");
}

} // namespace
