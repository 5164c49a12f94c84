// The renderer on a real GL ES 2.0 context: what reaches the pixels, in
// which order, and how many draw calls it takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/GLFixture.h"
#include "support/PixelColors.h"
#include "support/ShellCommand.h"
#include "engine/platform/Image.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WithoutGL.h"

using namespace cocos2d;
using namespace pixel_colors;

namespace {


} // namespace

// These tests build a scene, draw it with frame() and read colours back with pixel(). A change to
// a node therefore shows in pixel() only after another frame().
class RendererPixelTest : public GLTest
{
};

TEST_F(RendererPixelTest, ClearColourIsReadBack)
{
    director->setClearColor(Color4F(0.2f, 0.4f, 0.6f, 1.0f));
    frame();
    // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153. Two opposite corners are read to show that the
    // clear reaches across the whole surface.
    EXPECT_TRUE(colorNear(Color4B(51, 102, 153, 255), pixel(0, 0)));
    EXPECT_TRUE(colorNear(Color4B(51, 102, 153, 255), pixel(kWidth - 1, kHeight - 1)));
}

TEST_F(RendererPixelTest, TexturedQuadShowsEachTexelWhereItBelongs)
{
    // Rows top first: red green / blue white.
    Texture2D* texture = makeTexture({kRed, kGreen, kBlue, kWhite}, 2, 2);
    ASSERT_NE(texture, nullptr);
    scene->addChild(QuadNode::create(texture, Rect(0, 0, kWidth, kHeight)));
    frame();
    // pixel() counts y from the bottom, so the first texel row belongs at three quarters of the
    // height. Each sample lies in the middle of its quarter, far from the borders between texels.
    EXPECT_TRUE(colorNear(kRed, pixel(kWidth / 4, kHeight * 3 / 4)));
    EXPECT_TRUE(colorNear(kGreen, pixel(kWidth * 3 / 4, kHeight * 3 / 4)));
    EXPECT_TRUE(colorNear(kBlue, pixel(kWidth / 4, kHeight / 4)));
    EXPECT_TRUE(colorNear(kWhite, pixel(kWidth * 3 / 4, kHeight / 4)));
}

TEST_F(RendererPixelTest, QuadIsPlacedByItsNodeTransform)
{
    Texture2D* texture = makeSolidTexture(kWhite);
    auto* parent = Node::create();
    parent->setPosition(Vec2(20, 10));
    scene->addChild(parent);
    parent->addChild(QuadNode::create(texture, Rect(4, 4, 8, 8)));
    frame();
    // The parent's (20, 10) plus the quad's (4, 4) puts it at 24 to 32 across and 14 to 22 up.
    // (28, 18) is its middle, (20, 10) is the parent's own corner and (33, 18) lies just past the
    // right edge.
    EXPECT_TRUE(colorNear(kWhite, pixel(24 + 4, 14 + 4)));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(20, 10)));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(24 + 9, 14 + 4)));
}

