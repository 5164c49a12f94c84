// The SDL window on a real X server (Xvfb): its GL ES 2.0 context shows what
// the director draws. Runs where Xvfb is installed (CI installs it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/GLContext.h"
#include "platform/window/SdlWindow.h"
#include "platform/SdlEnd.h"
#include "support/GLFixture.h"
#include "support/XvfbServer.h"


using namespace cocos2d;

namespace {

// Points the process's SDL at the server (and at nothing else).
void useDisplay(const XvfbServer& server)
{
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
}

// The rows of one finished frame, top first.
std::vector<unsigned char> captureNextFrame(int* width, int* height)
{
    std::vector<unsigned char> shot;
    utils::captureFramePixels([&](int w, int h, const std::vector<unsigned char>& rgba) {
        *width = w;
        *height = h;
        shot = rgba;
    });
    Director::getInstance()->mainLoop(1.0f / 60);
    return shot;
}

constexpr int kSceneWidth = 160, kSceneHeight = 120;

// What a game screen is made of: a colour layer, a sprite, a gradient and a
// menu of text items, drawn by `view` and captured.
std::vector<unsigned char> drawDemoStyleScene(GLView* view)
{
    Director* director = Director::getInstance();
    director->setOpenGLView(view);
    director->setProjection(Director::Projection::_2D);
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::create(Color4B(20, 40, 120, 255), kSceneWidth, kSceneHeight));
    LayerGradient* band = LayerGradient::create(Color4B(255, 200, 0, 255), Color4B(0, 160, 80, 255));
    band->setContentSize(Size(kSceneWidth, 20));
    scene->addChild(band);
    Sprite* sprite = Sprite::createWithTexture(
        makeTexture({Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255), Color4B(0, 0, 255, 255),
                     Color4B(255, 255, 255, 255)},
                    2, 2));
    sprite->setScale(16);
    sprite->setPosition(Vec2(130, 60));
    scene->addChild(sprite);
    MenuItemFont* start = MenuItemFont::create("开始游戏");
    MenuItemFont* settings = MenuItemFont::create("Settings");
    Menu* menu = Menu::create(start, settings, nullptr);
    menu->alignItemsVertically();
    menu->setPosition(Vec2(55, 70));
    scene->addChild(menu);
    director->runWithScene(scene);
    director->mainLoop(1.0f / 60);
    int width = 0, height = 0;
    std::vector<unsigned char> shot = captureNextFrame(&width, &height);
    EXPECT_EQ(width, kSceneWidth);
    EXPECT_EQ(height, kSceneHeight);
    endDirectorAndPrograms();
    return shot;
}

// The same scene drawn headless in a process of its own, so that no GL object
// of the EGL context reaches the window's: this program started afresh with
// only the test below, which sees the variable, draws and writes the shot to
// the pipe. (A forked copy would inherit the GL driver state of the windows
// earlier tests made, under which the EGL context does not stay current.)
constexpr const char* kShotPipeVariable = "ORVANE_TEST_HEADLESS_SHOT_FD";
constexpr const char* kDemoStyleTest = "SdlWindowGLTest.ADemoStyleSceneShowsTheSamePixelsInAWindowAsHeadless";

// In the started copy: draws the shot into the pipe and ends the process.
void drawHeadlessShotIfAsked()
{
    const char* fd = std::getenv(kShotPipeVariable);
    if (!fd)
        return;
    const int out = std::atoi(fd);
    std::vector<unsigned char> shot;
    if (HeadlessGLContext::shared())
        shot = drawDemoStyleScene(GLViewImpl::createWithRect("headless", Rect(0, 0, kSceneWidth, kSceneHeight)));
    size_t written = 0;
    while (written < shot.size()) {
        const ssize_t n = write(out, shot.data() + written, shot.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    _exit(!shot.empty() && written == shot.size() ? 0 : 1);
}

std::vector<unsigned char> drawDemoStyleSceneHeadless()
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const std::string filter = std::string("--gtest_filter=") + kDemoStyleTest;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        setenv(kShotPipeVariable, std::to_string(fds[1]).c_str(), 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::vector<unsigned char> shot;
    unsigned char buffer[8192];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        shot.insert(shot.end(), buffer, buffer + n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? shot : std::vector<unsigned char>();
}

// Ends the director and the programs of the window's context however the
// test ends, so that the program's next test finds neither.
struct DirectorEnds
{
    ~DirectorEnds() { endDirectorAndPrograms(); }
};

} // namespace

TEST(SdlWindowGLTest, WindowShowsAColourLayerAndATexturedQuad)
{
    if (XvfbServer::binary().empty())
        GTEST_SKIP() << "Xvfb is not installed here (scripts/install-deps.sh installs it)";
    XvfbServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    useDisplay(server);

    constexpr int kWidth = 64, kHeight = 48;
    platform::window::SdlWindow window;
    ASSERT_TRUE(window.create("Velmora", kWidth, kHeight));
    platform::keepLibrariesLoadedUnderLeakCheck();
    ASSERT_TRUE(window.hasGLContext()) << "no GL ES 2.0 context on Xvfb";

    DirectorEnds directorEnds;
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

    endDirectorAndPrograms();
    window.destroy();
}

TEST(SdlWindowGLTest, ADemoStyleSceneShowsTheSamePixelsInAWindowAsHeadless)
{
    drawHeadlessShotIfAsked();
    if (XvfbServer::binary().empty())
        GTEST_SKIP() << "Xvfb is not installed here (scripts/install-deps.sh installs it)";
    const std::vector<unsigned char> headless = drawDemoStyleSceneHeadless();
    ASSERT_EQ(headless.size(), static_cast<size_t>(kSceneWidth * kSceneHeight * 4)) << "the headless run drew nothing";

    XvfbServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    useDisplay(server);
    platform::window::SdlWindow window;
    ASSERT_TRUE(window.create("Velmora", kSceneWidth, kSceneHeight));
    platform::keepLibrariesLoadedUnderLeakCheck();
    ASSERT_TRUE(window.hasGLContext()) << "no GL ES 2.0 context on Xvfb";
    GLView* view = GLViewImpl::createWithRect("xvfb", Rect(0, 0, kSceneWidth, kSceneHeight));
    window.attachView(view);
    const std::vector<unsigned char> shown = drawDemoStyleScene(view);
    window.destroy();
    ASSERT_EQ(shown.size(), headless.size());

    // Both are Mesa's rasteriser: the same pixels, give or take rounding.
    size_t differing = 0, textPixels = 0;
    for (size_t i = 0; i < shown.size(); i += 4) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(shown[i + c]) - int(headless[i + c])));
        differing += worst > 2;
        // Menu text is white on the blue layer, left of the sprite.
        const bool menuSide = (i / 4) % kSceneWidth < 100;
        textPixels += menuSide && shown[i] > 200 && shown[i + 1] > 200 && shown[i + 2] > 200;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(textPixels, 20u) << "the menu's text was drawn";
}
