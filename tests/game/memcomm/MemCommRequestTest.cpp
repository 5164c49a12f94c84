/*
 * Calls the MemComm functions from Lua and checks their return codes and effects. For requests, a
 * framed test peer shows what was really sent: command, token, sequence number and payload. Other
 * tests read back the package token, the image switch and the recorded speech. The tables of
 * ReturnCase pair a Lua expression with the text of its result, so that many argument combinations
 * share one loop. Gesture mode is shared state that outlives a test, so the speech tests save and
 * restore it.
 */
#include "MemCommFixture.h"
#include "game/memcomm/ImageManager.h"
#include "game/tcpclient/BasePackage.h"
#include "game/services/GestureMode.h"
#include "support/FramedTestPeer.h"

#include "../services/ServicesFixture.h"

using namespace std::chrono_literals;

namespace {

// A Lua expression to evaluate and the result expected from it, written as text.
struct ReturnCase {
    const char* call;
    const char* expected;
};

} // namespace

TEST_F(MemCommTest, RequestReachesThePeerWithTheNextSequenceAndTheToken)
{
    FramedTestPeer peer;
    ASSERT_GE(ConnectAndWait(peer), 0);
    // Peeking does not use up the number, so the next package sent must carry exactly this one.
    const uint32_t sequence = PeekPackageSequence();

    EXPECT_EQ(Eval("MemComm.SetRequestToken(0x1234)"), "0");
    EXPECT_EQ(Eval("MemComm.RequestEvent(7, 5, 'hello')"), "0");

    ASSERT_TRUE(peer.waitForPackages(1, 5s));
    const PeerPackage package = peer.packages()[0];
    EXPECT_EQ(package.sequence, sequence);
    EXPECT_EQ(package.command, 7);
    EXPECT_EQ(package.token, 0x1234);
    EXPECT_EQ(package.payload, "hello");
    // The header takes 10 bytes and "hello" 5, which makes 15.
    EXPECT_EQ(peer.bytesReceived(), 15u);
    EXPECT_FALSE(peer.framingError());
}

TEST_F(MemCommTest, RequestEventChecksItsArgumentsAndQueuesOnlyValidRequests)
{
    FramedTestPeer peer;
    ASSERT_GE(ConnectAndWait(peer), 0);
    // The length argument may be shorter than the text, which is then cut, but not longer. The
    // largest payload is 65525, since with the 10-byte header that gives 65535, the most a 16-bit
    // length can hold. Numbers are accepted as text, so 12345 with length 3 sends "123", while
    // tables are refused. The last entry counts results: its "1" means one return value, and the
    // request itself is queued.
    const std::vector<ReturnCase> cases = {
        {"MemComm.RequestEvent(7, 0, nil)", "0"},
        {"MemComm.RequestEvent(8, 5, 'abcd')", "1"},
        {"MemComm.RequestEvent(9, 70000, string.rep('x', 70000))", "1"},
        {"MemComm.RequestEvent(10, 65525, string.rep('y', 65525))", "0"},
        {"MemComm.RequestEvent(11, 65526, string.rep('z', 65526))", "1"},
        {"MemComm.RequestEvent(12, 1)", "1"},
        {"MemComm.RequestEvent(13, -1, 'abc')", "1"},
        {"MemComm.RequestEvent(14, 3, 12345)", "0"},
        {"MemComm.RequestEvent(15, 1, {})", "1"},
        {"MemComm.RequestEvent({}, 1, 'a')", "1"},
        {"MemComm.RequestEvent(16, 'x', 'a')", "1"},
        {"MemComm.RequestEvent(65536 + 17, 2, 'a\\0b')", "0"},
        {"select('#', MemComm.RequestEvent(7, 0, nil, 'extra'))", "1"},
    };
    for (const ReturnCase& c : cases)
        EXPECT_EQ(Eval(c.call), c.expected) << c.call;

    // Five requests are valid: commands 7, 10, 14, 17 and the final 7 inside select.
    ASSERT_TRUE(peer.waitForPackages(5, 5s));
    const std::vector<PeerPackage> packages = peer.packages();
    ASSERT_EQ(packages.size(), 5u);
    EXPECT_EQ(packages[0].command, 7);
    EXPECT_EQ(packages[0].payload, "");
    EXPECT_EQ(packages[1].command, 10);
    EXPECT_EQ(packages[1].payload, std::string(65525, 'y'));
    EXPECT_EQ(packages[2].command, 14);
    EXPECT_EQ(packages[2].payload, "123");
    // 65536 + 17 was passed; the command keeps its low 16 bits, which leaves 17.
    EXPECT_EQ(packages[3].command, 17);
    EXPECT_EQ(packages[3].payload, std::string("a\0", 2));
    EXPECT_EQ(packages[4].command, 7);
    // Consecutive numbers prove that the refused requests in between did not use up a sequence
    // number.
    for (size_t i = 1; i < packages.size(); ++i)
        EXPECT_EQ(packages[i].sequence, packages[i - 1].sequence + 1);
}