// Half-transparent red over a blue background under each blend function.
TEST_F(RendererPixelTest, BlendFunctionsMixSourceAndDestination)
{
    struct Case
    {
        const char* name;
        BlendFunc blend;
        Color4B tint;
        Color4B expected;
    };
    // The factors apply to alpha as well. Normal: 128 * 0.5 + 255 * 0.5 is about 191. Additive: 64
    // + 255 is cut to 255. Premultiplied: 128 + 127 = 255. The copy keeps the source's 128.
    const Case cases[] = {
        // src * a + dst * (1 - a), a = 128 / 255
        {"normal", BlendFunc::ALPHA_NON_PREMULTIPLIED, Color4B(255, 0, 0, 128), Color4B(128, 0, 127, 191)},
        // src * a + dst
        {"additive", BlendFunc::ADDITIVE, Color4B(255, 0, 0, 128), Color4B(128, 0, 255, 255)},
        // premultiplied source: src + dst * (1 - a)
        {"premultiplied", BlendFunc::ALPHA_PREMULTIPLIED, Color4B(128, 0, 0, 128), Color4B(128, 0, 127, 255)},
        // copy
        {"disabled", BlendFunc::DISABLE, Color4B(255, 0, 0, 128), Color4B(255, 0, 0, 128)},
    };
    // Opaque blue is the destination in each case, so the blue channel shows how much of the
    // background is left.
    director->setClearColor(Color4F(0, 0, 1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the quad of the previous case would lie underneath and be blended in as
        // well.
        scene->removeAllChildren();
        QuadNode* quad = QuadNode::create(makeSolidTexture(kWhite), Rect(0, 0, kWidth, kHeight), c.tint);
        quad->setBlend(c.blend);
        scene->addChild(quad);
        frame();
        EXPECT_TRUE(colorNear(c.expected, pixel(kWidth / 2, kHeight / 2)));
    }
}

TEST_F(RendererPixelTest, UniformSetThroughProgramStateChangesThePixel)
{
    const char* fragment = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_tint;
void main()
{
    gl_FragColor = u_tint * texture2D(CC_Texture0, v_texCoord);
}
)";
    GLProgram* program = GLProgram::createWithByteArrays(ccPositionTextureColor_noMVP_vert, fragment);
    ASSERT_NE(program, nullptr);
    GLProgramState* state = GLProgramState::create(program);
    // The texture is white, so the product in the shader is the tint itself and the pixel shows
    // the uniform's value directly.
    state->setUniformVec4("u_tint", Vec4(0, 1, 0, 1));
    QuadNode* quad = QuadNode::create(makeSolidTexture(kWhite), Rect(0, 0, kWidth, kHeight));
    quad->setProgramState(state);
    scene->addChild(quad);
    frame();
    EXPECT_TRUE(colorNear(kGreen, pixel(10, 10)));

    // The quad is not given the state again: it goes on using the same object, so the new value
    // has to show in the next frame. The location has to lead to the same entry as the name did,
    // or the old green would remain.
    state->setUniformVec4(program->getUniformLocation("u_tint"), Vec4(1, 0, 1, 1));
    frame();
    EXPECT_TRUE(colorNear(Color4B(255, 0, 255, 255), pixel(10, 10)));
    ASSERT_NE(state->getUniformValue("u_tint"), nullptr);
    EXPECT_EQ(Vec4(1, 0, 1, 1), state->getUniformValue("u_tint")->getVec4());
}

TEST_F(RendererPixelTest, GlobalZDecidesWhatIsOnTopWhateverTheSceneOrder)
{
    QuadNode* red = QuadNode::create(makeSolidTexture(kRed), Rect(0, 0, kWidth, kHeight));
    QuadNode* green = QuadNode::create(makeSolidTexture(kGreen), Rect(0, 0, kWidth, kHeight));
    QuadNode* blue = QuadNode::create(makeSolidTexture(kBlue), Rect(0, 0, kWidth, kHeight));
    // In scene order blue would be drawn last and cover the others. Sorted by global Z, the order
    // is blue, green, red.
    red->setGlobalZOrder(1);
    green->setGlobalZOrder(0);
    blue->setGlobalZOrder(-1);
    scene->addChild(red);
    scene->addChild(green);
    scene->addChild(blue);
    frame();
    EXPECT_TRUE(colorNear(kRed, pixel(5, 5)));
    // Now the order is red, blue, green, so green ends on top; the new value has to count in the
    // very next frame.
    red->setGlobalZOrder(-2);
    frame();
    EXPECT_TRUE(colorNear(kGreen, pixel(5, 5)));
}

TEST_F(RendererPixelTest, LocalZDecidesAtEqualGlobalZ)
{
    QuadNode* red = QuadNode::create(makeSolidTexture(kRed), Rect(0, 0, kWidth, kHeight));
    QuadNode* green = QuadNode::create(makeSolidTexture(kGreen), Rect(0, 0, kWidth, kHeight));
    // Red is added first, yet its local Z of 2 has it drawn after green's 1.
    scene->addChild(red, 2);
    scene->addChild(green, 1);
    frame();
    EXPECT_TRUE(colorNear(kRed, pixel(5, 5)));
    // Lowering it below green's 1 means the children have to be sorted again before the next
    // frame, although none was added or removed.
    red->setLocalZOrder(0);
    frame();
    EXPECT_TRUE(colorNear(kGreen, pixel(5, 5)));
}

