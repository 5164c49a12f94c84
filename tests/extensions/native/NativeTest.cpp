/*
 * Runs Lua chunks against the cc.Native functions and checks what they return, what they ask of
 * the platform and what they log. The fixture installs fresh recorders for prompts and for started
 * processes, so a test can choose the user's answer first and read back the questions or launches
 * afterwards. Alert answers come back through the Lua function onAnswer, which collects them in
 * the global table answers. The recorders are set for the whole process, so they have to be in
 * place before a chunk runs and are taken out after it.
 */
#include "ExtensionsFixture.h"

#include <memory>

#include "extensions/native/Native.h"
#include "platform/NativePrompts.h"
#include "platform/NetworkAdapters.h"
#include "platform/Process.h"
#include "support/LogCapture.h"
#include "support/StoredFunctions.h"

using extensiontest::ExtensionsTest;
using platform::NativePrompts;
using platform::RecordingPrompts;

namespace {

class NativeTest : public ExtensionsTest
{
protected:
    void SetUp() override
    {
        ExtensionsTest::SetUp();
        platform::setNativePrompts(prompts);
        platform::setProcessStarter(starter);
        // The alert texts are the process's: whatever an earlier test stored
        // would be shown by the next showAlert.
        cocos2d::extra::Native::createAlert(nullptr, nullptr, nullptr);
        // Each call of onAnswer appends its event, so #answers tells how often a handler ran.
        ASSERT_EQ("", run("answers = {} function onAnswer(event) answers[#answers + 1] = event end"));
    }
    void TearDown() override
    {
        // Null takes this test's recorders out of the process, so that later tests do not record
        // into them.
        platform::setNativePrompts(nullptr);
        platform::setProcessStarter(nullptr);
        ExtensionsTest::TearDown();
    }