TEST_F(MemCommTest, RequestWithoutConnectionReturnsOneAndUsesNoSequenceNumber)
{
    const uint32_t sequence = PeekPackageSequence();
    EXPECT_EQ(Eval("MemComm.RequestEvent(7, 0, nil)"), "1");
    EXPECT_EQ(PeekPackageSequence(), sequence);
    // Even a refused request creates the instance.
    EXPECT_TRUE(NetworkCommunicate::hasInstance());
}

TEST_F(MemCommTest, RequestQueuedBeforeTheConnectCompletedIsSentOnceConnected)
{
    FramedTestPeer peer;
    ASSERT_EQ(Eval("MemComm.ConnectServer('127.0.0.1', " + std::to_string(peer.port()) + ", 0)"), "1");
    // The connect event has not been polled yet, but the request is already accepted and waits in
    // the queue.
    EXPECT_EQ(Eval("MemComm.RequestEvent(21, 2, 'hi')"), "0");
    // The package arrives before the test has polled at all, so sending does not depend on the
    // scripts having seen the connect event.
    ASSERT_TRUE(peer.waitForPackages(1, 5s));
    EXPECT_EQ(peer.packages()[0].payload, "hi");
    EXPECT_TRUE(PollUntilCalled("DispatchEvent"));
    EXPECT_EQ(CallsOf("DispatchEvent")[0][2], "3");
}

TEST_F(MemCommTest, FunctionsAnswerBadArgumentsWithTheirReturnCodes)
{
    const std::vector<ReturnCase> cases = {
        {"MemComm.ConnectServer('127.0.0.1', 1)", "0"},
        {"MemComm.ConnectServer('127.0.0.1', 1, 0, 0)", "0"},
        {"MemComm.ConnectServer('127.0.0.1', {}, 0)", "100"},
        {"MemComm.ConnectServer({}, 1, 0)", "100"},
        {"MemComm.ConnectServer('127.0.0.1', 1, 'x')", "100"},
        {"MemComm.ShutDownConnect(1, 2, 3)", "0"},
        {"MemComm.HttpGetUrl()", "1"},
        {"MemComm.HttpGetUrl('http://a', 'b')", "1"},
        {"MemComm.HttpGetUrl('')", "2"},
        {"MemComm.HttpGetUrl({})", "2"},
        {"MemComm.HttpGetUrl('ftp://example.com/http://x')", "2"},
        {"MemComm.HttpGetUrl('www.example.com/?u=http:')", "2"},
        {"MemComm.HttpGetUrl('file:///etc/passwd')", "2"},
        {"MemComm.CreateWebView('http://x')", "0"},
        {"MemComm.CreateWebView()", "0"},
        {"MemComm.SetRequestToken()", "1"},
        {"MemComm.SetRequestToken(1, 2)", "1"},
        {"MemComm.GetDrawImage(1)", "-1"},
        {"MemComm.SetDrawImage()", "-1"},
        {"MemComm.SetDrawImage('on')", "-1"},
        {"MemComm.TextToSound()", "0"},
        {"MemComm.TextToSoundCache({})", "0"},
        {"MemComm.SpecialTextToSound('a', 'b')", "0"},
    };
    for (const ReturnCase& c : cases) {
        EXPECT_EQ(Eval(c.call), c.expected) << c.call;
        // Runs the call a second time to check that exactly one value is returned, since a missing
        // one would look like nil to a script.
        EXPECT_EQ(Eval("select('#', " + std::string(c.call) + ")"), "1") << c.call;
    }
    // Refusals are reported by the return value alone, not through a script global.
    EXPECT_EQ(TakeCalls(), std::vector<ScriptCall>{});
}