TEST_F(RendererPixelTest, ColourLayerFillsItsArea)
{
    LayerColor* layer = LayerColor::create(Color4B(0, 0, 255, 255), kWidth / 2, kHeight);
    scene->addChild(layer);
    frame();
    EXPECT_TRUE(colorNear(kBlue, pixel(5, 5)));
    // The layer is only half as wide as the surface, so this point near the right edge keeps the
    // clear colour.
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(kWidth - 5, 5)));
}

TEST_F(RendererPixelTest, GroupCommandDrawsItsQueueWhereItStands)
{
    // The commands and the quad are members because the renderer is handed pointers to them and
    // draws only after the scene has been visited. Locals of draw() would be gone by then.
    struct Group : Node
    {
        GroupCommand group;
        QuadCommand inner;
        V3F_C4B_T2F_Quad quad;
        Texture2D* texture = nullptr;
        void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override
        {
            group.init(0);
            // The group command goes into the current queue first and marks the place where its
            // content is drawn. Between pushGroup and popGroup, added commands go to the group's
            // own queue; without the pop, the red quad added by the next node would end up in
            // there too.
            renderer->addCommand(&group);
            renderer->pushGroup(group.getRenderQueueID());
            const float w = kWidth, h = kHeight;
            quad.tl = {Vec3(0, h, 0), kWhite, {0, 0}};
            quad.bl = {Vec3(0, 0, 0), kWhite, {0, 1}};
            quad.tr = {Vec3(w, h, 0), kWhite, {1, 0}};
            quad.br = {Vec3(w, 0, 0), kWhite, {1, 1}};
            // The global Z of 5 is compared only inside the group's queue. In the main queue it is
            // the group command's 0 that counts.
            inner.init(5, texture->getName(),
                       GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP),
                       BlendFunc::DISABLE, &quad, 1, transform, flags);
            renderer->addCommand(&inner);
            renderer->popGroup();
        }
    };
    auto* group = new Group();
    // Hands the reference from new to the pool; the scene takes its own when the node is added.
    group->autorelease();
    // Has to be set before the first frame, because draw() dereferences it.
    group->texture = makeSolidTexture(kGreen);
    // The red quad comes after the group in the main queue, so it covers the
    // group's green although the green quad's own global Z is higher.
    scene->addChild(group);
    scene->addChild(QuadNode::create(makeSolidTexture(kRed), Rect(0, 0, kWidth / 2, kHeight)));
    frame();
    EXPECT_TRUE(colorNear(kRed, pixel(5, 5)));
    EXPECT_TRUE(colorNear(kGreen, pixel(kWidth - 5, 5)));
    // The group command, the quad in its queue and the red quad: the list includes what was drawn
    // through the group.
    EXPECT_EQ(3u, director->getRenderer()->getLastFrameCommands().size());
}

// --- batching ------------------------------------------------------------------------------

class RendererBatchingTest : public GLTest
{
protected:
    // Textures are dealt out in turn, so one texture gives neighbours that can share a draw call
    // and two give neighbours that never can. Positions wrap round at the surface's size, which
    // keeps large counts in view. The list must not be empty, as its size is the divisor.
    void addQuads(int count, const std::vector<Texture2D*>& textures)
    {
        for (int i = 0; i < count; ++i)
            scene->addChild(QuadNode::create(textures[static_cast<size_t>(i) % textures.size()],
                                             Rect(static_cast<float>(i % kWidth), static_cast<float>(i % kHeight), 2, 2)));
    }
};

TEST_F(RendererBatchingTest, ThousandQuadsOfOneTextureAreOneDrawCall)
{
    addQuads(1000, {makeSolidTexture(kRed)});
    frame();
    // Texture, program and blend function are the same from quad to quad, so nothing forces a
    // second call. The vertices still add up to 1000 * 4.
    EXPECT_EQ(1, director->getRenderer()->getDrawnBatches());
    EXPECT_EQ(4000, director->getRenderer()->getDrawnVertices());
}

