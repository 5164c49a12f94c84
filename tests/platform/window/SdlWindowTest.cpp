// The SDL window's view of the screen on a real X server (Xvfb): the work
// area a desktop with panels announces on the root window (_NET_WORKAREA, set
// here by xprop). Runs where Xvfb and xprop are installed (CI installs them).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/window/SdlWindow.h"
#include "platform/SdlEnd.h"
#include "support/ShellCommand.h"
#include "support/XvfbServer.h"


TEST(SdlWindowTest, TheWorkAreaStartsWherePanelsOnTheLeftAndTopEnd)
{
    if (XvfbServer::binary().empty() || access("/usr/bin/xprop", X_OK) != 0)
        GTEST_SKIP() << "Xvfb or xprop is not installed here (scripts/install-deps.sh installs them)";
    XvfbServer server; // a 320x240 screen
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    struct DisplayEnds
    {
        ~DisplayEnds() { unsetenv("DISPLAY"); }
    } displayEnds;
    platform::window::SdlWindow window;
    ASSERT_TRUE(window.create("Velmora-work-area", 64, 48));
    platform::keepLibrariesLoadedUnderLeakCheck();

    const struct
    {
        const char* what;
        const char* announced; // _NET_WORKAREA: left, top, width, height; nullptr: none
        int left, top, right, bottom;
    } cases[] = {
        {"no panels announced: the whole screen", nullptr, 0, 0, 320, 240},
        {"panels on the left and top", "24, 16, 296, 224", 24, 16, 320, 240},
        {"panels on every side", "24, 16, 272, 200", 24, 16, 296, 216},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.announced) {
            ASSERT_TRUE(shellCommandSucceeds("xprop -display " + server.display() +
                                             " -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '" + c.announced + "'"));
        }
        platform::window::WindowRect area;
        ASSERT_TRUE(window.screenWorkArea(&area));
        EXPECT_EQ(area.left, c.left);
        EXPECT_EQ(area.top, c.top);
        EXPECT_EQ(area.right, c.right);
        EXPECT_EQ(area.bottom, c.bottom);
    }
}
