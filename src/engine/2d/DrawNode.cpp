/*
 * Turns shapes into coloured vertices in three lists, for triangles, lines and points, which grow
 * until clear empties them. The drawing methods check their numbers first, work out corner or
 * curve points, and add them through a few small helpers, so a refused shape leaves the lists as
 * they were. Points are stored as small squares of two triangles. When the node is drawn, draw
 * hands every list that is not empty to the renderer as one command, while the onDraw methods send
 * the same lists straight to the renderer.
 */
#include "engine/2d/DrawNode.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/2d/actions/ActionCatmullRom.h"
#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"

namespace cocos2d {

namespace {

V3F_C4B_T2F vertex(const Vec2& p, const Color4B& color, const Tex2F& tex)
{
    V3F_C4B_T2F v;
    v.vertices = Vec3(p.x, p.y, 0.0f);
    v.colors = color;
    v.texCoords = tex;
    return v;
}

// The direction turned a quarter turn to the left and cut to length 1: from (0, 0) to (3, 4) the
// length is 5 and the result (-0.8, 0.6). Two equal points give the zero vector, which avoids a
// division by zero; drawSegment relies on this for a segment without length.
Vec2 perpendicularUnit(const Vec2& from, const Vec2& to)
{
    Vec2 d = to - from;
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length <= 0.0f)
        return Vec2(0.0f, 0.0f);
    return Vec2(-d.y / length, d.x / length);
}

// Segment counts come from scripts, where -1 arrives as four billion: a
// count past this draws nothing.
constexpr unsigned int kMaxSegments = 1u << 16;

// Zero is refused silently, a count above the limit with a log line; 65536 itself still passes.
// Callers test this before they reserve segments + 1 points, since four billion odd plus one would
// wrap round to 0.
bool usableSegments(unsigned int segments)
{
    if (segments <= kMaxSegments)
        return segments > 0;
    log("-----DrawNode: %u segments refused (at most %u)-----", segments, kMaxSegments);
    return false;
}

// Points of an ellipse, the first one not repeated at the end, so callers close the ring
// themselves. The angle is in radians and is applied before the scales. With radius 10, angle 0, 4
// segments and scaleX 2 around the origin the points are about (20, 0), (0, 10), (-20, 0) and (0,
// -10). A refused segment count gives an empty vector, which callers must expect.
std::vector<Vec2> ellipsePoints(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                                float scaleY)
{
    std::vector<Vec2> points;
    if (!usableSegments(segments))
        return points;
    const float step = 2.0f * static_cast<float>(M_PI) / static_cast<float>(segments);
    points.reserve(segments);
    for (unsigned int i = 0; i < segments; ++i) {
        const float a = step * static_cast<float>(i) + angle;
        points.emplace_back(radius * std::cos(a) * scaleX + center.x, radius * std::sin(a) * scaleY + center.y);
    }
    return points;
}

// A shape with a point, size or colour that is no finite number is not
// drawn: one line, and nothing is added.
bool acceptDrawing(const char* who, std::initializer_list<Vec2> points, std::initializer_list<float> numbers,
                   const Color4F& color)
{
    for (const Vec2& point : points)
        if (!acceptFinite(who, {point.x, point.y}))
            return false;
    for (float number : numbers)
        if (!acceptFinite(who, {number}))
            return false;
    return acceptFinite(who, {color.r, color.g, color.b, color.a});
}

// Looks at the whole array before the caller adds anything, so one bad point at the end refuses
// the entire shape. A null array passes as true without being read; callers have to deal with null
// themselves.
bool acceptPoints(const char* who, const Vec2* points, unsigned int count)
{
    for (unsigned int i = 0; points && i < count; ++i)
        if (!acceptFinite(who, {points[i].x, points[i].y}))
            return false;
    return true;
}

} // namespace

DrawNode* DrawNode::create(float defaultLineWidth)
{
    auto* node = new DrawNode(defaultLineWidth);
    return autoreleaseIfInitialised(node, node->init());
}

DrawNode::DrawNode() = default;
DrawNode::DrawNode(float lineWidth) : _lineWidth(lineWidth) {}
DrawNode::~DrawNode() = default;

bool DrawNode::init()
{
    // This state is what draw and drawPrimitives later fetch with getGLProgramState.
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));
    return true;
}

