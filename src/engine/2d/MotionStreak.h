#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Protocols.h"
#include "engine/renderer/PrimitiveCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class Texture2D;

// A ribbon of `stroke` width along the positions the node was given, each
// point fading out over `fade` seconds. The ribbon lives in the parent's
// space: setPosition moves its head, not the node. A new point is added when
// the head moved at least the minimum segment length. Fast mode trades the
// smoothed joints for a cheaper per-segment offset.
class MotionStreak : public Node, public TextureProtocol
{
public:
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color,
                                const std::string& path);
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    MotionStreak();
    ~MotionStreak() override;

    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path);
    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    void tintWithColor(const Color3B& colors);
    // Drops every point.
    void reset();
    bool isFastMode() const { return _fastMode; }
    void setFastMode(bool fastMode) { _fastMode = fastMode; }
    float getStroke() const { return _stroke; }
    void setStroke(float stroke) { _stroke = stroke; }
    bool isStartingPositionInitialized() const { return _startingPositionInitialized; }
    void setStartingPositionInitialized(bool value) { _startingPositionInitialized = value; }

    Texture2D* getTexture() const override { return _texture; }
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    using Node::setPosition;
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    const Vec2& getPosition() const override { return _positionR; }
    void getPosition(float* x, float* y) const override;
    void setPositionX(float x) override;
    void setPositionY(float y) override;
    float getPositionX() const override { return _positionR.x; }
    float getPositionY() const override { return _positionR.y; }
    // Position actions read and write these: they must see the head too.
    void setPosition3D(const Vec3& position) override;
    Vec3 getPosition3D() const override { return Vec3(_positionR.x, _positionR.y, getPositionZ()); }

    // The points still shown, oldest first, and how much of each is left (1 new, 0 gone).
    const std::vector<Vec2>& getPoints() const { return _points; }
    const std::vector<float>& getPointStates() const { return _pointState; }
    // The triangle strip drawn (two vertices per point).
    const std::vector<V3F_C4B_T2F>& getVertices() const { return _vertices; }

    void update(float delta) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    void rebuildVertices();

    bool _fastMode = false;
    bool _startingPositionInitialized = false;
    Texture2D* _texture = nullptr; // retained
    BlendFunc _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    Vec2 _positionR;
    float _stroke = 0.0f;
    float _fadeDelta = 0.0f;
    float _minSeg = 0.0f;
    size_t _maxPoints = 0;
    std::vector<Vec2> _points;
    std::vector<float> _pointState;
    std::vector<V3F_C4B_T2F> _vertices;
    PrimitiveCommand _command;
};

} // namespace cocos2d
