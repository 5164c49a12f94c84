/*
 * Turns a percentage into triangles cut from a sprite's quad. Setters that change the shape store
 * their value and call updateProgress, which rebuilds the vertex list through updateRadial or
 * updateBar and then colours it. Both work in the sprite's unit square, from (0, 0) at the bottom
 * left corner to (1, 1) at the top right, and vertexAt maps those points to positions and texels.
 * Colour and opacity live in the sprite, and draw only submits the vertices already built.
 */
#include "engine/2d/ProgressTimer.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/Sprite.h"
#include "engine/base/FiniteValue.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"

namespace cocos2d {

namespace {

constexpr float kTwoPi = 2.0f * static_cast<float>(M_PI);

Vec2 clampUnit(const Vec2& p)
{
    return Vec2(std::clamp(p.x, 0.0f, 1.0f), std::clamp(p.y, 0.0f, 1.0f));
}

// The angle of `p` seen from `center`, clockwise from straight up, in [0, 2pi).
float sweepAngle(const Vec2& center, const Vec2& p)
{
    // Passing x before y measures from straight up instead of from the right: a point directly
    // right gives pi/2, and one directly left gives -pi/2, which becomes 3pi/2 below.
    float a = std::atan2(p.x - center.x, p.y - center.y);
    if (a < 0.0f)
        a += kTwoPi;
    return a;
}

// Where the ray from `from` along `dir` leaves the unit square.
Vec2 exitPoint(const Vec2& from, const Vec2& dir)
{
    // The nearest edge wins, so the smaller t is kept. Near-zero components are skipped to avoid a
    // huge or undefined quotient; if both are, the start point is returned. From (0.5, 0.5) along
    // (1, 0), t is 0.5 and the exit is (1, 0.5).
    float t = INFINITY;
    if (dir.x > 1e-6f)
        t = std::min(t, (1.0f - from.x) / dir.x);
    else if (dir.x < -1e-6f)
        t = std::min(t, -from.x / dir.x);
    if (dir.y > 1e-6f)
        t = std::min(t, (1.0f - from.y) / dir.y);
    else if (dir.y < -1e-6f)
        t = std::min(t, -from.y / dir.y);
    if (!std::isfinite(t))
        t = 0.0f;
    return clampUnit(from + dir * t);
}

} // namespace

ProgressTimer* ProgressTimer::create(Sprite* sp)
{
    auto* timer = new ProgressTimer();
    return autoreleaseIfInitialised(timer, timer->initWithSprite(sp));
}

ProgressTimer::ProgressTimer() = default;

ProgressTimer::~ProgressTimer()
{
    CC_SAFE_RELEASE(_sprite);
}

bool ProgressTimer::initWithSprite(Sprite* sp)
{
    _percentage = 0.0f;
    Node::setAnchorPoint(Vec2(0.5f, 0.5f));
    _type = Type::RADIAL;
    _reverseDirection = false;
    _midpoint = Vec2(0.5f, 0.5f);
    _barChangeRate = Vec2(1.0f, 1.0f);
    // Set after the shape fields, because taking a new sprite builds the vertices from them.
    setSprite(sp);
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

void ProgressTimer::setSprite(Sprite* sprite)
{
    if (_sprite == sprite)
        return;
    // Retained before the old one is released, in case the old sprite held the last other
    // reference to the new one.
    CC_SAFE_RETAIN(sprite);
    CC_SAFE_RELEASE(_sprite);
    _sprite = sprite;
    setContentSize(_sprite ? _sprite->getContentSize() : Size::ZERO);
    updateProgress();
}

void ProgressTimer::setType(Type type)
{
    if (type == _type)
        return;
    _type = type;
    updateProgress();
}

void ProgressTimer::setPercentage(float percentage)
{
    // Refused before the clamp, since NaN compares false with both bounds and would pass through
    // it.
    if (!acceptFinite("ProgressTimer setPercentage", {percentage}))
        return;
    percentage = std::clamp(percentage, 0.0f, 100.0f);
    if (percentage == _percentage)
        return;
    _percentage = percentage;
    updateProgress();
}

void ProgressTimer::setReverseDirection(bool value)
{
    if (value == _reverseDirection)
        return;
    _reverseDirection = value;
    updateProgress();
}

void ProgressTimer::setMidpoint(const Vec2& point)
{
    if (!acceptFinite("ProgressTimer setMidpoint", {point.x, point.y}))
        return;
    _midpoint = clampUnit(point);
    updateProgress();
}

void ProgressTimer::setBarChangeRate(const Vec2& barChangeRate)
{
    if (!acceptFinite("ProgressTimer setBarChangeRate", {barChangeRate.x, barChangeRate.y}))
        return;
    _barChangeRate = clampUnit(barChangeRate);
    updateProgress();
}

void ProgressTimer::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
}

void ProgressTimer::setColor(const Color3B& color)
{
    // Without a sprite the colour is dropped, not stored for a later one; setOpacity does the
    // same.
    if (_sprite) {
        _sprite->setColor(color);
        updateColor();
    }
}

const Color3B& ProgressTimer::getColor() const
{
    return _sprite ? _sprite->getColor() : Node::getColor();
}

void ProgressTimer::setOpacity(uint8_t opacity)
{
    if (_sprite) {
        _sprite->setOpacity(opacity);
        updateColor();
    }
}

uint8_t ProgressTimer::getOpacity() const
{
    return _sprite ? _sprite->getOpacity() : Node::getOpacity();
}

void ProgressTimer::updateColor()
{
    if (!_sprite)
        return;
    Color4B color(_sprite->getDisplayedColor(), _sprite->getDisplayedOpacity());
    // Premultiplied textures need the vertex colour scaled by its alpha too: a channel of 200 at
    // alpha 128 becomes 100.
    if (_sprite->getTexture() && _sprite->getTexture()->hasPremultipliedAlpha()) {
        color.r = static_cast<uint8_t>(color.r * color.a / 255);
        color.g = static_cast<uint8_t>(color.g * color.a / 255);
        color.b = static_cast<uint8_t>(color.b * color.a / 255);
    }
    for (V3F_C4B_T2F& v : _vertexData)
        v.colors = color;
}

// A point of the sprite's unit square: its place in the sprite's quad and its texel.
V3F_C4B_T2F ProgressTimer::vertexAt(const Vec2& alpha) const
{
    // Needs a sprite. The point is interpolated between the quad's bottom left and top right
    // vertices, and the colour is left for updateColor to fill in.
    const V3F_C4B_T2F_Quad& quad = _sprite->getQuad();
    V3F_C4B_T2F v;
    v.vertices = Vec3(quad.bl.vertices.x + (quad.tr.vertices.x - quad.bl.vertices.x) * alpha.x,
                      quad.bl.vertices.y + (quad.tr.vertices.y - quad.bl.vertices.y) * alpha.y, 0.0f);
    // A sprite stored turned in its atlas runs its texture axes crosswise.
    const Vec2 t = _sprite->isTextureRectRotated() ? Vec2(alpha.y, alpha.x) : alpha;
    v.texCoords.u = quad.bl.texCoords.u + (quad.tr.texCoords.u - quad.bl.texCoords.u) * t.x;
    v.texCoords.v = quad.bl.texCoords.v + (quad.tr.texCoords.v - quad.bl.texCoords.v) * t.y;
    return v;
}

void ProgressTimer::addTriangle(const Vec2& a, const Vec2& b, const Vec2& c)
{
    _vertexData.push_back(vertexAt(a));
    _vertexData.push_back(vertexAt(b));
    _vertexData.push_back(vertexAt(c));
}

void ProgressTimer::addRect(const Vec2& min, const Vec2& max)
{
    // Empty rectangles add no vertices, so callers may pass strips of zero width or height.
    if (max.x - min.x <= 0.0f || max.y - min.y <= 0.0f)
        return;
    addTriangle(min, Vec2(max.x, min.y), max);
    addTriangle(min, max, Vec2(min.x, max.y));
}

void ProgressTimer::updateProgress()
{
    // Cleared before the sprite check, so that removing the sprite also removes its triangles.
    _vertexData.clear();
    if (!_sprite)
        return;
    if (_type == Type::RADIAL)
        updateRadial();
    else
        updateBar();
    updateColor();
}

void ProgressTimer::updateRadial()
{
    // Builds a fan around the midpoint whose rim runs from the top edge through the corners
    // already passed to the end point. At 25 % with a centred midpoint the rim is (0.5, 1), (1,
    // 1), (1, 0.5), giving two triangles.
    const float alpha = _percentage / 100.0f;
    if (alpha <= 0.0f)
        return;
    const Vec2 m = _midpoint;
    const Vec2 top(m.x, 1.0f);
    // Counter-clockwise sweeps are clockwise ones of the mirrored angle.
    auto angleOf = [&](const Vec2& p) {
        const float a = sweepAngle(m, p);
        // Zero stays zero; mirrored, it would become a full turn.
        return _reverseDirection && a > 0.0f ? kTwoPi - a : a;
    };
    const float target = alpha * kTwoPi;
    const float signedTarget = _reverseDirection ? -target : target;
    // A full sweep ends exactly on the starting point, free of the rounding in sine and cosine.
    const Vec2 end = alpha >= 1.0f ? top : exitPoint(m, Vec2(std::sin(signedTarget), std::cos(signedTarget)));

    struct Corner
    {
        float angle;
        Vec2 point;
    };
    std::vector<Corner> corners;
    for (const Vec2& c : {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)}) {
        const float a = angleOf(c);
        // The strict lower bound leaves out a corner that coincides with the midpoint or lies
        // straight above it, where the rim already starts.
        if (a > 0.0f && a < target)
            corners.push_back({a, c});
    }
    std::sort(corners.begin(), corners.end(), [](const Corner& a, const Corner& b) { return a.angle < b.angle; });