// One colour serves all three corners; drawDot, which needs the alpha to differ within a triangle,
// pushes its vertices itself. Nothing is checked here or in addLine, so the numbers must have been
// accepted before.
void DrawNode::addTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4B& color, const Tex2F& ta,
                           const Tex2F& tb, const Tex2F& tc)
{
    _triangles.push_back(vertex(a, color, ta));
    _triangles.push_back(vertex(b, color, tb));
    _triangles.push_back(vertex(c, color, tc));
}

void DrawNode::addLine(const Vec2& a, const Vec2& b, const Color4B& color)
{
    _lines.push_back(vertex(a, color, {}));
    _lines.push_back(vertex(b, color, {}));
}

// Every edge gets its own pair of vertices: four corners, closed, make four lines and eight
// vertices. Fewer than two points add nothing.
void DrawNode::addPolyline(const std::vector<Vec2>& points, bool closed, const Color4B& color)
{
    if (points.size() < 2)
        return;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        addLine(points[i], points[i + 1], color);
    // With just two points the closing line would run back over the first one, so it is left out.
    if (closed && points.size() > 2)
        addLine(points.back(), points.front(), color);
}

// --- outlines ---------------------------------------------------------------------------------

void DrawNode::drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawLine", {origin, destination}, {}, color))
        return;
    addLine(origin, destination, Color4B(color));
}

void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawRect", {origin, destination}, {}, color))
        return;
    // Corners go round the outline, not across it: (0, 0) and (4, 2) become (0, 0), (4, 0), (4,
    // 2), (0, 2).
    drawRect(origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y), color);
}

void DrawNode::drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawRect", {p1, p2, p3, p4}, {}, color))
        return;
    addPolyline({p1, p2, p3, p4}, true, Color4B(color));
}

void DrawNode::drawPoly(const Vec2* poli, unsigned int numberOfPoints, bool closePolygon, const Color4F& color)
{
    // The null test has to come first, because acceptPoints lets a null array through and the
    // vector below reads from it.
    if (!poli || !acceptPoints("DrawNode drawPoly", poli, numberOfPoints) ||
        !acceptDrawing("DrawNode drawPoly", {}, {}, color))
        return;
    addPolyline(std::vector<Vec2>(poli, poli + numberOfPoints), closePolygon, Color4B(color));
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, float scaleX, float scaleY, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawCircle", {center}, {radius, angle, scaleX, scaleY}, color))
        return;
    std::vector<Vec2> points = ellipsePoints(center, radius, angle, segments, scaleX, scaleY);
    // Empty means the segment count was refused; front() below must not be called on an empty
    // vector.
    if (points.empty())
        return;
    addPolyline(points, true, Color4B(color));
    // The spoke starts at the first point, the one at the given angle, so it shows how far the
    // circle is turned.
    if (drawLineToCenter)
        addLine(points.front(), center, Color4B(color));
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, const Color4F& color)
{
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1.0f, 1.0f, color);
}

void DrawNode::drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination,
                              unsigned int segments, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawQuadBezier", {origin, control, destination}, {}, color) ||
        !usableSegments(segments))
        return;
    std::vector<Vec2> points;
    points.reserve(segments + 1);
    // Runs up to and including segments, giving one point more than there are lines. At the last
    // step t is exactly 1 and u is 0, so the curve ends on the destination itself. Halfway, the
    // weights of the three points are 0.25, 0.5 and 0.25.
    for (unsigned int i = 0; i <= segments; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(segments), u = 1.0f - t;
        points.emplace_back(u * u * origin.x + 2.0f * u * t * control.x + t * t * destination.x,
                            u * u * origin.y + 2.0f * u * t * control.y + t * t * destination.y);
    }
    addPolyline(points, false, Color4B(color));
}

void DrawNode::drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                               const Vec2& destination, unsigned int segments, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawCubicBezier", {origin, control1, control2, destination}, {}, color) ||
        !usableSegments(segments))
        return;
    std::vector<Vec2> points;
    points.reserve(segments + 1);
    for (unsigned int i = 0; i <= segments; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(segments), u = 1.0f - t;
        // The four weights add up to 1 for any t, apart from rounding; at t = 0.5 they are 0.125,
        // 0.375, 0.375 and 0.125. The curve therefore starts at origin, ends at destination and is
        // only pulled towards the two controls.
        const float a = u * u * u, b = 3.0f * u * u * t, c = 3.0f * u * t * t, d = t * t * t;
        points.emplace_back(a * origin.x + b * control1.x + c * control2.x + d * destination.x,
                            a * origin.y + b * control1.y + c * control2.y + d * destination.y);
    }
    addPolyline(points, false, Color4B(color));
}