    // The fixture keeps its own reference, so a test can change the answer between two calls and
    // still read the questions afterwards.
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    std::shared_ptr<platform::RecordingProcessStarter> starter =
        std::make_shared<platform::RecordingProcessStarter>();
};

TEST_F(NativeTest, AlertAnswersReachTheListener)
{
    prompts->setAlertAnswer(NativePrompts::Answer::Ok);
    ASSERT_EQ("", run("cc.Native:showAlert(onAnswer)"));
    prompts->setAlertAnswer(NativePrompts::Answer::Cancel);
    // The last alert gets a string where a handler belongs: it is still shown, which makes three
    // questions, but its answer goes nowhere, so #answers stays 2.
    ASSERT_EQ("", run("cc.Native:createAlert('Title', 'Message', 'Cancel') cc.Native:showAlert(onAnswer) "
                      "cc.Native:showAlert('not a function')"));
    EXPECT_EQ("{action=\"clicked\",buttonIndex=1},{action=\"clicked\",buttonIndex=2},2",
              eval("answers[1], answers[2], #answers"));
    const auto questions = prompts->questions();
    ASSERT_EQ(3u, questions.size());
    EXPECT_EQ("", questions[0].title); // no texts stored yet
    EXPECT_EQ("", questions[0].message);
    EXPECT_EQ("Title", questions[1].title);
    EXPECT_EQ("Message", questions[2].message); // kept for a later alert
}

// A function given inside a coroutine hears the answer on the main state,
// once, and is let go right after.
TEST_F(NativeTest, AnAlertHandlerFromACoroutineIsCalledOnceAndLetGo)
{
    prompts->setAlertAnswer(NativePrompts::Answer::Ok);
    ASSERT_EQ("", run(stored_functions::kDefineCount));
    // Once co is cleared and collected, no Lua variable refers to the inner function, so a count
    // above before would mean it is still held elsewhere. The assert turns a failed resume into an
    // error that run returns.
    ASSERT_EQ("", run("before = functions() "
                      "local co = coroutine.create(function() "
                      "  cc.Native:showAlert(function(event) onAnswer(event) end) end) "
                      "assert(coroutine.resume(co)) co = nil collectgarbage('collect')"));
    EXPECT_EQ("{action=\"clicked\",buttonIndex=1},1,0", eval("answers[1], #answers, functions() - before"));
}

TEST_F(NativeTest, TextInputTakesDefaultsForMissingArguments)
{
    EXPECT_EQ("\"\"", eval("cc.Native:getInputText()"));
    prompts->setInputAnswer("typed");
    EXPECT_EQ("\"typed\"", eval("cc.Native:getInputText('', '', 'default')"));
    const auto questions = prompts->questions();
    ASSERT_EQ(2u, questions.size());
    EXPECT_EQ("INPUT TEXT", questions[0].title);
    EXPECT_EQ("INPUT TEXT, PRESS ENTER", questions[0].message);
    EXPECT_EQ("", questions[0].text);
    // An empty title that the caller passes is kept; the default text is only for a missing
    // argument.
    EXPECT_EQ("", questions[1].title);
    EXPECT_EQ("default", questions[1].text);
}

TEST_F(NativeTest, WithoutAWindowTheAlertCancelsAndTheInputKeepsItsDefault)
{
    platform::setNativePrompts(nullptr); // tests have no SDL window: headless answers
    LogCapture log;
    ASSERT_EQ("", run("cc.Native:createAlert('T', 'M') cc.Native:showAlert(onAnswer)"));
    EXPECT_EQ("2,\"kept\"", eval("answers[1].buttonIndex, cc.Native:getInputText('t', 'm', 'kept')"));
    EXPECT_TRUE(log.contains("Native alert without a window, answered Cancel: T: M"));
    EXPECT_TRUE(log.contains("Native text input without a window, answered the default text: t"));
}

TEST_F(NativeTest, OpenURLHandsTheAddressToXdgOpenAsOneArgumentNeverAsAnOption)
{
    LogCapture log;
    // Five calls give three starts: the address that looks like an option is refused, and the call
    // without an address starts nothing. The space and the semicolon stay inside one argument, and
    // a scheme in capitals is accepted unchanged.
    ASSERT_EQ("", run("cc.Native:openURL('https://example.org/a b;rm -rf ~') cc.Native:openURL('HTTP://x.org') "
                      "cc.Native:openURL('file:///etc/passwd') cc.Native:openURL('--help') cc.Native:openURL()"));
    const auto starts = starter->starts();
    ASSERT_EQ(3u, starts.size());
    EXPECT_EQ("xdg-open", starts[0].program);
    EXPECT_EQ(std::vector<std::string>{"https://example.org/a b;rm -rf ~"}, starts[0].arguments);
    EXPECT_EQ(std::vector<std::string>{"HTTP://x.org"}, starts[1].arguments);
    EXPECT_EQ(std::vector<std::string>{"file:///etc/passwd"}, starts[2].arguments);
    EXPECT_TRUE(log.contains("Native::openURL refuses the address: --help"));
}

TEST_F(NativeTest, DeviceIdentityIsTheFirstEthernetAddressAndStaysTheSame)
{
    // Expected when the loop below finds no Ethernet adapter with a six-byte address, so the test
    // holds on a machine without one.
    std::string expected = "udid-fixed-1234567890";
    for (const auto& adapter : platform::listNetworkAdapters())
        if (adapter.kind == platform::NetworkAdapter::Kind::Ethernet && adapter.hardwareAddress.size() == 6) {
            expected = platform::formatHardwareAddress(adapter.hardwareAddress);
            break;
        }
    EXPECT_EQ("\"" + expected + "\",true", eval("cc.Native:getOpenUDID(), cc.Native:getOpenUDID() == "
                                                "cc.Native:getOpenUDID()"));
    // select('#', ...) counts results: vibrate and cancelAlert return nothing, not even nil, while
    // addAlertButton returns the number 0.
    EXPECT_EQ("\"Win32\",0,0,0", eval("cc.Native:getDeviceName(), cc.Native:addAlertButton('x'), "
                                      "select('#', cc.Native:vibrate()), select('#', cc.Native:cancelAlert())"));
}

} // namespace
