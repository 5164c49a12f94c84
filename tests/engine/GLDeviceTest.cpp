#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/GLDevice.h"
#include "engine/ui/UILayout.h"
#include "support/GLFixture.h"
#include "support/WithoutGL.h"

using namespace cocos2d;

// --- the real back end ------------------------------------------------------------------------

using GLDevicePixelTest = GLTest;

// The scissor box now, in pixels of the bound target.
std::vector<int> scissorBox()
{
    int box[4];
    GL::device().getScissorBox(box);
    return {box[0], box[1], box[2], box[3]};
}

TEST_F(GLDevicePixelTest, NestedScissorClipsPutTheOuterBoxBackThenTheTestOff)
{
    GLDevice& device = GL::device();
    ASSERT_TRUE(device.drawsPixels());
    device.disable(Capability::ScissorTest);
    device.scissor(1, 2, 3, 4);
    ScissorClip outer, inner;
    outer.begin(Mat4::IDENTITY, Rect(0, 0, 32, 24));
    EXPECT_TRUE(device.isEnabled(Capability::ScissorTest));
    EXPECT_EQ(scissorBox(), (std::vector<int>{0, 0, 32, 24}));
    // Only what both hold.
    inner.begin(Mat4::IDENTITY, Rect(20, 4, 30, 8));
    EXPECT_EQ(scissorBox(), (std::vector<int>{20, 4, 12, 8}));
    inner.end();
    EXPECT_TRUE(device.isEnabled(Capability::ScissorTest));
    EXPECT_EQ(scissorBox(), (std::vector<int>{0, 0, 32, 24}));
    outer.end();
    EXPECT_FALSE(device.isEnabled(Capability::ScissorTest));
    EXPECT_EQ(scissorBox(), (std::vector<int>{1, 2, 3, 4}));
}

// Where a clip's rectangle lands on the bound target: through the node's
// transform, the projection drawn with and the viewport; the upright box
// around it, keeping the pixels GL fills for a rectangle there: a centre on
// the left or bottom edge in, one on the right or top edge out.
TEST_F(GLDevicePixelTest, AScissorClipBoxIsTheUprightBoxOfItsRectangleOnTheBoundTarget)
{
    auto ortho = [](float width, float height) {
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, width, 0, height, -1024, 1024, &projection);
        return projection;
    };
    auto placed = [](float x, float y, float degrees, float scaleX, float scaleY) {
        Mat4 translation, rotation, scale;
        Mat4::createTranslation(x, y, 0, &translation);
        Mat4::createRotationZ(-degrees * 3.14159265f / 180, &rotation);
        Mat4::createScale(scaleX, scaleY, 1, &scale);
        return translation * rotation * scale;
    };
    struct Case
    {
        const char* name;
        Mat4 projection;
        std::vector<int> viewport;
        Mat4 modelView;
        Rect rect;
        std::vector<int> box;
    } cases[] = {
        {"design size", ortho(64, 48), {0, 0, 64, 48}, Mat4::IDENTITY, Rect(8, 4, 20, 10), {8, 4, 20, 10}},
        // A 480 x 320 design shown in 1024 x 768 with borders above and below.
        {"scaled window", ortho(480, 320), {0, 43, 1024, 683}, Mat4::IDENTITY, Rect(100, 80, 200, 100),
         {213, 214, 427, 213}},
        // Centres at 10.5 .. 49.5 lie in 10.3 .. 50.3; 12.5 .. 16.5 in 12.5 .. 17.
        {"fractional", ortho(64, 48), {0, 0, 64, 48}, Mat4::IDENTITY, Rect(10.3f, 12.5f, 40, 4.5f),
         {10, 12, 40, 5}},
        // Edges on pixel centres: 10.5 and 20.5 in, 40.5 and 40.5 out.
        {"pixel centres", ortho(64, 48), {0, 0, 64, 48}, Mat4::IDENTITY, Rect(10.5f, 20.5f, 30, 20),
         {10, 20, 30, 20}},
        // Design points that a scale of 2.1333 (1024 / 480) puts on centres 21.5 and 234.5.
        {"pixel centres scaled", ortho(480, 320), {0, 0, 1024, 768}, Mat4::IDENTITY,
         Rect(10.078125f, 10.078125f, 99.84375f, 99.84375f), {21, 24, 213, 240}},
        // A render texture of 240 x 160 pixels placed anywhere: its own pixels.
        {"render texture", ortho(240, 160), {0, 0, 240, 160}, Mat4::IDENTITY, Rect(40, 30, 100, 60),
         {40, 30, 100, 60}},
        {"turned", ortho(64, 48), {0, 0, 64, 48}, placed(32, 24, 90, 1, 1), Rect(0, 0, 20, 10), {32, 4, 10, 20}},
        // Turned a quarter at a pixel centre: the sines' rounding moves no edge off it.
        {"turned on centres", ortho(64, 48), {0, 0, 64, 48}, placed(32.5f, 24.5f, 90, 1, 1), Rect(0, 0, 20, 10),
         {32, 4, 10, 20}},
        {"mirrored", ortho(64, 48), {0, 0, 64, 48}, placed(40, 30, 0, -1, -1), Rect(0, 0, 20, 10),
         {20, 20, 20, 10}},
        {"zoomed camera", ortho(32, 24), {0, 0, 64, 48}, placed(-4, -2, 0, 1, 1), Rect(8, 4, 10, 5),
         {8, 4, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, c.projection);
        GL::device().viewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
        int box[4];
        ScissorClip::targetBox(c.modelView, c.rect, box);
        EXPECT_EQ((std::vector<int>{box[0], box[1], box[2], box[3]}), c.box);
        director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    }
    GL::device().viewport(0, 0, kWidth, kHeight);
}