// Spreads segments + 1 samples evenly over all spans between control points, not over each span.
// With three control points last is 2 and deltaT 0.5; the sample at dt = 0.75 falls in span p = 1
// at lt = 0.5, halfway from the second point to the third.
void DrawNode::drawCardinalSpline(PointArray* config, float tension, unsigned int segments, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawCardinalSpline", {}, {tension}, color) || !config || config->count() == 0 ||
        !usableSegments(segments))
        return;
    const ssize_t last = config->count() - 1;
    // A single control point has no span; dividing by 1 instead of 0 keeps deltaT finite, and
    // every lookup then returns that one point.
    const float deltaT = 1.0f / static_cast<float>(last > 0 ? last : 1);
    std::vector<Vec2> points;
    points.reserve(segments + 1);
    for (unsigned int i = 0; i <= segments; ++i) {
        const float dt = static_cast<float>(i) / static_cast<float>(segments);
        ssize_t p;
        float lt;
        // The last sample is set directly, so rounding in the division cannot put the end of the
        // curve in the wrong span.
        if (dt >= 1.0f) {
            p = last;
            lt = 1.0f;
        } else {
            p = static_cast<ssize_t>(dt / deltaT);
            lt = (dt - deltaT * static_cast<float>(p)) / deltaT;
        }
        // A span needs a neighbour on either side. At the ends there is none, so the index is
        // clamped and the end point is used again: for p = 0 the lookup of -1 returns point 0.
        auto at = [&](ssize_t index) { return config->getControlPointAtIndex(std::clamp<ssize_t>(index, 0, last)); };
        points.push_back(ccCardinalSplineAt(at(p - 1), at(p), at(p + 1), at(p + 2), tension, lt));
    }
    addPolyline(points, false, Color4B(color));
}

void DrawNode::drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color)
{
    drawCardinalSpline(points, 0.5f, segments, color);
}

// --- points ---------------------------------------------------------------------------------------

void DrawNode::drawPoint(const Vec2& point, float pointSize, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawPoint", {point}, {pointSize}, color))
        return;
    // Half the side of the square; sizes below 1 count as 1. A size of 4 at (10, 10) gives h = 2
    // and a square from 8 to 12 on both axes.
    const float h = std::max(pointSize, 1.0f) * 0.5f;
    const Color4B c(color);
    const Vec2 a(point.x - h, point.y - h), b(point.x + h, point.y - h), d(point.x + h, point.y + h),
        e(point.x - h, point.y + h);
    // Two triangles that share the diagonal from a to d, six vertices for each point.
    for (const Vec2& p : {a, b, d, a, d, e})
        _points.push_back(vertex(p, c, {}));
}

void DrawNode::drawPoints(const Vec2* position, unsigned int numberOfPoints, const Color4F& color)
{
    drawPoints(position, numberOfPoints, 1.0f, color);
}

void DrawNode::drawPoints(const Vec2* position, unsigned int numberOfPoints, float pointSize, const Color4F& color)
{
    // drawPoint checks each point again, but only this check ahead of the loop makes it all or
    // nothing: otherwise the points before a bad one would already be in the list.
    if (!acceptPoints("DrawNode drawPoints", position, numberOfPoints) ||
        !acceptDrawing("DrawNode drawPoints", {}, {pointSize}, color))
        return;
    // The null test belongs here because acceptPoints accepts a null array.
    for (unsigned int i = 0; position && i < numberOfPoints; ++i)
        drawPoint(position[i], pointSize, color);
}

// --- filled shapes ------------------------------------------------------------------------------------

