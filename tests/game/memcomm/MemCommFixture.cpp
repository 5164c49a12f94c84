/*
 * Gives the MemComm tests a recording script side, a virtual clock and a scheduler moved by hand.
 * SetUp defines the recorders in the engine's Lua state; tests then call in through Run and Eval,
 * let time pass with Poll, and read the outcome with CallsOf or TakeCalls. The counter g_polls
 * ties this together: VirtualNow raises it at each reading, and Poll watches it to learn that a
 * network poll ran. The Lua state is not closed between tests, so TearDown has to undo what a test
 * left behind.
 */
#include "MemCommFixture.h"

#include <atomic>
#include <cmath>
#include <thread>

#include "bindings/ProgramBindings.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "game/memcomm/ScriptCallbacks.h"
#include "support/FramedTestPeer.h"

extern "C" {
#include "lauxlib.h"
}

namespace {

// The count n is stored because Lua's length operator is unreliable with nil arguments: a call
// with (nil, 5) has n = 2. The recorders look up the global calls each time, so TakeCalls can
// replace the table.
constexpr const char* kRecordingGlobals = R"(
calls = {}
local function record(name, ...)
  calls[#calls + 1] = { name = name, n = select('#', ...), ... }
end
for _, name in ipairs({ 'GetServerData', 'DispatchEvent', 'DispatchTask', 'ShowErrText',
                        'ShowMsgPromtLayer', 'CheckListReloadState' }) do
  _G[name] = function(...) record(name, ...) end
end
)";

// Not reset between tests, so the virtual clock keeps moving forward through the whole run.
std::atomic<int> g_polls{0};

NetTime VirtualNow()
{
    // Every poll reads the clock once; each reading is 50 ms after the last.
    const int64_t microseconds = int64_t(g_polls.fetch_add(1) + 1) * 50000;
    // The 21st reading is 1050000 microseconds, split into 1 second and 50000 microseconds.
    NetTime now;
    now.seconds = int(microseconds / 1000000);
    now.microseconds = int(microseconds % 1000000);
    return now;
}

// Branches on the type first, because lua_tolstring would turn a number on the stack into a string
// in place.
std::string ValueText(lua_State* L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE:
        return "nil";
    case LUA_TNUMBER: {
        const double number = lua_tonumber(L, index);
        // 3.0 becomes "3" and 0.5 becomes "0.500000". The bound keeps the cast within int64_t and
        // shuts out infinity, which equals its own floor.
        if (number == std::floor(number) && std::fabs(number) < 1e15)
            return std::to_string(int64_t(number));
        return std::to_string(number);
    }
    case LUA_TSTRING: {
        size_t size = 0;
        const char* text = lua_tolstring(L, index, &size);
        return std::string(text, size);
    }
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    default:
        return lua_typename(L, lua_type(L, index));
    }
}

} // namespace

// Bytes 0A and FF give "0A FF ", with a space after the last one too. Reading them as unsigned
// keeps the shifted index within 0 to 15.
std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
        hex += ' ';
    }
    return hex;
}

void MemCommTest::SetUp()
{
    L = GameScriptState();
    ASSERT_NE(L, nullptr);
    lua_game_modules_register(L); // MemComm and pb among them, as the program has them
    ASSERT_EQ(Run(kRecordingGlobals), "");
    NetworkCommunicate::SetClock(VirtualNow);
}

void MemCommTest::TearDown()
{
    // The client goes before its clock, resolver and time-out are reset, so it does not run on
    // with half of them restored.
    NetworkCommunicate::destroyInstance();
    cocos2d::network::HttpClient::destroyInstance();
    // Deliveries still queued for the destroyed client are dropped here.
    cocos2d::Director::getInstance()->getScheduler()->update(0.0f);
    NetworkCommunicate::SetClock(nullptr);
    NetworkCommunicate::SetHostResolver(nullptr);
    NetworkCommunicate::SetConnectTimeout(Connector::kDefaultConnectTimeout);
    SetPackageRequestToken(0);
    lua_settop(L, 0);
    Run("__G__TRACKBACK__ = nil"); // a test may define it as the program does
}

