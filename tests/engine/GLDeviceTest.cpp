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

TEST_F(GLDevicePixelTest, NestedScissorClipsPutTheOuterBoxBackThenTheTestOff)
{
    GLDevice& device = GL::device();
    ASSERT_TRUE(device.drawsPixels());
    device.disable(Capability::ScissorTest);
    ScissorClip outer, inner;
    outer.begin(view, Rect(0, 0, 32, 24));
    EXPECT_TRUE(device.isEnabled(Capability::ScissorTest));
    EXPECT_EQ(Rect(0, 0, 32, 24), view->getScissorRect());
    inner.begin(view, Rect(4, 4, 8, 8));
    EXPECT_EQ(Rect(4, 4, 8, 8), view->getScissorRect());
    inner.end(view);
    EXPECT_TRUE(device.isEnabled(Capability::ScissorTest));
    EXPECT_EQ(Rect(0, 0, 32, 24), view->getScissorRect());
    outer.end(view);
    EXPECT_FALSE(device.isEnabled(Capability::ScissorTest));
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
    clip.begin(view, Rect(1, 2, 3, 4));
    EXPECT_EQ(box, view->getScissorRect());
    clip.end(view);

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
