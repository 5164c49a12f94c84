#pragma once
// A scene node that draws one vector shape (points, a polyline or polygon,
// rectangles, circles, a Bézier curve or an arc) with the vector-drawing
// kit. A draw operation only records the shape, replacing the one before;
// the node draws the recorded shape every frame it is visited.
//
// Drawing: the node queues a custom command; when the renderer runs it, the
// node builds its path in a kit frame of its own (positions converted to
// world space, y flipped to the kit's downward axis; radii, sizes and widths
// as stored), fills and strokes it, and hands the frame's triangles to
// submitTriangles.

#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Types.h"
#include "engine/extension/nanovg/NanoVG.h"
#include "engine/math/Geometry.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {
namespace extension {

// Plain engine node holding the kit context that all vector nodes share.
class NVGNode : public Node
{
public:
    ~NVGNode() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Made on first use with antialiasing and stencil strokes; never deleted.
    static nvg::Context* sharedContext();
};

class NVGDrawNode : public NVGNode
{
public:
    enum ShapeKind
    {
        kNone = 0,
        kPoints = 1,
        kPolyline = 2,
        kRectangles = 3,
        kCircles = 4,
        kBezier = 5,
        kArc = 6,
    };

    static NVGDrawNode* create();
    ~NVGDrawNode() override;

    void drawPoint(const Vec2& position, const Color4F& color);
    void drawPoints(const Vec2* positions, unsigned int count, const Color4F& color);
    void drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawPolygon(const Vec2* positions, int count, bool closePolygon, const Color4F& color);
    void drawSolidPolygon(const Vec2* positions, int count, const Color4F& color);
    void drawRect(const Rect& rect, const Color4F& color);
    void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color);
    void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                    float scaleX, float scaleY, const Color4F& color);
    void drawDot(const Vec2& center, float radius, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, const Color4F& color);
    void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, const Color4F& color);
    void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                         const Color4F& color);
    // Angles in degrees; direction 2 is clockwise in the kit (y down), any
    // other value counter-clockwise.
    void drawArc(const Vec2& center, float radius, float startAngle, float endAngle, int direction,
                 const Color4F& color);

    void setColor(const Color4F& color) { _lineColor = color; }
    void setLineColor(const Color4F& color) { _lineColor = color; }
    void setFillColor(const Color4F& color) { _fillColor = color; }
    void setFill(bool fill) { _fill = fill; }
    void setLineWidth(float width) { _lineWidth = width; }
    void setRadius(float radius) { _radius = radius; }
    // Both alphas; a negative value turns both colours off.
    void setOpacityf(float opacity);
    void addPoint(const Vec2& point) { _points.push_back(point); }
    void setPoints(const Vec2* points, int count);
    // Empties points and rectangles, kind none, fill colour off, line colour
    // opaque black; fill and close flags, width and radius stay.
    void clear();

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // What is recorded.
    int getShapeKind() const { return _kind; }
    const std::vector<Vec2>& getPoints() const { return _points; }
    const std::vector<Rect>& getRects() const { return _rects; }
    const Color4F& getLineColor() const { return _lineColor; }
    const Color4F& getFillColor() const { return _fillColor; }
    float getRadius() const { return _radius; }
    float getLineWidth() const { return _lineWidth; }
    bool isFill() const { return _fill; }
    bool isClose() const { return _close; }
    float getArcStartAngle() const { return _arcStart; }
    float getArcEndAngle() const { return _arcEnd; }
    int getArcDirection() const { return static_cast<int>(_arcDirection); }

    // The kit calls of the last frame the node drew, and the triangles it
    // submitted for it.
    const std::vector<nvg::Operation>& getLastOperations() const { return _lastOperations; }
    const std::vector<nvg::Triangle>& getSubmittedTriangles() const { return _submitted; }

protected:
    NVGDrawNode() = default;

private:
    void renderShapes();
    // Keeps the frame's triangles and draws them (kit space: world points,
    // y down from the top of the visible area).
    void submitTriangles(std::vector<nvg::Triangle> triangles, float height);
    void setLine(const Color4F& color);
    void noFillColor() { _fillColor.a = -1; }
    void replacePoints(std::initializer_list<Vec2> points);
    void replacePoints(const Vec2* points, int count);

    CustomCommand _command;
    int _kind = kNone;
    std::vector<Vec2> _points;
    Color4F _lineColor{0, 0, 0, 255};
    Color4F _fillColor{0, 0, 0, -1};
    float _radius = 0;
    float _arcStart = 0;
    float _arcEnd = 0;
    float _arcDirection = 1;
    float _lineWidth = 0;
    std::vector<Rect> _rects;
    bool _fill = false;
    bool _close = false;
    std::vector<nvg::Operation> _lastOperations;
    std::vector<nvg::Triangle> _submitted;
    std::vector<V3F_C4B_T2F> _vertices;
};

} // namespace extension
} // namespace cocos2d