void DrawNode::drawDot(const Vec2& pos, float radius, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawDot", {pos}, {radius}, color) || !(radius > 0.0f))
        return;
    // A solid disc to half a pixel inside the radius and a ring to half a
    // pixel outside, fading to nothing across it: the edge is smoothed over
    // one pixel whatever the radius.
    const Color4B solid(color);
    // Same red, green and blue as the solid colour, so only the alpha changes across the ring.
    const Color4B clear(solid.r, solid.g, solid.b, 0);
    // For a radius of half a pixel or less inner is 0: the inner ring collapses onto the centre,
    // the solid disc is skipped and the fading ring alone makes the dot.
    const float inner = std::max(0.0f, radius - 0.5f), outer = radius + 0.5f;
    // Chords stay within a fiftieth of a pixel of the circle.
    const float step = 2.0f * std::acos(std::max(0.0f, 1.0f - 0.02f / outer));
    // Radius 10 gives outer = 10.5, a step of about 0.123 and 51 segments. For a huge radius the
    // cosine rounds to 1 and the step to 0, so the quotient is infinite; the clamp brings it to
    // 1024 before the cast, which could not represent infinity. With that upper limit very large
    // dots have coarser chords than the rule above asks for.
    const auto segments = static_cast<unsigned int>(
        std::clamp(std::ceil(2.0f * static_cast<float>(M_PI) / step), 12.0f, 1024.0f));
    const std::vector<Vec2> in = ellipsePoints(pos, inner, 0.0f, segments, 1.0f, 1.0f);
    const std::vector<Vec2> out = ellipsePoints(pos, outer, 0.0f, segments, 1.0f, 1.0f);
    for (unsigned int i = 0; i < segments; ++i) {
        // Wraps to 0 after the last segment and so closes the ring.
        const unsigned int next = (i + 1) % segments;
        if (inner > 0.0f)
            addTriangle(pos, in[i], in[next], solid);
        // These six vertices fill the strip between the two rings for one segment, solid on the
        // inner edge and clear on the outer.
        _triangles.push_back(vertex(in[i], solid, {}));
        _triangles.push_back(vertex(out[i], clear, {}));
        _triangles.push_back(vertex(out[next], clear, {}));
        _triangles.push_back(vertex(in[i], solid, {}));
        _triangles.push_back(vertex(out[next], clear, {}));
        _triangles.push_back(vertex(in[next], solid, {}));
    }
}

// A bar with a half circle showing beyond each end. The radius is half the thickness, so radius 3
// draws a bar 6 wide. When from and to are equal the offset is zero and the bar has no area, but
// the caps still leave a disc. Each call adds 34 triangles, 2 for the bar and 16 for each cap.
void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawSegment", {from, to}, {radius}, color))
        return;
    const Color4B c(color);
    const Vec2 n = perpendicularUnit(from, to) * radius;
    addTriangle(from + n, from - n, to - n, c);
    addTriangle(from + n, to - n, to + n, c);
    // Round caps.
    const unsigned int capSegments = 16;
    // Worked out once around zero and then shifted to both ends.
    const std::vector<Vec2> ring = ellipsePoints(Vec2::ZERO, radius, 0.0f, capSegments, 1.0f, 1.0f);
    for (const Vec2& end : {from, to})
        for (unsigned int i = 0; i < capSegments; ++i)
            addTriangle(end, end + ring[i], end + ring[(i + 1) % capSegments], c);
}

void DrawNode::drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor)
{
    // Two vertices are enough, because a border can still be drawn without a fill. The null test
    // comes before acceptPoints, which would accept null.
    if (!verts || count < 2 || !acceptPoints("DrawNode drawPolygon", verts, static_cast<unsigned int>(count)) ||
        !acceptDrawing("DrawNode drawPolygon", {}, {borderWidth}, fillColor) ||
        !acceptDrawing("DrawNode drawPolygon", {}, {}, borderColor))
        return;
    const Color4B fill(fillColor);
    // A fan from the first vertex: five vertices make the three triangles 0-1-2, 0-2-3 and 0-3-4.
    // It matches the outline when the polygon is convex; in a concave one the triangles can reach
    // outside it.
    if (fillColor.a > 0.0f)
        for (int i = 1; i + 1 < count; ++i)
            addTriangle(verts[0], verts[i], verts[i + 1], fill);
    // The border follows the fill in the same list and so is drawn over it. Its width goes to
    // drawSegment as a radius: a borderWidth of 2 gives a band 4 wide, centred on the edge. The
    // round caps fill the corners where two edges meet, and the modulo adds the closing edge.
    if (borderWidth > 0.0f && borderColor.a > 0.0f)
        for (int i = 0; i < count; ++i)
            drawSegment(verts[i], verts[(i + 1) % count], borderWidth, borderColor);
}

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawSolidRect", {origin, destination}, {}, color))
        return;
    const Vec2 verts[] = {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)};
    drawSolidPoly(verts, 4, color);
}

