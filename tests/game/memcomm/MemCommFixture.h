#pragma once

// The MemComm tests run on the script engine's real Lua state with the
// scripts' globals (GetServerData, DispatchEvent, DispatchTask, ShowErrText,
// ShowMsgPromtLayer, CheckListReloadState) defined in Lua; each records its
// name and arguments. The director's scheduler is driven frame by frame, and
// the network poll reads a virtual clock that moves 50 ms per poll.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/memcomm/NetworkCommunicate.h"
#include "support/WaitUntil.h"

class FramedTestPeer;

extern "C" {
#include "lua.h"
}

// One recorded call: the global's name, then each argument as text (numbers
// as integers when they are whole, strings byte for byte, "nil" for nil).
using ScriptCall = std::vector<std::string>;

class MemCommTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a chunk on the engine's state; "" or the error message.
    std::string Run(const std::string& code);
    // The one result of `expression` as text, as ScriptCall formats it.
    std::string Eval(const std::string& expression);

    // The calls recorded so far, and forgets them.
    std::vector<ScriptCall> TakeCalls();
    // The recorded calls of one global, without forgetting any.
    std::vector<ScriptCall> CallsOf(const std::string& name);

    // Runs scheduler frames until one more network poll ran.
    void Poll();
    // Polls until `name` was called `count` times or `timeout` passed.
    bool PollUntilCalled(const std::string& name, size_t count = 1,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Polls until `done` holds.
    template <typename Condition>
    bool PollUntil(Condition done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    int PollCount() const;

    // Connects through MemComm to the peer on 127.0.0.1 and polls until
    // DispatchEvent reported state 3 and the peer accepted the client, so the
    // peer's "latest client" is this connection; returns the connection id
    // (-1 on failure).
    int ConnectAndWait(FramedTestPeer& peer);
    int CurrentSocket() const;

    lua_State* L = nullptr;
};

template <typename Condition>
bool MemCommTest::PollUntil(Condition done, std::chrono::milliseconds timeout)
{
    // Poll itself gives the network thread its moment.
    return framesUntil(done, [this] { Poll(); }, timeout, std::chrono::milliseconds(0));
}

std::string ToHex(const std::string& bytes);
