// The SDL window on a real X server (Xvfb): its GL ES 2.0 context shows what
// the director draws. Runs where Xvfb is installed (CI installs it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/GLContext.h"
#include "platform/window/SdlWindow.h"
#include "support/GLFixture.h"
#include "support/XvfbServer.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace cocos2d;

TEST(SdlWindowGLTest, WindowShowsAColourLayerAndATexturedQuad)
{
    if (XvfbServer::binary().empty())
        GTEST_SKIP() << "Xvfb is not installed here (scripts/install-deps.sh installs it)";
    XvfbServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);

#if defined(__SANITIZE_ADDRESS__)
    // The X GL driver keeps blocks past SDL's unloading of it, where the leak
    // checker cannot name them; the engine's side is leak-checked by the
    // EGL pixel tests.
    __lsan::ScopedDisabler driversOnly;
#endif
    constexpr int kWidth = 64, kHeight = 48;
    platform::window::SdlWindow window;
    ASSERT_TRUE(window.create("Velmora", kWidth, kHeight));
    ASSERT_TRUE(window.hasGLContext()) << "no GL ES 2.0 context on Xvfb";

    Director* director = Director::getInstance();
    GLView* view = GLViewImpl::createWithRect("xvfb", Rect(0, 0, kWidth, kHeight));
    window.attachView(view);
    director->setOpenGLView(view);
    ASSERT_NE(view->getGLContext(), nullptr);
    EXPECT_STREQ("sdl-gles2", view->getGLContext()->backendName());
    director->setProjection(Director::Projection::_2D);

    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(0, 0, 255, 255), kWidth, kHeight));
    // Rows top first: a red top half over a green bottom half, on the right half of the window.
    const Color4B red(255, 0, 0, 255), green(0, 255, 0, 255);
    scene->addChild(QuadNode::create(makeTexture({red, red, green, green}, 2, 2), Rect(kWidth / 2, 0, kWidth / 2, kHeight)));
    director->runWithScene(scene);
    director->mainLoop(1.0f / 60);

    int width = 0, height = 0;
    std::vector<unsigned char> shot;
    utils::captureFramePixels([&](int w, int h, const std::vector<unsigned char>& rgba) {
        width = w;
        height = h;
        shot = rgba;
    });
    director->mainLoop(1.0f / 60);
    ASSERT_EQ(kWidth, width);
    ASSERT_EQ(kHeight, height);
    // The shot's rows go top first.
    auto at = [&](int x, int yFromTop) {
        const unsigned char* p = &shot[(static_cast<size_t>(yFromTop) * kWidth + x) * 4];
        return Color4B(p[0], p[1], p[2], p[3]);
    };
    EXPECT_TRUE(colorNear(Color4B(0, 0, 255, 255), at(10, 10), 2));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 255, 255), at(10, kHeight - 10), 2));
    EXPECT_TRUE(colorNear(red, at(kWidth * 3 / 4, 10), 2));
    EXPECT_TRUE(colorNear(green, at(kWidth * 3 / 4, kHeight - 10), 2));

    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
    window.destroy();
}