TEST_F(RendererBatchingTest, AlternatingTexturesSplitTheBatch)
{
    addQuads(1000, {makeSolidTexture(kRed), makeSolidTexture(kGreen)});
    frame();
    // No two neighbours share a texture, and quads are not gathered by texture, since that would
    // change which one covers which. Each quad therefore costs a call of its own.
    EXPECT_EQ(1000, director->getRenderer()->getDrawnBatches());
    EXPECT_EQ(4000, director->getRenderer()->getDrawnVertices());
}

TEST_F(RendererBatchingTest, OtherCommandsAndBlendChangesSplitTheBatch)
{
    Texture2D* texture = makeSolidTexture(kRed);
    addQuads(10, {texture});
    // Quads queued before a custom command have to be drawn before its function runs, so the ten
    // in front cannot be joined with the ten behind, although their texture and blend function are
    // equal.
    struct Custom : Node
    {
        CustomCommand command;
        int ran = 0;
        void draw(Renderer* renderer, const Mat4&, uint32_t) override
        {
            command.init(0);
            // Captures the node itself, which therefore has to live until the frame has been
            // drawn; the scene's reference sees to that.
            command.func = [this] { ++ran; };
            renderer->addCommand(&command);
        }
    };
    auto* node = new Custom();
    node->autorelease();
    scene->addChild(node);
    addQuads(10, {texture});
    QuadNode* additive = QuadNode::create(texture, Rect(0, 0, 4, 4));
    additive->setBlend(BlendFunc::ADDITIVE);
    scene->addChild(additive);
    frame();
    EXPECT_EQ(1, node->ran);
    // Ten quads, ten more after the custom command, and the additive one, which shares the texture
    // but not the blend function. The custom command itself adds neither a batch nor vertices, so
    // 10 + 10 + 1 quads give 84 vertices.
    EXPECT_EQ(3, director->getRenderer()->getDrawnBatches());
    EXPECT_EQ(21 * 4, director->getRenderer()->getDrawnVertices());
}

TEST_F(RendererBatchingTest, MoreVerticesThanOneBufferTakesAreDrawnInPieces)
{
    addQuads(20000, {makeSolidTexture(kRed)}); // 80 000 vertices, 65 536 per call
    frame();
    // 65 536 is also as many vertices as 16-bit indices can reach. The first call takes 16 384
    // quads and the second the other 3 616, which is 14 464 vertices, so no quad is split between
    // them.
    EXPECT_EQ(2, director->getRenderer()->getDrawnBatches());
    EXPECT_EQ(80000, director->getRenderer()->getDrawnVertices());
}

// --- the null back end -----------------------------------------------------------------------

// Run in a child process with ORVANE_GL=none: the engine runs, counts and
// says once that it draws nothing.
TEST(NullBackEndTest, WithoutGLEveryObjectKeepsWorkingAndTheLogSaysSoOnce)
{
    if (!runningWithoutGL("NullBackEndTest.*"))
        return;
    // Starts before the first view is made, so that the one notice falls inside the capture
    // whether it comes with the view or with a later call.
    LogCapture logs;
    Director* director = Director::getInstance();
    director->setOpenGLView(GLViewImpl::createWithRect("null", Rect(0, 0, 64, 48)));
    EXPECT_FALSE(GL::device().drawsPixels());
    EXPECT_FALSE(director->getOpenGLView()->isOpenGLReady());
    Scene* scene = Scene::create();
    director->runWithScene(scene);

    Texture2D* texture = makeSolidTexture(kRed);
    ASSERT_NE(texture, nullptr);
    // With no GL to hand out names, the name is 0, while what the engine keeps itself, such as the
    // size, is still right. A name of 0 is thus no sign of failure here.
    EXPECT_EQ(0u, texture->getName());
    EXPECT_EQ(2, texture->getPixelsWide());
    GLProgram* program = GLProgram::createWithByteArrays(ccPositionColor_vert, ccPositionColor_frag);
    // A program is created here too, so code that takes null for a failed build carries on as
    // usual.
    ASSERT_NE(program, nullptr);
    GLProgramState* state = GLProgramState::create(program);
    state->setUniformFloat("u_amount", 0.5f);
    ASSERT_NE(state->getUniformValue("u_amount"), nullptr);
    EXPECT_FLOAT_EQ(0.5f, state->getUniformValue("u_amount")->getFloat());

    for (int i = 0; i < 100; ++i)
        scene->addChild(QuadNode::create(texture, Rect(0, 0, 4, 4)));
    scene->addChild(LayerColor::create(kBlue, 10, 10));
    for (int i = 0; i < 3; ++i)
        director->mainLoop(1.0f / 60);
    EXPECT_EQ(2, director->getRenderer()->getDrawnBatches()); // the quads, then the layer
    // The counters hold the last frame only: 100 quads and the layer make 404, where a sum over
    // the three frames would be 1212.
    EXPECT_EQ(404, director->getRenderer()->getDrawnVertices());

    // A second view says nothing more.
    director->setOpenGLView(GLViewImpl::createWithRect("null2", Rect(0, 0, 64, 48)));
    const auto lines = logs.lines();
    // Exactly one line, after two views and three frames.
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("null back end") != std::string::npos;
              }));
    // This test has no fixture to tidy up for it. The first clear drops the autoreleased objects
    // while the director still exists; the second drops what destroying it may have put into the
    // pool.
    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// --- the context made on first need ---------------------------------------------------------

