#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/cocos2d.h"

// A fresh director with a 480x320 headless view and a running scene for
// every test; everything is torn down afterwards.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        director = cocos2d::Director::getInstance();
        view = cocos2d::GLViewImpl::createWithRect("test", cocos2d::Rect(0, 0, 480, 320));
        director->setOpenGLView(view);
        scene = cocos2d::Scene::create();
        director->runWithScene(scene);
        frame(); // the scene enters on the first frame
    }
    void TearDown() override
    {
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::Director::destroyInstance();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    // One frame of `dt` seconds.
    void frame(float dt = 1.0f / 60) { director->mainLoop(dt); }
    void frames(int n, float dt = 1.0f / 60)
    {
        for (int i = 0; i < n; ++i)
            frame(dt);
    }

    cocos2d::Director* director = nullptr;
    cocos2d::GLView* view = nullptr;
    cocos2d::Scene* scene = nullptr;
};

// --- drawing helpers for the renderer tests --------------------------------------------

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
