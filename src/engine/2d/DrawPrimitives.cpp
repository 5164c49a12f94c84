/*
 * Reduces each shape to a list of 2D points and a primitive mode, then passes both to one internal
 * draw function. That function stores the call in a single static pen, which also holds the
 * colour, point size and program state, and then submits the vertices to the director's renderer.
 * Recording comes first, so lastCall() reports a shape even when nothing could be drawn. Circles
 * and curves are sampled into points here, and a refused count yields an empty list that is
 * recorded and goes no further.
 */
#include "engine/2d/DrawPrimitives.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/actions/ActionCatmullRom.h"
#include "engine/2d/Director.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {
namespace DrawPrimitives {

namespace {

struct Pen
{
    Color4F color{1, 1, 1, 1};
    float pointSize = 1;
    GLProgramState* state = nullptr; // retained; over the cached uniform-colour program
    DrawCall last;
};

// Built on first use and shared by all the functions here, with no lock around its fields.
Pen& pen()
{
    static Pen instance;
    return instance;
}

// The state of the program cache's uniform-colour program, made again when
// the cache was rebuilt since.
GLProgramState* programState()
{
    Pen& p = pen();
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (!program)
        return nullptr;
    // The state is kept only while it wraps the very program the cache returns now; the comparison
    // is by pointer. The old state is released before its pointer is overwritten, and the new one
    // is retained so that it outlives this call.
    if (!p.state || p.state->getGLProgram() != program) {
        CC_SAFE_RELEASE(p.state);
        p.state = GLProgramState::create(program);
        CC_SAFE_RETAIN(p.state);
    }
    return p.state;
}

// Records the call and draws the vertices with the current pen.
void draw(const char* function, PrimitiveType mode, std::vector<Vec2> vertices, const Color4F& color)
{
    Pen& p = pen();
    p.last.function = function;
    p.last.mode = mode;
    p.last.vertices = std::move(vertices);
    p.last.color = color;
    p.last.pointSize = p.pointSize;
    // The argument has been moved from, so the recorded list is the one to read from here on.
    const std::vector<Vec2>& points = p.last.vertices;
    // A curve of n segments has n + 1 points: 65536 segments pass acceptable() but give 65537
    // points, which are recorded and not drawn.
    if (points.empty() || points.size() > kMaxVertices)
        return;
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    GLProgramState* state = programState();
    if (!renderer || !state)
        return;
    // Set on every call, because the one state is shared and still holds the values of the call
    // before.
    state->setUniformVec4("u_color", Vec4(color.r, color.g, color.b, color.a));
    state->setUniformFloat("u_pointSize", p.pointSize);
    // Only the positions are filled in; the colour travels in the u_color uniform, not in the
    // vertices.
    std::vector<V3F_C4B_T2F> verts(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        verts[i].vertices = Vec3(points[i].x, points[i].y, 0);
    renderer->drawVertices(state, 0, BlendFunc::ALPHA_NON_PREMULTIPLIED,
                           director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), mode, verts.data(),
                           static_cast<ssize_t>(verts.size()));
}

// Draws in the pen's colour. The solid shapes use the other overload with a colour of their own
// and leave the pen's as it was.
void draw(const char* function, PrimitiveType mode, std::vector<Vec2> vertices)
{
    draw(function, mode, std::move(vertices), pen().color);
}

// A refused count records the call without vertices (nothing is drawn).
bool acceptable(unsigned int count)
{
    return count > 0 && count <= kMaxVertices;
}

// An array over the limit is refused whole, not cut down to it.
std::vector<Vec2> copyPoints(const Vec2* points, unsigned int count)
{
    if (!points || !acceptable(count))
        return {};
    return std::vector<Vec2>(points, points + count);
}

std::vector<Vec2> circlePoints(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                               float scaleY)
{
    std::vector<Vec2> points;
    if (!acceptable(segments))
        return points;
    // The loop runs to i == segments, so the first point comes again at the end and closes a line
    // strip. With radius 10, angle 0 and 4 segments, step is a quarter turn and the five points
    // are (10,0), (0,10), (-10,0), (0,-10), (10,0), relative to the centre. The scales apply after
    // the angle, so an ellipse keeps its axes along x and y.
    const float step = 2.0f * static_cast<float>(M_PI) / static_cast<float>(segments);
    points.reserve(segments + 2);
    for (unsigned int i = 0; i <= segments; ++i) {
        const float a = step * static_cast<float>(i) + angle;
        points.emplace_back(radius * std::cos(a) * scaleX + center.x, radius * std::sin(a) * scaleY + center.y);
    }
    return points;
}

std::vector<Vec2> splinePoints(PointArray* config, float tension, unsigned int segments)
{
    std::vector<Vec2> points;
    // An empty array must stop here: the clamp below would get an upper bound of -1.
    if (!config || config->count() == 0 || !acceptable(segments))
        return points;
    const ssize_t count = config->count();
    // Each span between neighbouring control points covers an equal share of the curve. With 5
    // points deltaT is 0.25, so dt = 0.6 falls in span p = 2 at lt = (0.6 - 0.5) / 0.25 = 0.4.
    const float deltaT = count > 1 ? 1.0f / static_cast<float>(count - 1) : 1.0f;
    points.reserve(segments + 1);
    for (unsigned int i = 0; i <= segments; ++i) {
        const float dt = static_cast<float>(i) / static_cast<float>(segments);
        ssize_t p = 0;
        float lt = 0;
        if (dt >= 1.0f) {
            p = count - 1;
            lt = 1.0f;
        } else {
            p = static_cast<ssize_t>(dt / deltaT);
            lt = (dt - deltaT * static_cast<float>(p)) / deltaT;
        }
        // Indices past either end repeat the end point, which gives the first and last spans the
        // four neighbours the formula needs.
        auto at = [&](ssize_t index) {
            return config->getControlPointAtIndex(std::clamp<ssize_t>(index, 0, count - 1));
        };
        points.push_back(ccCardinalSplineAt(at(p - 1), at(p), at(p + 1), at(p + 2), tension, lt));
    }
    return points;
}

} // namespace

// The reference is to the pen's own record, so the next draw call overwrites what it shows.
const DrawCall& lastCall()
{
    return pen().last;
}

void drawPoint(const Vec2& point)
{
    draw("drawPoint", PrimitiveType::Points, {point});
}

void drawPoints(const Vec2* points, unsigned int numberOfPoints)
{
    draw("drawPoints", PrimitiveType::Points, copyPoints(points, numberOfPoints));
}

void drawLine(const Vec2& origin, const Vec2& destination)
{
    draw("drawLine", PrimitiveType::Lines, {origin, destination});
}

void drawRect(const Vec2& origin, const Vec2& destination)
{
    draw("drawRect", PrimitiveType::LineLoop,
         {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)});
}