namespace {

// Runs the current test again in a child process marked by
// ORVANE_TEST_CHILD, so that it starts with no GL context made yet.
void runInFreshProcess()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Names this one test, so the child goes straight to it, finds inChild() true and runs the
    // body instead of starting yet another process.
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    char self[4096] = {};
    // readlink adds no closing zero. The array is zero-filled and one byte is held back, so the
    // path ends properly even if it fills the buffer.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    // A failed assertion leaves only this helper, not the test that called it; the macro needs a
    // function that returns void.
    ASSERT_GT(length, 0);
    // The quotes keep a path with spaces in one piece. The child's output is thrown away and only
    // its exit status counts, so to see which check failed, the command has to be run by hand
    // without the redirection.
    const std::string command =
        std::string("ORVANE_TEST_CHILD=1 '") + self + "' --gtest_filter=" + filter + " > /dev/null 2>&1";
    EXPECT_TRUE(shellCommandSucceeds(command)) << "the child run failed";
}

// Only the presence of the variable counts, not its value.
bool inChild()
{
    return std::getenv("ORVANE_TEST_CHILD") != nullptr;
}

} // namespace

// The view waits with its headless context until GL is needed; what needs it
// first (a texture before any frame, or the first frame) gets a working one
// with the director's defaults set.
TEST(GLOnFirstNeedTest, ContextWaitsForTheFirstNeedAndServesIt)
{
    // The calling process stops after starting the child: an earlier test may already have made a
    // context there, and the first check below would then fail.
    if (!inChild()) {
        runInFreshProcess();
        return;
    }
    // The order matters. The round with the texture has to come first, because only then does the
    // process still have no context at all.
    for (const bool textureFirst : {true, false}) {
        SCOPED_TRACE(textureFirst ? "a texture before the first frame" : "the first frame");
        Director* director = Director::getInstance();
        GLView* view = GLViewImpl::createWithRect("lazy", Rect(0, 0, 64, 48));
        director->setOpenGLView(view);
        if (textureFirst) { // the first round made the process's context; later views only wait for it
            EXPECT_EQ(nullptr, GLContext::current()) << "the GL driver was loaded before any need";
        }
        Scene* scene = Scene::create();
        director->runWithScene(scene);
        // In the first round no context exists yet when the projection and clear colour are set,
        // so the director has to keep them and apply them later. The blue read back below shows
        // that they were not lost.
        director->setProjection(Director::Projection::_2D);
        director->setClearColor(Color4F(0, 0, 1, 1));
        if (textureFirst) {
            Texture2D* texture = makeSolidTexture(kRed);
            ASSERT_NE(nullptr, texture);
            // Making the texture is the first need: by the time it has a name, a context has been
            // made and is current.
            EXPECT_NE(0u, texture->getName());
            ASSERT_NE(nullptr, GLContext::current());
            EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "the director's defaults were not set";
            // Covers the left half only, x from 0 to 32. The read at (60, 10) therefore finds the
            // clear colour and the one at (10, 10) the quad.
            scene->addChild(QuadNode::create(texture, Rect(0, 0, 32, 48)));
        }
        director->mainLoop(1.0f / 60);
        EXPECT_TRUE(view->isOpenGLReady());
        unsigned char rgba[4] = {};
        ASSERT_TRUE(view->readPixels(60, 10, 1, 1, rgba));
        EXPECT_TRUE(colorNear(kBlue, Color4B(rgba[0], rgba[1], rgba[2], rgba[3])));
        if (textureFirst) {
            ASSERT_TRUE(view->readPixels(10, 10, 1, 1, rgba));
            EXPECT_TRUE(colorNear(kRed, Color4B(rgba[0], rgba[1], rgba[2], rgba[3])));
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        // Gives the second round a new director and view, while the context made in the first
        // round stays with the process.
        Director::destroyInstance();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

// A view released before GL was needed leaves nothing waiting behind.
TEST(GLOnFirstNeedTest, ViewGoneBeforeTheNeedLeavesNothingWaiting)
{
    if (!inChild()) {
        runInFreshProcess();
        return;
    }
    Director* director = Director::getInstance();
    // Nothing between here and the teardown draws or makes a texture, so the view goes while its
    // context is still waiting to be made.
    director->setOpenGLView(GLViewImpl::createWithRect("gone", Rect(0, 0, 64, 48)));
    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
    // With the view gone, the device has to answer without a context and must not call on the
    // released view to make one.
    EXPECT_FALSE(GL::device().drawsPixels());
    EXPECT_EQ(nullptr, GLContext::current());
}

// --- projection and frame capture ----------------------------------------------------------

TEST_F(RendererPixelTest, PerspectiveProjectionShowsThePlaneAsTheOrthographicOneDoes)
{
    // The quad spans 8 to 24 both ways. The samples lie one to two pixels inside and outside its
    // corners, so a perspective that drew this plane even slightly larger or smaller, or shifted
    // it, would change one of them, while rounding at the edge does not matter.
    scene->addChild(QuadNode::create(makeSolidTexture(kRed), Rect(8, 8, 16, 16)));
    for (Director::Projection projection : {Director::Projection::_2D, Director::Projection::_3D}) {
        SCOPED_TRACE(static_cast<int>(projection));
        director->setProjection(projection);
        frame();
        EXPECT_TRUE(colorNear(kRed, pixel(9, 9)));
        EXPECT_TRUE(colorNear(kRed, pixel(22, 22)));
        EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(6, 6)));
        EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(26, 26)));
    }
}

