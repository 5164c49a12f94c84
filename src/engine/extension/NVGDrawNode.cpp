/*
 * Records one shape as a kind, a list of points or rectangles, colours and flags, and turns it
 * into triangles when the renderer runs the node's queued command. The draw operations make no kit
 * calls: renderShapes later picks the path by kind, replays the stored points into it, and passes
 * the finished frame's triangles on to submitTriangles. Each operation writes just the fields it
 * needs, so line width and other settings carry over from earlier calls. A negative alpha marks a
 * colour as off.
 */
#include "engine/extension/NVGDrawNode.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/Director.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"

namespace cocos2d {
namespace extension {

namespace {

constexpr float kPi = 3.14159265358979323846f;

nvg::Color kitColor(const Color4F& c)
{
    return nvg::Color{c.r, c.g, c.b, c.a};
}

} // namespace

NVGNode::~NVGNode() = default;

// Draws nothing, as this node has no shape of its own; a derived node overrides it.
void NVGNode::draw(Renderer*, const Mat4&, uint32_t) {}

nvg::Context* NVGNode::sharedContext()
{
    // Nodes share this one context, so a node has to begin and end its kit frame within a single
    // call, as renderShapes does.
    static nvg::Context* context = new nvg::Context(nvg::kAntialias | nvg::kStencilStrokes);
    return context;
}

NVGDrawNode* NVGDrawNode::create()
{
    auto* node = new (std::nothrow) NVGDrawNode();
    if (!node)
        return nullptr;
    return autoreleaseIfInitialised(node, node->init());
}

NVGDrawNode::~NVGDrawNode() = default;

void NVGDrawNode::setLine(const Color4F& color)
{
    _lineColor = color;
}

void NVGDrawNode::replacePoints(std::initializer_list<Vec2> points)
{
    _points.assign(points);
}

void NVGDrawNode::replacePoints(const Vec2* points, int count)
{
    // A null array or a count of zero or less empties the list, so no earlier points remain to be
    // drawn.
    if (points && count > 0)
        _points.assign(points, points + count);
    else
        _points.clear();
}

void NVGDrawNode::drawPoint(const Vec2& position, const Color4F& color)
{
    _kind = kPoints;
    replacePoints({position});
    // renderShapes draws points with a constant radius of 1, so a later setRadius does not change
    // their size.
    _radius = 1;
    setLine(color);
    // Turns filling off through the alpha alone; the fill flag keeps its value.
    noFillColor();
}

void NVGDrawNode::drawPoints(const Vec2* positions, unsigned int count, const Color4F& color)
{
    _kind = kPoints;
    replacePoints(positions, static_cast<int>(count));
    _radius = 1;
    setLine(color);
    noFillColor();
}

void NVGDrawNode::drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    _kind = kPolyline;
    replacePoints({origin, destination});
    setLine(color);
    noFillColor();
}

void NVGDrawNode::drawPolygon(const Vec2* positions, int count, bool closePolygon, const Color4F& color)
{
    // Unlike drawLine, this leaves the fill colour and flag alone, so a fill chosen beforehand
    // with setFill and setFillColor applies to the polygon too.
    _kind = kPolyline;
    replacePoints(positions, count);
    _radius = 1;
    _close = closePolygon;
    setLine(color);
}

void NVGDrawNode::drawSolidPolygon(const Vec2* positions, int count, const Color4F& color)
{
    _kind = kPolyline;
    replacePoints(positions, count);
    _fillColor = color;
    // Both the flag and a non-negative fill alpha are needed before renderShapes fills.
    _fill = true;
    _close = true;
}

void NVGDrawNode::drawRect(const Rect& rect, const Color4F& color)
{
    _kind = kRectangles;
    _rects.assign({rect});
    setLine(color);
}

void NVGDrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    _kind = kRectangles;
    _points.clear();
    // The second corner becomes a size: from (10, 20) to (40, 60) the rectangle is 30 wide and 40
    // high.
    _rects.assign({Rect(origin, Size(destination.x - origin.x, destination.y - origin.y))});
    setLine(color);
}

