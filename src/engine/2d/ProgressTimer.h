#pragma once

#include <vector>

#include "engine/2d/Node.h"
#include "engine/renderer/PrimitiveCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class Sprite;

// Shows a part of a sprite as progress: a pie swept clockwise from twelve
// o'clock around the midpoint (RADIAL), or a rectangle growing from the
// midpoint along the axes the bar change rate lets change (BAR). Reverse
// direction sweeps the pie counter-clockwise and shows the bar's complement.
// The vertices are rebuilt when anything they depend on changes and are
// kept without GL too.
class ProgressTimer : public Node
{
public:
    enum class Type
    {
        RADIAL,
        BAR,
    };

    static ProgressTimer* create(Sprite* sp);
    ProgressTimer();
    ~ProgressTimer() override;
    bool initWithSprite(Sprite* sp);

    Type getType() const { return _type; }
    void setType(Type type);
    float getPercentage() const { return _percentage; }
    // Clamped to 0..100.
    void setPercentage(float percentage);
    Sprite* getSprite() const { return _sprite; }
    void setSprite(Sprite* sprite);
    bool isReverseDirection() const { return _reverseDirection; }
    void setReverseDirection(bool value);
    void setReverseProgress(bool reverse) { setReverseDirection(reverse); }
    // In the sprite's unit square, clamped to 0..1.
    void setMidpoint(const Vec2& point);
    Vec2 getMidpoint() const { return _midpoint; }
    // Per axis how much of the bar's growth happens along it (0: none, 1: all).
    void setBarChangeRate(const Vec2& barChangeRate);
    Vec2 getBarChangeRate() const { return _barChangeRate; }

    // The triangles drawn, in node space (empty at 0 %).
    const std::vector<V3F_C4B_T2F>& getVertices() const { return _vertexData; }

    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setColor(const Color3B& color) override;
    const Color3B& getColor() const override;
    void setOpacity(uint8_t opacity) override;
    uint8_t getOpacity() const override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    void updateProgress();
    void updateRadial();
    void updateBar();
    void updateColor() override;
    V3F_C4B_T2F vertexAt(const Vec2& alpha) const;
    void addTriangle(const Vec2& a, const Vec2& b, const Vec2& c);
    void addRect(const Vec2& min, const Vec2& max);

    Type _type = Type::RADIAL;
    Vec2 _midpoint = Vec2(0.5f, 0.5f);
    Vec2 _barChangeRate = Vec2(1.0f, 1.0f);
    float _percentage = 0.0f;
    Sprite* _sprite = nullptr; // retained
    bool _reverseDirection = false;
    std::vector<V3F_C4B_T2F> _vertexData;
    PrimitiveCommand _command;
};

} // namespace cocos2d