TEST_F(RendererPixelTest, CaptureScreenSavesTheNextFrame)
{
    TempDir dir;
    const std::string writable = FileUtils::getInstance()->getWritablePath();
    // The writable path belongs to the shared FileUtils, so the old one is kept for the end of the
    // test. Pointing it at the temporary folder makes the bare name "shot.png" land there.
    FileUtils::getInstance()->setWritablePath(dir.path() + "/");
    // Top half red, bottom half green.
    scene->addChild(QuadNode::create(makeSolidTexture(kRed), Rect(0, kHeight / 2, kWidth, kHeight / 2)));
    scene->addChild(QuadNode::create(makeSolidTexture(kGreen), Rect(0, 0, kWidth, kHeight / 2)));
    bool called = false, succeeded = false;
    std::string written;
    utils::captureScreen(
        [&](bool ok, const std::string& file) {
            called = true;
            succeeded = ok;
            written = file;
        },
        "shot.png");
    // captureScreen only leaves a request, and the callback runs within the next frame. The
    // variables it captures by reference therefore have to live past frame().
    EXPECT_FALSE(called);
    frame();
    ASSERT_TRUE(called);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(dir.file("shot.png"), written);
    Image* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(written));
    EXPECT_EQ(kWidth, image->getWidth());
    EXPECT_EQ(kHeight, image->getHeight());
    // Taken from the file as read, since it may hold three or four channels per pixel.
    const int channels = image->getBitPerPixel() / 8;
    // Image rows start at the top, while GL reads start at the bottom, so the capture has to turn
    // the rows over. Row 2 from the top must be red and row kHeight - 3 green; without the turn
    // the two would be swapped.
    const unsigned char* top = image->getData() + (2 * kWidth + 2) * channels;
    const unsigned char* bottom = image->getData() + ((kHeight - 3) * kWidth + 2) * channels;
    EXPECT_EQ(255, top[0]);
    EXPECT_EQ(0, top[1]);
    EXPECT_EQ(0, bottom[0]);
    EXPECT_EQ(255, bottom[1]);
    image->release();
    FileUtils::getInstance()->setWritablePath(writable);
}