void NVGDrawNode::drawRect(const Vec2& p1, const Vec2&, const Vec2& p3, const Vec2&, const Color4F& color)
{
    // Two opposite corners are enough for an upright rectangle, so the second and fourth points
    // are ignored.
    drawRect(p1, p3, color);
}

void NVGDrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    _kind = kRectangles;
    _points.clear();
    _rects.assign({Rect(origin, Size(destination.x - origin.x, destination.y - origin.y))});
    _fillColor = color;
    _fill = true;
}

void NVGDrawNode::drawCircle(const Vec2& center, float radius, const Color4F& color)
{
    _kind = kCircles;
    replacePoints({center});
    _radius = radius;
    setLine(color);
    noFillColor();
}

void NVGDrawNode::drawCircle(const Vec2& center, float radius, float, unsigned int, bool, float, float,
                             const Color4F& color)
{
    // The angle, segment count, centre line and scales are ignored; the circle is recorded by
    // centre and radius alone.
    drawCircle(center, radius, color);
}

void NVGDrawNode::drawDot(const Vec2& center, float radius, const Color4F& color)
{
    // Has to come first, because drawCircle turns the fill colour off and would undo the two lines
    // below.
    drawCircle(center, radius, color);
    _fillColor = color;
    _fill = true;
}

void NVGDrawNode::drawSolidCircle(const Vec2& center, float radius, const Color4F& color)
{
    drawDot(center, radius, color);
}

void NVGDrawNode::drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination,
                                 const Color4F& color)
{
    _kind = kBezier;
    // The number of points tells renderShapes which curve to draw: three for a quadratic, four for
    // a cubic.
    replacePoints({origin, control, destination});
    setLine(color);
    noFillColor();
}

void NVGDrawNode::drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                                  const Vec2& destination, const Color4F& color)
{
    _kind = kBezier;
    replacePoints({origin, control1, control2, destination});
    setLine(color);
    noFillColor();
}

void NVGDrawNode::drawArc(const Vec2& center, float radius, float startAngle, float endAngle, int direction,
                          const Color4F& color)
{
    _kind = kArc;
    replacePoints({center});
    _radius = radius;
    // Degrees become radians, so 90 is stored as about 1.571. renderShapes flips the centre's y
    // but passes the angles on unchanged.
    _arcStart = startAngle / 180 * kPi;
    _arcEnd = endAngle / 180 * kPi;
    _arcDirection = direction == 2 ? 2.0f : 1.0f;
    setLine(color);
}

void NVGDrawNode::setOpacityf(float opacity)
{
    _lineColor.a = opacity;
    // A value of zero or more also brings back a fill colour that noFillColor had turned off; the
    // fill flag then decides whether it shows.
    _fillColor.a = opacity;
}

void NVGDrawNode::setPoints(const Vec2* points, int count)
{
    replacePoints(points, count);
}

void NVGDrawNode::clear()
{
    _points.clear();
    _rects.clear();
    _kind = kNone;
    _fillColor.a = -1;
    _lineColor = Color4F(0, 0, 0, 255);
}

void NVGDrawNode::draw(Renderer* renderer, const Mat4&, uint32_t)
{
    _command.init(getGlobalZOrder());
    // The shape is read when the command runs, not when it is queued, so changes made in between
    // are drawn. The node and its command member must still exist by then.
    _command.func = [this] { renderShapes(); };
    renderer->addCommand(&_command);
}

