#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/cocos2d.h"
#include "engine/platform/GLContext.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/GLStateCache.h"

// Ends the director and what its last frame left to the pool, so that the
// next test of the program starts as in a fresh process.
inline void endDirector()
{
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    cocos2d::Director::destroyInstance();
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
}

// For a test that ends a GL context of its own (a window's): the shared
// programs outlive the director, and would reach the next context by names
// only the ended one knows. Called while that context is still current.
inline void endDirectorAndPrograms()
{
    endDirector();
    cocos2d::GLProgramState::removeAllSharedStates();
    cocos2d::GLProgramCache::destroyInstance();
}

// The EGL context lives for the whole program, and GL keeps its state across
// tests: a vertex array left enabled points into memory an earlier test
// freed. Puts back what the tests change outside the engine's state cache.
inline void resetSharedGLState()
{
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    for (GLint i = 0; i < attributes; ++i)
        glDisableVertexAttribArray(static_cast<GLuint>(i));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    while (glGetError() != GL_NO_ERROR) {
    }
    cocos2d::GL::invalidateStateCache();
}

// The fixture of every pixel test: a fresh director whose headless view
// draws into the process's EGL context (Mesa's surfaceless platform) with a
// frame target of kWidth x kHeight, the 2D projection and a running scene.
// Without EGL the test fails here, saying why; it is never skipped.
class GLTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override
    {
        ASSERT_NE(cocos2d::HeadlessGLContext::shared(), nullptr)
            << "pixel tests need an EGL context on Mesa's surfaceless platform ("
            << cocos2d::HeadlessGLContext::failureReason()
            << "); scripts/install-deps.sh installs libegl-mesa0 and libgl1-mesa-dri";
        director = cocos2d::Director::getInstance();
        if (director->getRunningScene()) {
            // Drawing on would run this test's scene behind the earlier one,
            // which the director keeps, and leave this one to the pool.
            ADD_FAILURE() << "an earlier test of this program left the director running a scene";
            endDirector();
            director = cocos2d::Director::getInstance();
        }
        view = cocos2d::GLViewImpl::createWithRect("gl-test", cocos2d::Rect(0, 0, kWidth, kHeight));
        director->setOpenGLView(view);
        ASSERT_TRUE(cocos2d::GL::device().drawsPixels()) << "the EGL context did not become current";
        resetSharedGLState();
        director->setProjection(cocos2d::Director::Projection::_2D);
        director->setClearColor(cocos2d::Color4F(0, 0, 0, 1));
        scene = cocos2d::Scene::create();
        director->runWithScene(scene);
        frame();
    }

    void TearDown() override
    {
        if (cocos2d::GL::device().drawsPixels())
            resetSharedGLState();
        endDirector();
    }

    // One director frame: clear, visit, render (into the frame target).
    void frame(float dt = 1.0f / 60) { director->mainLoop(dt); }

    // The frame target's pixel at (x, y), origin bottom left.
    cocos2d::Color4B pixel(int x, int y)
    {
        unsigned char rgba[4] = {};
        EXPECT_TRUE(view->readPixels(x, y, 1, 1, rgba));
        return cocos2d::Color4B(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

    cocos2d::Director* director = nullptr;
    cocos2d::GLView* view = nullptr;
    cocos2d::Scene* scene = nullptr;
};

// Channels within `tolerance` of each other (blending rounds differently on GPUs).
inline ::testing::AssertionResult colorNear(const cocos2d::Color4B& expected, const cocos2d::Color4B& actual,
                                            int tolerance = 2)
{
    const int d[] = {expected.r - actual.r, expected.g - actual.g, expected.b - actual.b, expected.a - actual.a};
    for (int v : d)
        if (v > tolerance || v < -tolerance)
            return ::testing::AssertionFailure()
                   << "expected (" << int(expected.r) << ", " << int(expected.g) << ", " << int(expected.b) << ", "
                   << int(expected.a) << ") but got (" << int(actual.r) << ", " << int(actual.g) << ", "
                   << int(actual.b) << ", " << int(actual.a) << ")";
    return ::testing::AssertionSuccess();
}

// --- drawing helpers ---------------------------------------------------------------------

// A texture of `width` x `height` RGBA pixels (rows top first).
inline cocos2d::Texture2D* makeTexture(const std::vector<cocos2d::Color4B>& pixels, int width, int height)
{
    auto* texture = new cocos2d::Texture2D();
    texture->autorelease();
    if (!texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size() * 4),
                               cocos2d::Texture2D::PixelFormat::RGBA8888, width, height,
                               cocos2d::Size(static_cast<float>(width), static_cast<float>(height))))
        return nullptr;
    texture->setAliasTexParameters();
    return texture;
}

inline cocos2d::Texture2D* makeSolidTexture(const cocos2d::Color4B& color)
{
    return makeTexture({color, color, color, color}, 2, 2);
}

// A sprite-like node: one quad over its content size, textured and tinted,
// drawn through a QuadCommand with the batching program.
class QuadNode : public cocos2d::Node
{
public:
    static QuadNode* create(cocos2d::Texture2D* texture, const cocos2d::Rect& rect,
                            const cocos2d::Color4B& tint = cocos2d::Color4B(255, 255, 255, 255))
    {
        auto* node = new QuadNode();
        node->autorelease();
        node->_texture = texture;
        CC_SAFE_RETAIN(texture);
        node->setPosition(rect.origin);
        node->setContentSize(rect.size);
        node->setAnchorPoint(cocos2d::Vec2::ZERO);
        node->setProgramState(cocos2d::GLProgramState::getOrCreateWithGLProgramName(
            cocos2d::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
        node->setTint(tint);
        return node;
    }
    ~QuadNode() override
    {
        CC_SAFE_RELEASE(_texture);
        CC_SAFE_RELEASE(_state);
    }

    void setTint(const cocos2d::Color4B& tint)
    {
        const float w = getContentSize().width, h = getContentSize().height;
        _quad.tl = {cocos2d::Vec3(0, h, 0), tint, {0, 0}};
        _quad.bl = {cocos2d::Vec3(0, 0, 0), tint, {0, 1}};
        _quad.tr = {cocos2d::Vec3(w, h, 0), tint, {1, 0}};
        _quad.br = {cocos2d::Vec3(w, 0, 0), tint, {1, 1}};
    }
    void setBlend(const cocos2d::BlendFunc& blend) { _blend = blend; }
    void setProgramState(cocos2d::GLProgramState* state)
    {
        CC_SAFE_RETAIN(state);
        CC_SAFE_RELEASE(_state);
        _state = state;
    }

    void draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags) override
    {
        _command.init(getGlobalZOrder(), _texture ? _texture->getName() : 0, _state, _blend, &_quad, 1, transform,
                      flags);
        renderer->addCommand(&_command);
    }

private:
    cocos2d::Texture2D* _texture = nullptr;
    cocos2d::GLProgramState* _state = nullptr;
    cocos2d::BlendFunc _blend = cocos2d::BlendFunc::ALPHA_NON_PREMULTIPLIED;
    cocos2d::V3F_C4B_T2F_Quad _quad;
    cocos2d::QuadCommand _command;
};