// A frame drawn by the default camera and a user camera is captured whole:
// the read waits for the last camera's pass.
TEST_F(RendererPixelTest, CaptureHoldsEveryCamerasPass)
{
    TempDir dir;
    const std::string writable = FileUtils::getInstance()->getWritablePath();
    FileUtils::getInstance()->setWritablePath(dir.path() + "/");
    // Left half red for the default camera, right half green for a user camera.
    scene->addChild(QuadNode::create(makeSolidTexture(kRed), Rect(0, 0, kWidth / 2, kHeight)));
    Node* seenByUser = QuadNode::create(makeSolidTexture(kGreen), Rect(kWidth / 2, 0, kWidth / 2, kHeight));
    // Only a camera with this flag draws the node, so the green can come from the second pass
    // alone.
    seenByUser->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    scene->addChild(seenByUser);
    // One unit is one pixel and the range from -1024 to 1024 includes the plane at z = 0, so the
    // quad lands where the default camera would have put it.
    Camera* camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    camera->setCameraFlag(CameraFlag::USER1);
    // Places this pass after the default camera's. A capture taken between the two would hold the
    // red half but not the green one.
    camera->setDepth(1);
    scene->addChild(camera);

    int width = 0, height = 0;
    std::vector<unsigned char> rows;
    utils::captureFramePixels([&](int w, int h, const std::vector<unsigned char>& rgba) {
        width = w;
        height = h;
        // Copied because the callback is only lent the rows, and they are checked after the frame.
        rows = rgba;
    });
    bool saved = false;
    std::string written;
    // A second request for the same frame: both have to be served, and both have to hold the two
    // passes.
    utils::captureScreen(
        [&](bool ok, const std::string& file) {
            saved = ok;
            written = file;
        },
        "cameras.png");
    frame();
    // Asserted before the lookups below, which use kWidth as the row length and would go past the
    // end of rows if nothing had been captured.
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    // Pixel (x, y) starts at (y * kWidth + x) * channels. Alpha is fixed at 255 so that a file
    // with three channels compares like the four-channel rows. The halves lie side by side, so it
    // makes no difference here whether rows run up or down.
    const auto at = [&](const unsigned char* data, int channels, int x, int y) {
        const unsigned char* p = data + (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * channels;
        return Color4B(p[0], p[1], p[2], 255);
    };
    EXPECT_TRUE(colorNear(kRed, at(rows.data(), 4, 4, kHeight / 2))) << "the default camera's pass";
    EXPECT_TRUE(colorNear(kGreen, at(rows.data(), 4, kWidth - 4, kHeight / 2))) << "the user camera's pass";
    EXPECT_TRUE(colorNear(kGreen, pixel(kWidth - 4, kHeight / 2))) << "the frame itself";

    ASSERT_TRUE(saved);
    Image* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(written));
    const int channels = image->getBitPerPixel() / 8;
    EXPECT_TRUE(colorNear(kRed, at(image->getData(), channels, 4, kHeight / 2)));
    EXPECT_TRUE(colorNear(kGreen, at(image->getData(), channels, kWidth - 4, kHeight / 2)));
    image->release();
    FileUtils::getInstance()->setWritablePath(writable);
}