void NVGDrawNode::renderShapes()
{
    const Size visible = Director::getInstance()->getVisibleSize();
    nvg::Context* kit = sharedContext();
    if (!kit)
        return;
    const float height = visible.height;
    // Applies the node's transform, then measures y from the top: with a visible height of 640,
    // world point (100, 200) becomes (100, 440).
    auto kitPoint = [&](const Vec2& p) {
        const Vec2 world = convertToWorldSpace(p);
        return Vec2(world.x, height - world.y);
    };

    kit->beginFrame(static_cast<int>(visible.width), static_cast<int>(visible.height), 1);
    kit->beginPath();
    switch (_kind) {
    case kPoints:
        for (const Vec2& p : _points) {
            const Vec2 k = kitPoint(p);
            kit->circle(k.x, k.y, 1);
        }
        break;
    case kPolyline:
        // A single point gives no segment, so the path stays empty.
        if (_points.size() >= 2) {
            Vec2 k = kitPoint(_points[0]);
            kit->moveTo(k.x, k.y);
            for (size_t i = 1; i < _points.size(); ++i) {
                k = kitPoint(_points[i]);
                kit->lineTo(k.x, k.y);
            }
            if (_close)
                kit->closePath();
        }
        break;
    case kRectangles:
        for (const Rect& r : _rects) {
            const Vec2 k = kitPoint(r.origin);
            // The stored origin is the lower left corner, while the kit's rectangle extends
            // downwards from its top. With origin y 200, height 50 and a visible height of 640,
            // the bottom lies at 440 and the top at 390.
            kit->rect(k.x, k.y - r.size.height, r.size.width, r.size.height);
        }
        break;
    case kCircles:
        for (const Vec2& p : _points) {
            const Vec2 k = kitPoint(p);
            kit->circle(k.x, k.y, _radius);
        }
        break;
    case kBezier:
        // addPoint and setPoints can leave any number of points here; counts other than three and
        // four draw no curve.
        if (_points.size() == 3 || _points.size() == 4) {
            const Vec2 start = kitPoint(_points[0]);
            const Vec2 c1 = kitPoint(_points[1]);
            const Vec2 c2 = kitPoint(_points[2]);
            kit->moveTo(start.x, start.y);
            if (_points.size() == 3) {
                // With three points, c2 is the destination rather than a second control point.
                kit->quadTo(c1.x, c1.y, c2.x, c2.y);
            } else {
                const Vec2 end = kitPoint(_points[3]);
                kit->bezierTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
            }
        }
        break;
    case kArc:
        if (!_points.empty()) {
            const Vec2 k = kitPoint(_points[0]);
            kit->arc(k.x, k.y, _radius, _arcStart, _arcEnd, static_cast<int>(_arcDirection));
        }
        break;
    default:
        break;
    }
    if (_fill && _fillColor.a >= 0) {
        kit->fillColor(kitColor(_fillColor));
        kit->fill();
    }
    // A width of zero sets nothing, leaving the kit's own stroke width in force.
    if (_lineWidth > 0)
        kit->strokeWidth(_lineWidth);
    if (_lineColor.a >= 0) {
        kit->strokeColor(kitColor(_lineColor));
        kit->stroke();
    } else if (_lineWidth > 0) {
        kit->stroke();
    }
    nvg::Frame frame = kit->endFrame();
    _lastOperations = std::move(frame.operations);
    submitTriangles(std::move(frame.triangles), height);
}

void NVGDrawNode::submitTriangles(std::vector<nvg::Triangle> triangles, float height)
{
    _submitted = std::move(triangles);
    // Cleared before the early return, so an empty frame leaves no old vertices behind and issues
    // no draw call.
    _vertices.clear();
    if (_submitted.empty())
        return;
    _vertices.reserve(_submitted.size() * 3);
    const auto channel = [](float value) {
        // Clamping comes before the conversion to a byte, so an alpha of 255 on this 0 to 1 scale
        // ends up as 255, not as an overflow. A value of 0.5 gives 127.5 and rounds to 128.
        return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255));
    };
    for (const nvg::Triangle& t : _submitted) {
        const Color4B color(channel(t.color.r), channel(t.color.g), channel(t.color.b), channel(t.color.a));
        // Undoes the flip made in kitPoint, so it needs the same height: kit y 440 in 640 returns
        // to world y 200.
        for (const Vec2* p : {&t.a, &t.b, &t.c})
            _vertices.push_back(V3F_C4B_T2F{Vec3(p->x, height - p->y, 0), color, Tex2F()});
    }
    // The points are in world space already: only the projection applies.
    if (!getGLProgramState())
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR));
    // The vertex colours are not multiplied by their alpha, which the blend function has to match.
    Director::getInstance()->getRenderer()->drawVertices(getGLProgramState(), 0, BlendFunc::ALPHA_NON_PREMULTIPLIED,
                                                         Mat4::IDENTITY, PrimitiveType::Triangles, _vertices.data(),
                                                         static_cast<ssize_t>(_vertices.size()));
}

} // namespace extension
} // namespace cocos2d