TEST_F(GLDevicePixelTest, StencilStateComesBackAsSaved)
{
    GLDevice& device = GL::device();
    device.enable(Capability::StencilTest);
    device.stencilFunc(CompareFunc::LessOrEqual, 3, 0x0F);
    device.stencilOp(StencilAction::Zero, StencilAction::Increment, StencilAction::Decrement);
    device.stencilMask(0x3C);
    device.depthMask(false);
    const GLDevice::StencilState saved = device.stencilState();
    EXPECT_TRUE(saved.enabled);
    EXPECT_FALSE(saved.depthWriteMask);

    device.stencilFunc(CompareFunc::Never, 1, 1);
    device.stencilOp(StencilAction::Keep, StencilAction::Keep, StencilAction::Replace);
    device.stencilMask(0xFF);
    device.restoreStencil(saved);
    const GLDevice::StencilState now = device.stencilState();
    EXPECT_TRUE(now.enabled);
    EXPECT_EQ(CompareFunc::LessOrEqual, now.func);
    EXPECT_EQ(3, now.ref);
    EXPECT_EQ(0x0F, now.valueMask);
    EXPECT_EQ(StencilAction::Zero, now.fail);
    EXPECT_EQ(StencilAction::Increment, now.passDepthFail);
    EXPECT_EQ(StencilAction::Decrement, now.passDepthPass);
    EXPECT_EQ(0x3C, now.writeMask);

    // A state saved with the test off turns it off again.
    GLDevice::StencilState off = saved;
    off.enabled = false;
    device.restoreStencil(off);
    EXPECT_FALSE(device.isEnabled(Capability::StencilTest));
    device.depthMask(true);
    device.stencilMask(0xFF);
}

TEST_F(GLDevicePixelTest, FramebufferObjectsAreMadeAndTheBindingRestored)
{
    GLDevice& device = GL::device();
    const GLuint before = device.boundFramebuffer();
    const GLuint framebuffer = device.genFramebuffer();
    ASSERT_NE(0u, framebuffer);
    device.bindFramebuffer(framebuffer);
    EXPECT_EQ(framebuffer, device.boundFramebuffer());
    device.bindFramebuffer(before);
    device.deleteFramebuffer(framebuffer);
    EXPECT_EQ(before, device.boundFramebuffer());
    EXPECT_GE(device.maxTextureSize(1), 64);
}

// --- the null back end ------------------------------------------------------------------------