TEST_F(RendererPixelTest, PrimitiveWithAnIndexPastItsVerticesIsRefused)
{
    struct Primitive : Node
    {
        PrimitiveCommand command;
        V3F_C4B_T2F verts[3];
        // With three vertices the valid indices are 0 to 2, so 7 points past the array. Like
        // verts, this is a member because the command gets a pointer that has to hold until the
        // frame is drawn.
        unsigned short indices[3] = {0, 1, 7};
        void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override
        {
            verts[0] = {Vec3(0, 0, 0), kWhite, {0, 0}};
            verts[1] = {Vec3(kWidth, 0, 0), kWhite, {0, 0}};
            verts[2] = {Vec3(0, kHeight, 0), kWhite, {0, 0}};
            command.init(0, 0, GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR),
                         BlendFunc::DISABLE, PrimitiveType::Triangles, verts, 3, indices, 3, transform, flags);
            renderer->addCommand(&command);
        }
    };
    auto* node = new Primitive();
    node->autorelease();
    scene->addChild(node);
    LogCapture logs;
    frame();
    // The message gives the vertex count, and the whole primitive is left out: the pixel inside
    // the would-be triangle keeps the clear colour.
    EXPECT_TRUE(logs.contains("past the 3 vertices"));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(2, 2)));
    // The same node and command are drawn again with a valid index, so one refusal must not stick.
    // The triangle then has its right angle at the origin and covers (2, 2).
    node->indices[2] = 2;
    frame();
    EXPECT_TRUE(colorNear(kWhite, pixel(2, 2)));
    EXPECT_EQ(1, director->getRenderer()->getDrawnBatches());
}

TEST_F(RendererPixelTest, BatchCommandDrawsItsQuadsInOneCallAtItsTransform)
{
    struct Batch : Node
    {
        BatchCommand command;
        V3F_C4B_T2F_Quad quads[2];
        Texture2D* texture = nullptr;
        void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override
        {
            for (int i = 0; i < 2; ++i) {
                // The quads span 0 to 10 and 20 to 30, which leaves a gap of ten between them.
                const float x = i * 20.0f;
                quads[i].tl = {Vec3(x, 10, 0), kWhite, {0, 0}};
                quads[i].bl = {Vec3(x, 0, 0), kWhite, {0, 1}};
                quads[i].tr = {Vec3(x + 10, 10, 0), kWhite, {1, 0}};
                quads[i].br = {Vec3(x + 10, 0, 0), kWhite, {1, 1}};
            }
            // This is the program with the matrix, where the quad in the group test uses the
            // NO_MVP one: the vertices stay in the node's own coordinates and the transform given
            // here moves them.
            command.init(0, GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR),
                         BlendFunc::DISABLE, texture->getName(), quads, 2, transform, flags);
            renderer->addCommand(&command);
        }
    };
    auto* batch = new Batch();
    batch->autorelease();
    batch->texture = makeSolidTexture(kGreen);
    batch->setPosition(Vec2(5, 5));
    scene->addChild(batch);
    frame();
    // Moved by (5, 5), the quads cover 5 to 15 and 25 to 35 across and 5 to 15 up. (20, 10) falls
    // in the gap, and (2, 2) would be green only if the transform had been ignored.
    EXPECT_TRUE(colorNear(kGreen, pixel(10, 10)));
    EXPECT_TRUE(colorNear(kGreen, pixel(30, 10)));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(20, 10)));
    EXPECT_TRUE(colorNear(Color4B(0, 0, 0, 255), pixel(2, 2)));
    EXPECT_EQ(1, director->getRenderer()->getDrawnBatches());
    EXPECT_EQ(8, director->getRenderer()->getDrawnVertices());
}

TEST_F(RendererPixelTest, VisibilityIsTheBoxMeetingTheVisibleArea)
{
    Renderer* renderer = director->getRenderer();
    struct Case
    {
        float x, y;
        bool visible;
    };
    // The box is 10 by 10 from its origin. At -9 it still reaches one unit into view, at -11 it
    // ends one unit short, and at kWidth + 1 it starts one unit too far. Boxes that exactly touch
    // an edge are not among the cases, so the test leaves their answer open.
    const Case cases[] = {{0, 0, true}, {-9, -9, true}, {-11, 0, false}, {kWidth - 1, kHeight - 1, true},
                          {kWidth + 1, 0, false}, {0, kHeight + 1, false}};
    for (const Case& c : cases) {
        Mat4 transform;
        Mat4::createTranslation(c.x, c.y, 0, &transform);
        EXPECT_EQ(c.visible, renderer->checkVisibility(transform, Size(10, 10))) << c.x << ", " << c.y;
    }
}
