/*
 * Draws a fading ribbon behind a moving point. The position setters only record where the head is;
 * each update then ages the stored points, drops the faded ones, adds the head when it has moved
 * far enough and rebuilds the triangle strip that draw hands to the renderer. Points and their
 * remaining strengths sit in two parallel lists, oldest first, which must grow and shrink
 * together. Initialisation has to succeed first, since it sets the fade rate and the point limit
 * and schedules the update.
 */
#include "engine/2d/MotionStreak.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   const std::string& path)
{
    auto* streak = new MotionStreak();
    return autoreleaseIfInitialised(streak, streak->initWithFade(fade, minSeg, stroke, color, path));
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    auto* streak = new MotionStreak();
    return autoreleaseIfInitialised(streak, streak->initWithFade(fade, minSeg, stroke, color, texture));
}

MotionStreak::MotionStreak() = default;

MotionStreak::~MotionStreak()
{
    CC_SAFE_RELEASE(_texture);
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color,
                                const std::string& path)
{
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(path);
    return initWithFade(fade, minSeg, stroke, color, texture);
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    // The fade time must be above zero because it is divided by below; a refused value leaves the
    // streak unscheduled.
    if (!acceptFinite("MotionStreak initWithFade", {minSeg, stroke}) || !acceptAboveZero("MotionStreak initWithFade", fade))
        return false;
    // Named as Node's own, since the override here would move the head and mark the start as
    // given.
    Node::setPosition(Vec2::ZERO);
    setAnchorPoint(Vec2::ZERO);
    ignoreAnchorPointForPosition(true);
    _startingPositionInitialized = false;
    _positionR = Vec2::ZERO;
    _fastMode = true;
    // A negative minimum asks for a fifth of the stroke: -1 with a stroke of 10 gives 2. Zero is
    // kept, and then each update adds a point.
    _minSeg = minSeg < 0.0f ? stroke / 5.0f : minSeg;
    _stroke = stroke;
    // Strength lost per second: a fade of 0.5 gives 2, so a new point at 1 is gone after half a
    // second.
    _fadeDelta = 1.0f / fade;
    // About one point a frame at 60 frames per second, for the fade time
    // (a script's huge fade time keeps at most a million).
    _maxPoints = static_cast<size_t>(std::min(fade * 60.0f, 1e6f)) + 2;
    reset();
    setTexture(texture);
    setColor(color);
    scheduleUpdate();
    return true;
}

void MotionStreak::setTexture(Texture2D* texture)
{
    if (_texture == texture)
        return;
    // Retained before the old one is released, so a texture kept alive only through the old one
    // survives the swap.
    CC_SAFE_RETAIN(texture);
    CC_SAFE_RELEASE(_texture);
    _texture = texture;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(
        _texture ? GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR : GLProgram::SHADER_NAME_POSITION_COLOR));
}

void MotionStreak::tintWithColor(const Color3B& colors)
{
    setColor(colors);
    // Colour is stored in each vertex, so the existing strip is rebuilt at once rather than at the
    // next update.
    rebuildVertices();
}

void MotionStreak::reset()
{
    _points.clear();
    _pointState.clear();
    _vertices.clear();
}

// Several moves between two updates leave one point at most, at the last position.
void MotionStreak::setPosition(const Vec2& position)
{
    if (!acceptFinite("MotionStreak setPosition", {position.x, position.y}))
        return;
    _startingPositionInitialized = true;
    _positionR = position;
}

void MotionStreak::setPosition(float x, float y)
{
    setPosition(Vec2(x, y));
}

void MotionStreak::setPosition3D(const Vec3& position)
{
    if (!acceptFinite("MotionStreak setPosition3D", {position.x, position.y, position.z}))
        return;
    // The depth goes to the node itself, while x and y move only the head.
    setPositionZ(position.z);
    setPosition(Vec2(position.x, position.y));
}

void MotionStreak::getPosition(float* x, float* y) const
{
    *x = _positionR.x;
    *y = _positionR.y;
}