TEST_F(MemCommTest, SetRequestTokenKeepsTheLowSixteenBitsOfAnyNumber)
{
    // 74565 is 0x12345, whose low 16 bits are 0x2345 = 9029. Fractions are cut off, numeric
    // strings are converted, and NaN, infinity and text that is no number give 0. The call still
    // returns 0 for these, so a script cannot tell that its token was unusable.
    const std::vector<std::pair<const char*, uint16_t>> cases = {
        {"74565", 9029}, {"0x1234", 0x1234}, {"-1", 0xFFFF}, {"65536", 0}, {"2^40 + 5", 5},
        {"1.9", 1},      {"0/0", 0},         {"math.huge", 0}, {"'x'", 0}, {"'0x10'", 16},
    };
    for (const auto& [argument, token] : cases) {
        EXPECT_EQ(Eval(std::string("MemComm.SetRequestToken(") + argument + ")"), "0") << argument;
        EXPECT_EQ(GetPackageRequestToken(), token) << argument;
    }
}

TEST_F(MemCommTest, DrawImageSwitchIsKeptByTheImageManager)
{
    EXPECT_EQ(Eval("MemComm.SetDrawImage(0)"), "1");
    EXPECT_FALSE(CImageManager::sharedImageManager()->GetDrawImage());
    EXPECT_EQ(Eval("MemComm.GetDrawImage()"), "0");
    // A value other than 0 turns the switch on, and it reads back as 1, not as the 2 passed in.
    EXPECT_EQ(Eval("MemComm.SetDrawImage(2)"), "1");
    EXPECT_EQ(Eval("MemComm.GetDrawImage()"), "1");
}

TEST_F(MemCommTest, SpeechFunctionsSpeakTheTextInGbk)
{
    const bool gestures = GetGesturesMode();
    SetGesturesMode(true);
    speechRecorder().clearCalls();
    EXPECT_EQ(Eval("MemComm.TextToSound('复制')"), "1");
    EXPECT_EQ(Eval("MemComm.TextToSoundCache('增加')"), "1");
    SetGesturesMode(false);
    // With gesture mode off the text is not spoken, yet the call returns 1, so the return value
    // does not tell whether anything was heard.
    EXPECT_EQ(Eval("MemComm.TextToSound('silent')"), "1");
    // SpecialTextToSound speaks even with gesture mode off.
    EXPECT_EQ(Eval("MemComm.SpecialTextToSound('复制')"), "1");
    SetGesturesMode(gestures);
    // Three entries for four calls, since 'silent' is missing. The prefixes show that TextToSound
    // and SpecialTextToSound stop running speech, while TextToSoundCache does not.
    EXPECT_EQ(spokenTexts(), (std::vector<std::string>{"StopAll:" + kGbkCopy, "Async:" + kGbkAdd, "StopAll:" + kGbkCopy}));
}

TEST_F(MemCommTest, SpeechLeavesOutOnlyTheCharactersGbkLacks)
{
    // "ë" and the emoji have no GBK form, "é" and the Chinese words have.
    const bool gestures = GetGesturesMode();
    SetGesturesMode(true);
    speechRecorder().clearCalls();
    EXPECT_EQ(Eval("MemComm.TextToSound('Player Zoë 😀 joined')"), "1");
    EXPECT_EQ(Eval("MemComm.TextToSoundCache('复制 😀 café')"), "1");
    // Lua's \255 is the single byte FF, which is not valid UTF-8. It is left out like a character
    // without a GBK form, and the text around it is kept.
    EXPECT_EQ(Eval("MemComm.SpecialTextToSound('增加\\255!')"), "1");
    SetGesturesMode(gestures);
    // The two spaces in a row are those that stood on either side of the emoji. A8 A6 is "é" in
    // GBK.
    EXPECT_EQ(spokenTexts(), (std::vector<std::string>{"StopAll:Player Zo  joined", "Async:" + kGbkCopy + "  caf\xA8\xA6",
                                                       "StopAll:" + kGbkAdd + "!"}));
}