// A failed load skips the call; either failure leaves one message on the stack, which is popped,
// so the stack ends as it began.
std::string MemCommTest::Run(const std::string& code)
{
    std::string error;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        error = ValueText(L, -1);
        lua_pop(L, 1);
    }
    return error;
}

// Exactly one result is asked for: an expression yielding none reads as "nil", and extra ones are
// dropped. The "error: " prefix keeps a failure from passing for an expected value such as "1".
std::string MemCommTest::Eval(const std::string& expression)
{
    const std::string chunk = "return " + expression;
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        const std::string error = "error: " + ValueText(L, -1);
        lua_pop(L, 1);
        return error;
    }
    const std::string text = ValueText(L, -1);
    lua_pop(L, 1);
    return text;
}

// An empty name matches every call. The calls table stays on the stack during the loop with the
// current entry above it, so each value read must be popped before the next index of -1.
std::vector<ScriptCall> MemCommTest::CallsOf(const std::string& name)
{
    std::vector<ScriptCall> found;
    lua_getglobal(L, "calls");
    const int count = int(lua_objlen(L, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        lua_getfield(L, -1, "name");
        ScriptCall call{ValueText(L, -1)};
        lua_pop(L, 1);
        if (name.empty() || call[0] == name) {
            // Reads the stored n rather than the table's length, so trailing nil arguments are
            // kept.
            lua_getfield(L, -1, "n");
            const int arguments = int(lua_tointeger(L, -1));
            lua_pop(L, 1);
            for (int a = 1; a <= arguments; ++a) {
                lua_rawgeti(L, -1, a);
                call.push_back(ValueText(L, -1));
                lua_pop(L, 1);
            }
            found.push_back(call);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}

// The texts are copied out before the table is replaced, so the result stays valid.
std::vector<ScriptCall> MemCommTest::TakeCalls()
{
    std::vector<ScriptCall> all = CallsOf("");
    Run("calls = {}");
    return all;
}

void MemCommTest::Poll()
{
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    // A change in this count is the sign that a poll ran. With no poll timer running, the loop
    // gives up after its second frame.
    const int before = g_polls.load();
    // A new poll timer starts its clock on its first frame, so at most two.
    for (int frame = 0; frame < 2 && g_polls.load() == before; ++frame)
        scheduler->update(NetworkCommunicate::kPollInterval);
    // Gives the network thread a moment between polls without tying the test
    // to its timing.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

int MemCommTest::PollCount() const
{
    // The count spans all tests, so only differences between two readings mean anything.
    return g_polls.load();
}

bool MemCommTest::PollUntilCalled(const std::string& name, size_t count, std::chrono::milliseconds timeout)
{
    // Calls recorded earlier count too, so a caller must take them first or add their number to
    // count.
    return PollUntil([&] { return CallsOf(name).size() >= count; }, timeout);
}

int MemCommTest::CurrentSocket() const
{
    // hasInstance is asked first, so a mere look does not call getInstance when there is no
    // client.
    if (!NetworkCommunicate::hasInstance() || !NetworkCommunicate::getInstance()->GetCurrentConnection())
        return -1;
    return NetworkCommunicate::getInstance()->GetCurrentConnection()->GetSocket();
}

int MemCommTest::ConnectAndWait(FramedTestPeer& peer)
{
    // Earlier events and clients stay counted, so a second connect in one test waits for its own.
    const size_t before = CallsOf("DispatchEvent").size();
    const int accepted = peer.clientCount();
    if (Eval("MemComm.ConnectServer('127.0.0.1', " + std::to_string(peer.port()) + ", 0)") != "1")
        return -1;
    const int socket = CurrentSocket();
    if (!PollUntilCalled("DispatchEvent", before + 1))
        return -1;
    const ScriptCall event = CallsOf("DispatchEvent").back();
    if (event != ScriptCall{"DispatchEvent", std::to_string(socket), "3"})
        return -1;
    // The client can hear of its connect before the peer has accepted it, hence this separate
    // wait.
    if (!peer.waitForClients(accepted + 1, std::chrono::seconds(5)))
        return -1;
    return socket;
}