    std::vector<Vec2> rim;
    rim.push_back(top);
    for (const Corner& c : corners)
        rim.push_back(c.point);
    rim.push_back(end);
    for (size_t i = 0; i + 1 < rim.size(); ++i)
        addTriangle(m, rim[i], rim[i + 1]);
}

void ProgressTimer::updateBar()
{
    const float alpha = _percentage / 100.0f;
    // Along an axis with change rate 0 the bar is always full.
    const Vec2 grown = Vec2(1.0f - _barChangeRate.x, 1.0f - _barChangeRate.y) + _barChangeRate * alpha;
    // Each side moves from the midpoint towards its edge by the grown share. Midpoint (0.5, 0.5),
    // change rate (1, 0) and 30 % give grown (0.3, 1), so the bar spans x from 0.35 to 0.65 at
    // full height.
    const Vec2 min = clampUnit(Vec2(_midpoint.x - grown.x * _midpoint.x, _midpoint.y - grown.y * _midpoint.y));
    const Vec2 max = clampUnit(
        Vec2(_midpoint.x + grown.x * (1.0f - _midpoint.x), _midpoint.y + grown.y * (1.0f - _midpoint.y)));
    if (!_reverseDirection) {
        addRect(min, max);
        return;
    }
    // The complement: left and right strips, then below and above the middle.
    addRect(Vec2(0, 0), Vec2(min.x, 1));
    addRect(Vec2(max.x, 0), Vec2(1, 1));
    // Limited to the columns between the side strips, so no area is covered twice, which would
    // show when blending a translucent sprite.
    addRect(Vec2(min.x, 0), Vec2(max.x, min.y));
    addRect(Vec2(min.x, max.y), Vec2(max.x, 1));
}

void ProgressTimer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_vertexData.empty() || !_sprite || !_sprite->getTexture())
        return;
    // The sprite itself is not visited; its texture and blend function are borrowed for the
    // triangles.
    _command.init(_globalZOrder, _sprite->getTexture()->getName(), getGLProgramState(), _sprite->getBlendFunc(),
                  PrimitiveType::Triangles, _vertexData.data(), static_cast<ssize_t>(_vertexData.size()), nullptr, 0,
                  transform, flags);
    renderer->addCommand(&_command);
}

} // namespace cocos2d
