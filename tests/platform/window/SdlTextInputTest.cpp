// Typing into the SDL window on a real X server (Xvfb), keys sent by
// xdotool: the text reaches the text field that has the window's text
// input. Runs where Xvfb and xdotool are installed (CI installs both).
// Without an input method on the X server SDL delivers Latin text only; the
// CJK path is the same text event, typed headless in the shell tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/cocos2d.h"
#include "engine/ui/UITextField.h"
#include "platform/window/SdlWindow.h"
#include "platform/SdlEnd.h"
#include "support/ShellCommand.h"
#include "support/GLFixture.h"
#include "support/XvfbServer.h"
#include "support/WaitUntil.h"


using namespace cocos2d;

TEST(SdlTextInputTest, KeysTypedOnTheXServerReachTheTextField)
{
    if (XvfbServer::binary().empty() || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed here (scripts/install-deps.sh installs them)";
    XvfbServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    platform::window::SdlWindow window;
    ASSERT_TRUE(window.create("Velmora-typing", 160, 120));
    platform::keepLibrariesLoadedUnderLeakCheck();
    // However the test ends, the program's next test finds no director
    // running and no program of this window's context.
    struct DirectorEnds
    {
        ~DirectorEnds() { endDirectorAndPrograms(); }
    } directorEnds;
    Director* director = Director::getInstance();
    GLView* view = GLViewImpl::createWithRect("xvfb-text", Rect(0, 0, 160, 120));
    window.attachView(view);
    director->setOpenGLView(view);
    Scene* scene = Scene::create();
    auto* field = ui::TextField::create("name", "", 16);
    field->setPosition(Vec2(80, 60));
    scene->addChild(field);
    director->runWithScene(scene);
    director->mainLoop(1.0f / 60);
    field->attachWithIME();
    for (int i = 0; i < 5; ++i)
        window.pumpEvents();

    ASSERT_TRUE(shellCommandSucceeds("xdotool search --sync --name Velmora-typing windowfocus --sync type --delay 20 "
                                     "'abc d' >/dev/null 2>&1"));
    framesUntil([&] { return field->getString() == "abc d"; }, [&] { window.pumpEvents(); },
                std::chrono::seconds(5), std::chrono::milliseconds(10));
    EXPECT_EQ(field->getString(), "abc d");
}