void DrawNode::drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, const Color4F& color)
{
    // A border width of 0 switches the border off, so its colour does not matter.
    drawPolygon(poli, static_cast<int>(numberOfPoints), color, 0.0f, Color4F(0, 0, 0, 0));
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                               float scaleY, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawSolidCircle", {center}, {radius, angle, scaleX, scaleY}, color))
        return;
    const std::vector<Vec2> points = ellipsePoints(center, radius, angle, segments, scaleX, scaleY);
    // A refused segment count arrives as zero points, which drawPolygon turns away. The vertices
    // are copied into the triangle list during the call, so the local vector may go afterwards.
    drawSolidPoly(points.data(), static_cast<unsigned int>(points.size()), color);
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                               const Color4F& color)
{
    drawSolidCircle(center, radius, angle, segments, 1.0f, 1.0f, color);
}

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color)
{
    if (!acceptDrawing("DrawNode drawTriangle", {p1, p2, p3}, {}, color))
        return;
    addTriangle(p1, p2, p3, Color4B(color));
}

void DrawNode::clear()
{
    // Clearing a vector keeps its memory, so a node redrawn with similar shapes each frame need
    // not allocate again.
    _triangles.clear();
    _lines.clear();
    _points.clear();
}

// --- drawing -------------------------------------------------------------------------------------------

void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    struct Pass
    {
        // References, because the renderer is handed the address of the node's own command, not of
        // a copy that ends with the loop.
        PrimitiveCommand& command;
        const std::vector<V3F_C4B_T2F>& verts;
        PrimitiveType mode;
    };
    // The commands are added as triangles, lines, points, whatever order the shapes were drawn in;
    // only within one list does the order of the calls survive.
    for (const Pass& pass : {Pass{_triangleCommand, _triangles, PrimitiveType::Triangles},
                             Pass{_lineCommand, _lines, PrimitiveType::Lines},
                             Pass{_pointCommand, _points, PrimitiveType::Triangles}}) {
        if (pass.verts.empty())
            continue;
        pass.command.init(_globalZOrder, 0, getGLProgramState(), _blendFunc, pass.mode, pass.verts.data(),
                          static_cast<ssize_t>(pass.verts.size()), nullptr, 0, transform, flags);
        pass.command.setLineWidth(_lineWidth);
        renderer->addCommand(&pass.command);
    }
}

// Draws at once through drawVertices instead of adding a command; draw does not pass through here.
void DrawNode::drawPrimitives(std::vector<V3F_C4B_T2F>& verts, PrimitiveType mode, const Mat4& transform)
{
    if (verts.empty())
        return;
    Director::getInstance()->getRenderer()->drawVertices(getGLProgramState(), 0, _blendFunc, transform, mode,
                                                         verts.data(), static_cast<ssize_t>(verts.size()));
}

void DrawNode::onDraw(const Mat4& transform, uint32_t)
{
    drawPrimitives(_triangles, PrimitiveType::Triangles, transform);
}

void DrawNode::onDrawGLLine(const Mat4& transform, uint32_t)
{
    // A width of 1 is taken as the device's normal state and needs no change; zero and negative
    // widths are not valid in GL and are left unset.
    const bool wide = _lineWidth != 1.0f && _lineWidth > 0;
    GLDevice& device = GL::device();
    if (wide)
        device.lineWidth(_lineWidth);
    drawPrimitives(_lines, PrimitiveType::Lines, transform);
    // The line width is device state that outlasts this call, so it goes back to 1 or later lines
    // would come out wide as well.
    if (wide)
        device.lineWidth(1.0f);
}

void DrawNode::onDrawGLPoint(const Mat4& transform, uint32_t)
{
    // Triangles, not a point primitive, since drawPoint stored squares.
    drawPrimitives(_points, PrimitiveType::Triangles, transform);
}

} // namespace cocos2d