void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    draw("drawSolidRect", PrimitiveType::TriangleFan,
         {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)}, color);
}

void drawPoly(const Vec2* vertices, unsigned int numberOfPoints, bool closePolygon)
{
    draw("drawPoly", closePolygon ? PrimitiveType::LineLoop : PrimitiveType::LineStrip,
         copyPoints(vertices, numberOfPoints));
}

// The fan spreads from the first vertex, which fills a convex polygon correctly.
void drawSolidPoly(const Vec2* vertices, unsigned int numberOfPoints, const Color4F& color)
{
    draw("drawSolidPoly", PrimitiveType::TriangleFan, copyPoints(vertices, numberOfPoints), color);
}

void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX, float scaleY)
{
    std::vector<Vec2> points = circlePoints(center, radius, angle, segments, scaleX, scaleY);
    // The centre follows the closing point, so the strip ends with one radius. A refused circle
    // stays empty instead of being recorded as a lone centre.
    if (drawLineToCenter && !points.empty())
        points.push_back(center);
    draw("drawCircle", PrimitiveType::LineStrip, std::move(points));
}

void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                     float scaleY)
{
    draw("drawSolidCircle", PrimitiveType::TriangleFan,
         circlePoints(center, radius, angle, segments, scaleX, scaleY));
}

void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments)
{
    std::vector<Vec2> points;
    if (acceptable(segments)) {
        points.reserve(segments + 1);
        for (unsigned int i = 0; i <= segments; ++i) {
            // Dividing anew at each step, rather than adding up a step size, makes t exactly 1 at
            // the end, so the curve finishes on the destination. From (0,0) to (10,0) with control
            // (5,10), t = 0.5 gives (5,5).
            const float t = static_cast<float>(i) / static_cast<float>(segments);
            const float u = 1 - t;
            points.push_back(origin * (u * u) + control * (2 * u * t) + destination * (t * t));
        }
    }
    draw("drawQuadBezier", PrimitiveType::LineStrip, std::move(points));
}

void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments)
{
    std::vector<Vec2> points;
    if (acceptable(segments)) {
        points.reserve(segments + 1);
        for (unsigned int i = 0; i <= segments; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(segments);
            const float u = 1 - t;
            points.push_back(origin * (u * u * u) + control1 * (3 * u * u * t) + control2 * (3 * u * t * t) +
                             destination * (t * t * t));
        }
    }
    draw("drawCubicBezier", PrimitiveType::LineStrip, std::move(points));
}

void drawCatmullRom(PointArray* points, unsigned int segments)
{
    // Catmull-Rom is the cardinal spline with tension 0.5.
    draw("drawCatmullRom", PrimitiveType::LineStrip, splinePoints(points, 0.5f, segments));
}

void drawCardinalSpline(PointArray* config, float tension, unsigned int segments)
{
    draw("drawCardinalSpline", PrimitiveType::LineStrip, splinePoints(config, tension, segments));
}

void setDrawColor4B(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    pen().color = Color4F(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

void setDrawColor4F(float r, float g, float b, float a)
{
    pen().color = Color4F(r, g, b, a);
}

void setPointSize(float pointSize)
{
    pen().pointSize = pointSize;
}

Color4F getDrawColor()
{
    return pen().color;
}

float getPointSize()
{
    return pen().pointSize;
}

// The record of the last call survives, and the next draw makes a new program state through
// programState().
void reset()
{
    Pen& p = pen();
    p.color = Color4F(1, 1, 1, 1);
    p.pointSize = 1;
    CC_SAFE_RELEASE_NULL(p.state);
}

} // namespace DrawPrimitives
} // namespace cocos2d
