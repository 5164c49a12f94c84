#pragma once

#include <vector>

#include "engine/2d/Node.h"
#include "engine/renderer/PrimitiveCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class PointArray;

// Records primitive shapes in node space and draws them each frame: filled
// shapes as triangles, outlines as GL lines, points as small squares. All
// three share one program whose texture coordinate is a distance from the
// shape's edge, so a dot is a quad shaded round. Colours are straight alpha;
// the program premultiplies them, hence the premultiplied default blend.
class DrawNode : public Node
{
public:
    static constexpr float DEFAULT_LINE_WIDTH = 2.0f;

    static DrawNode* create(float defaultLineWidth = DEFAULT_LINE_WIDTH);
    DrawNode();
    explicit DrawNode(float lineWidth);
    ~DrawNode() override;
    bool init() override;

    // --- outlines (lines) ---------------------------------------------------------------
    void drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color);
    void drawPoly(const Vec2* poli, unsigned int numberOfPoints, bool closePolygon, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                    float scaleX, float scaleY, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                    const Color4F& color);
    void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments,
                        const Color4F& color);
    void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                         unsigned int segments, const Color4F& color);
    void drawCardinalSpline(PointArray* config, float tension, unsigned int segments, const Color4F& color);
    void drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color);

    // --- points --------------------------------------------------------------------------
    void drawPoint(const Vec2& point, float pointSize, const Color4F& color);
    void drawPoints(const Vec2* position, unsigned int numberOfPoints, const Color4F& color);
    void drawPoints(const Vec2* position, unsigned int numberOfPoints, float pointSize, const Color4F& color);

    // --- filled shapes (triangles) ----------------------------------------------------------
    void drawDot(const Vec2& pos, float radius, const Color4F& color);
    void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color);
    // A convex polygon filled, with a border of `borderWidth` (none when 0).
    void drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                     const Color4F& borderColor);
    void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                         float scaleY, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, const Color4F& color);
    void drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color);

    void clear();

    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    void setLineWidth(float lineWidth) { _lineWidth = lineWidth; }
    float getLineWidth() const { return _lineWidth; }

    // What is recorded, in node space (tests and headless runs read them).
    const std::vector<V3F_C4B_T2F>& getTriangleVertices() const { return _triangles; }
    const std::vector<V3F_C4B_T2F>& getLineVertices() const { return _lines; }
    const std::vector<V3F_C4B_T2F>& getPointVertices() const { return _points; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // The three passes, drawn at once with `transform` (for callers outside a frame's queue).
    void onDraw(const Mat4& transform, uint32_t flags);
    void onDrawGLLine(const Mat4& transform, uint32_t flags);
    void onDrawGLPoint(const Mat4& transform, uint32_t flags);

protected:
    void addTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4B& color, const Tex2F& ta = {},
                     const Tex2F& tb = {}, const Tex2F& tc = {});
    void addLine(const Vec2& a, const Vec2& b, const Color4B& color);
    void addPolyline(const std::vector<Vec2>& points, bool closed, const Color4B& color);
    void drawPrimitives(std::vector<V3F_C4B_T2F>& verts, PrimitiveType mode, const Mat4& transform);

    std::vector<V3F_C4B_T2F> _triangles;
    std::vector<V3F_C4B_T2F> _lines;
    std::vector<V3F_C4B_T2F> _points; // squares, as triangles
    PrimitiveCommand _triangleCommand;
    PrimitiveCommand _lineCommand;
    PrimitiveCommand _pointCommand;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    float _lineWidth = DEFAULT_LINE_WIDTH;
};

} // namespace cocos2d