void MotionStreak::setPositionX(float x)
{
    setPosition(Vec2(x, _positionR.y));
}

void MotionStreak::setPositionY(float y)
{
    setPosition(Vec2(_positionR.x, y));
}

void MotionStreak::update(float delta)
{
    if (!_startingPositionInitialized)
        return;
    // Age every point; the oldest go first.
    const float aged = delta * _fadeDelta;
    size_t gone = 0;
    for (size_t i = 0; i < _pointState.size(); ++i) {
        _pointState[i] -= aged;
        // Points start at 1 and age alike, so older ones are never stronger: strengths 0, 0 and
        // 0.3 give a count of 2 to drop.
        if (_pointState[i] <= 0.0f)
            gone = i + 1;
    }
    if (gone) {
        _points.erase(_points.begin(), _points.begin() + static_cast<std::ptrdiff_t>(gone));
        _pointState.erase(_pointState.begin(), _pointState.begin() + static_cast<std::ptrdiff_t>(gone));
    }

    bool append = _points.empty();
    if (!append) {
        const Vec2 d = _points.back() - _positionR;
        // Squared lengths spare a square root: with a minimum of 3, a move of (2, 2) gives 8
        // against 9 and adds nothing.
        append = d.x * d.x + d.y * d.y >= _minSeg * _minSeg;
    }
    if (append) {
        // At the limit the oldest point goes even if it has not faded yet.
        if (_points.size() >= _maxPoints) {
            _points.erase(_points.begin());
            _pointState.erase(_pointState.begin());
        }
        _points.push_back(_positionR);
        _pointState.push_back(1.0f);
    }
    rebuildVertices();
}

void MotionStreak::rebuildVertices()
{
    _vertices.clear();
    const size_t n = _points.size();
    // One point has no direction; the strip stays empty and draw skips it.
    if (n < 2)
        return;
    _vertices.reserve(n * 2);
    const float half = _stroke * 0.5f;
    const Color3B& color = getDisplayedColor();
    const float opacity = getDisplayedOpacity() / 255.0f;
    for (size_t i = 0; i < n; ++i) {
        // The direction here: along the previous segment in fast mode,
        // otherwise the mean of the segments on both sides.
        const Vec2& prev = _points[i == 0 ? 0 : i - 1];
        const Vec2& next = _points[(_fastMode && i > 0) || i + 1 >= n ? i : i + 1];
        Vec2 dir = next - prev;
        if (i == 0)
            dir = _points[1] - _points[0];
        const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y);
        // The direction turned a quarter and scaled to half the stroke: (3, 4) with a stroke of 10
        // gives (-4, 3). Coinciding points give zero instead of a division by zero.
        const Vec2 normal = length > 0.0f ? Vec2(-dir.y / length, dir.x / length) * half : Vec2::ZERO;
        const uint8_t alpha = static_cast<uint8_t>(std::lround(std::clamp(_pointState[i], 0.0f, 1.0f) * opacity * 255.0f));
        // Runs from 0 at the oldest point to 1 at the newest, by index and not by distance.
        const float v = static_cast<float>(i) / static_cast<float>(n - 1);
        for (int side = 0; side < 2; ++side) {
            V3F_C4B_T2F vertex;
            const Vec2 p = side == 0 ? _points[i] + normal : _points[i] - normal;
            vertex.vertices = Vec3(p.x, p.y, 0.0f);
            vertex.colors = Color4B(color, alpha);
            vertex.texCoords = Tex2F{static_cast<float>(side), v};
            _vertices.push_back(vertex);
        }
    }
}

void MotionStreak::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_vertices.size() < 4)
        return;
    _command.init(_globalZOrder, _texture ? _texture->getName() : 0, getGLProgramState(), _blendFunc,
                  PrimitiveType::TriangleStrip, _vertices.data(), static_cast<ssize_t>(_vertices.size()), nullptr, 0,
                  transform, flags);
    renderer->addCommand(&_command);
}

} // namespace cocos2d