TEST(GLDeviceNullTest, WithoutGLTheDeviceMakesNothingAndDrawingStillRuns)
{
    if (!runningWithoutGL("GLDeviceNullTest.*"))
        return;
    Director* director = Director::getInstance();
    director->setOpenGLView(GLViewImpl::createWithRect("null", Rect(0, 0, 64, 48)));
    GLView* view = director->getOpenGLView();
    GLDevice& device = GL::device();
    EXPECT_FALSE(device.drawsPixels());
    EXPECT_EQ(4096, device.maxTextureSize(4096));
    EXPECT_EQ(0, device.stencilBits());
    EXPECT_EQ(0u, device.genBuffer());
    EXPECT_EQ(0u, device.genTexture());
    EXPECT_EQ(0u, device.genFramebuffer());
    EXPECT_EQ(0u, device.genRenderbuffer());
    EXPECT_EQ(FRAMEBUFFER_COMPLETE, device.checkFramebufferStatus());
    EXPECT_EQ(NO_DEVICE_ERROR, device.texImage2D(TexelFormat::RGBA, 2, 2, TexelType::UnsignedByte, nullptr));
    std::vector<unsigned char> rgba(4, 7);
    EXPECT_FALSE(device.readPixels(0, 0, 1, 1, rgba.data()));
    EXPECT_EQ(7, rgba[0]);
    EXPECT_EQ(NO_DEVICE_ERROR, device.error());
    EXPECT_FALSE(view->readPixels(0, 0, 1, 1, rgba.data()));

    // Programs and shaders: nothing made, nothing found, nothing compiled or linked.
    EXPECT_EQ(0u, device.createProgram());
    EXPECT_EQ(0u, device.createShader(ShaderStage::Vertex));
    std::string compilerLog = "stale";
    EXPECT_FALSE(device.compileShader(0, "void main() {}", &compilerLog));
    EXPECT_EQ("", compilerLog);
    std::string linkerLog = "stale";
    EXPECT_FALSE(device.linkProgram(0, &linkerLog));
    EXPECT_EQ("", linkerLog);
    EXPECT_TRUE(device.activeAttributes(0).empty());
    EXPECT_TRUE(device.activeUniforms(0).empty());
    EXPECT_EQ(-1, device.attribLocation(0, "a_position"));
    EXPECT_EQ(-1, device.uniformLocation(0, "CC_MVPMatrix"));
    // A program keeps its texts for a context to come, and answers as one with nothing in it.
    GLProgram* program = GLProgram::createWithByteArrays("void main() { gl_Position = vec4(0.0); }",
                                                         "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->isLinked());
    EXPECT_EQ(0u, program->getProgram());
    EXPECT_EQ(-1, program->getUniformLocation("CC_MVPMatrix"));
    EXPECT_EQ(-1, program->getAttribLocation("a_position"));
    EXPECT_TRUE(program->getUniforms().empty());
    program->use();
    program->setUniformLocationWith4f(0, 1, 2, 3, 4);
    program->setUniformsForBuiltins();
    EXPECT_TRUE(program->link());

    // The scissor clip leaves the view's box alone without pixels.
    const Rect box = view->getScissorRect();
    ScissorClip clip;
    clip.begin(Mat4::IDENTITY, Rect(1, 2, 3, 4));
    EXPECT_EQ(box, view->getScissorRect());
    clip.end();

    // Every drawing node that used to ask for GL runs its frame.
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    auto* stencil = DrawNode::create();
    stencil->drawSolidRect(Vec2(0, 0), Vec2(10, 10), Color4F(1, 1, 1, 1));
    auto* clipping = ClippingNode::create(stencil);
    clipping->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 20, 20));
    scene->addChild(clipping);
    scene->addChild(ClippingRectangleNode::create(Rect(0, 0, 5, 5)));
    auto* layout = ui::Layout::create();
    layout->setClippingEnabled(true);
    layout->setContentSize(Size(10, 10));
    scene->addChild(layout);
    RenderTexture* target = RenderTexture::create(8, 8);
    ASSERT_NE(target, nullptr);
    target->setAutoDraw(true);
    target->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 8, 8));
    scene->addChild(target);
    director->setDepthTest(true);
    for (int i = 0; i < 2; ++i)
        director->mainLoop(1.0f / 60);
    EXPECT_EQ(nullptr, target->newImage(true));
    EXPECT_GT(director->getRenderer()->getDrawnBatches(), 0);

    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
}
