/*
 * Checks the hook chains that belong to a thread and a kind of event, and the key flags and states
 * beside them. The newest hook is called first, and each procedure decides whether the older ones
 * run by calling callNextHook, whose result it returns as its own. For that it needs its own
 * handle, so the handles are globals that a test fills before it runs a chain. The procedures add
 * their names to g_trace, which shows who ran and in what order.
 */
#include "platform/Hooks.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace platform;

namespace {

std::string g_trace;
HookHandle g_first = 0;
HookHandle g_second = 0;

HookResult firstHook(int code, uintptr_t w, intptr_t l)
{
    g_trace += "first;";
    return callNextHook(g_first, code, w, l);
}

HookResult secondHook(int code, uintptr_t w, intptr_t l)
{
    g_trace += "second;";
    if (w == 'S')
        return 0; // swallowed: the hooks installed before it do not see it
    return callNextHook(g_second, code, w, l);
}

HookResult answerSeven(int, uintptr_t, intptr_t)
{
    g_trace += "seven;";
    return 7;
}

class HooksTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A test that installed fewer hooks leaves a 0 here, and the result is not looked at.
        uninstallHook(g_first);
        uninstallHook(g_second);
        g_first = g_second = 0;
        g_trace.clear();
        clearKeyStates();
    }
};

} // namespace

TEST_F(HooksTest, NewestHookRunsFirstAndPassesOn)
{
    g_first = installHook(kHookKeyboard, firstHook, currentThreadId());
    g_second = installHook(kHookKeyboard, secondHook, currentThreadId());
    ASSERT_NE(g_first, 0u);
    ASSERT_NE(g_second, 0u);

    EXPECT_EQ(runHookChain(kHookKeyboard, kHookActionCode, 'A', 0), 0);
    EXPECT_EQ(g_trace, "second;first;");

    g_trace.clear();
    runHookChain(kHookKeyboard, kHookActionCode, 'S', 0);
    EXPECT_EQ(g_trace, "second;");

    // Other kinds have their own chains.
    g_trace.clear();
    // The keyboard hooks are still installed, yet this chain is empty and answers 0.
    EXPECT_EQ(runHookChain(kHookCbt, 0, 0, 0), 0);
    EXPECT_EQ(g_trace, "");
}

TEST_F(HooksTest, ResultOfTheChainIsTheFirstHooksResult)
{
    // Installed first, so it runs last; its 7 comes back through firstHook's callNextHook. It
    // passes nothing on and needs no global handle.
    HookHandle seven = installHook(kHookKeyboard, answerSeven, currentThreadId());
    g_first = installHook(kHookKeyboard, firstHook, currentThreadId());
    EXPECT_EQ(runHookChain(kHookKeyboard, 0, 'A', 0), 7);
    EXPECT_EQ(g_trace, "first;seven;");
    EXPECT_TRUE(uninstallHook(seven));
    EXPECT_FALSE(uninstallHook(seven));
}

TEST_F(HooksTest, ChainsBelongToTheirThread)
{
    g_first = installHook(kHookKeyboard, firstHook, currentThreadId());
    // Compared by difference, so the test does not depend on how many hooks the thread had before.
    int before = hookCount(currentThreadId());
    std::thread other([] { EXPECT_EQ(runHookChain(kHookKeyboard, 0, 'A', 0), 0); });
    other.join();
    EXPECT_EQ(g_trace, "");
    uninstallHook(g_first);
    // Cleared so that TearDown does not uninstall the same handle again.
    g_first = 0;
    EXPECT_EQ(hookCount(currentThreadId()), before - 1);
}

TEST_F(HooksTest, RejectsUnknownKindsAndNullProcedures)
{
    EXPECT_EQ(installHook(99, firstHook, currentThreadId()), 0u);
    EXPECT_EQ(installHook(kHookKeyboard, nullptr, currentThreadId()), 0u);
}

TEST_F(HooksTest, KeyMessageFlagsAndKeyStates)
{
    // The arguments are the repeat count, whether the key was already down, and whether this is a
    // release. The second sets bit 30 (0x40000000), the third bit 31 (0x80000000); a release has
    // both, which gives 0xC0000001. The cast keeps the comparison to 32 unsigned bits.
    auto press = static_cast<uint32_t>(keyMessageFlags(1, false, false));
    auto repeat = static_cast<uint32_t>(keyMessageFlags(1, true, false));
    auto release = static_cast<uint32_t>(keyMessageFlags(1, true, true));
    EXPECT_EQ(press, 0x00000001u);
    EXPECT_EQ(repeat, 0x40000001u);
    EXPECT_EQ(release, 0xC0000001u);

    EXPECT_EQ(getAsyncKeyState(vk::Control), 0);
    setKeyDown(vk::Control, true);
    EXPECT_TRUE(getAsyncKeyState(vk::Control) & 0x8000);
    setKeyDown(vk::Control, false);
    EXPECT_EQ(getAsyncKeyState(vk::Control), 0);
    // A code outside the key table reads as not pressed.
    EXPECT_EQ(getAsyncKeyState(1000), 0);
}
