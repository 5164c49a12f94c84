/*
 * Turns path calls into coloured triangles on the CPU and logs each drawing call as text. Path
 * methods append flattened points to the sub-paths in _paths, and fill and stroke tessellate these
 * into the current frame with the colours and width set at that moment. A frame runs from
 * beginFrame, which resets the state, to endFrame, which hands the result over. fill and stroke
 * leave the sub-paths in place, so one path can be filled and then stroked; beginPath clears them.
 */
#include "engine/extension/nanovg/NanoVG.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cocos2d {
namespace nvg {

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Serves both as a distance, for repeated points and zero-length segments, and as a bound on cross
// products when ears are clipped.
constexpr float kEpsilon = 1e-6f;

// Twice the signed area of the triangle o, a, b: positive when it turns counter-clockwise with y
// pointing up. For (0,0), (1,0), (0,1) it is 1.
float cross(const Vec2& o, const Vec2& a, const Vec2& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Shoelace sum in which j trails i by one and starts at the last point, so the closing edge is
// counted. The square (0,0), (2,0), (2,2), (0,2) gives 8 / 2 = 4, and the reverse order gives -4.
float signedArea(const std::vector<Vec2>& polygon)
{
    float area = 0;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
        area += polygon[j].x * polygon[i].y - polygon[i].x * polygon[j].y;
    return area / 2;
}

// Drops repeated points (and a last point equal to the first).
std::vector<Vec2> withoutRepeats(const std::vector<Vec2>& points, bool closed)
{
    std::vector<Vec2> out;
    // Compares with the last point kept, not the previous input, so a run of tiny steps is dropped
    // until it has moved more than kEpsilon away.
    for (const Vec2& p : points)
        if (out.empty() || std::fabs(p.x - out.back().x) > kEpsilon || std::fabs(p.y - out.back().y) > kEpsilon)
            out.push_back(p);
    if (closed && out.size() > 1 && std::fabs(out.front().x - out.back().x) <= kEpsilon &&
        std::fabs(out.front().y - out.back().y) <= kEpsilon)
        out.pop_back();
    return out;
}

std::string formatNumber(float value)
{
    char text[32];
    // %g keeps six significant digits and drops trailing zeros, so 10 is written "10" and 1234567
    // becomes "1.23457e+06".
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

} // namespace

// The point is outside only if it lies left of one edge and right of another, which works for
// either winding. A zero counts as neither sign, so points on an edge are inside.
bool Triangle::contains(const Vec2& p) const
{
    const float d1 = cross(a, b, p);
    const float d2 = cross(b, c, p);
    const float d3 = cross(c, a, p);
    const bool hasNegative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool hasPositive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(hasNegative && hasPositive);
}

void Context::record(const char* name, std::initializer_list<float> arguments)
{
    std::string call = name;
    call += '(';
    bool first = true;
    for (float argument : arguments) {
        if (!first)
            call += ", ";
        call += formatNumber(argument);
        first = false;
    }
    call += ')';
    _frame.operations.push_back(std::move(call));
}

void Context::beginFrame(int width, int height, float pixelRatio)
{
    // Anything from a frame that was not ended is discarded here, before the new beginFrame is
    // recorded as the first operation.
    _frame = Frame();
    _paths.clear();
    _fill = Color{1, 1, 1, 1};
    _stroke = Color{0, 0, 0, 1};
    _strokeWidth = 1;
    record("beginFrame", {static_cast<float>(width), static_cast<float>(height), pixelRatio});
}

Frame Context::endFrame()
{
    // Recorded before the frame is moved out, so that it is the last operation the caller
    // receives.
    record("endFrame", {});
    _paths.clear();
    Frame frame = std::move(_frame);
    _frame = Frame();
    return frame;
}

void Context::beginPath()
{
    record("beginPath", {});
    _paths.clear();
}

// Opens a sub-path when there is none, so lineTo works without a moveTo. The reference holds only
// until _paths grows or is cleared.
Context::SubPath& Context::current()
{
    if (_paths.empty())
        _paths.emplace_back();
    return _paths.back();
}

void Context::addPoint(const Vec2& p)
{
    current().points.push_back(p);
}

// About one segment per 3 units, kept between 8 and 128: length 30 gives 10, length 6 is raised
// from 2 to 8, and length 600 is cut from 200 to 128.
int Context::segmentsFor(float length)
{
    const int segments = static_cast<int>(std::ceil(length / 3.0f));
    return std::clamp(segments, 8, 128);
}

void Context::moveTo(float x, float y)
{
    record("moveTo", {x, y});
    _paths.emplace_back();
    addPoint(Vec2(x, y));
}

void Context::lineTo(float x, float y)
{
    record("lineTo", {x, y});
    addPoint(Vec2(x, y));
}

void Context::quadTo(float cx, float cy, float x, float y)
{
    record("quadTo", {cx, cy, x, y});
    // Without a current point the control point stands in as the start. p0 is a copy because
    // addPoint may reallocate the vector it came from.
    const Vec2 p0 = current().points.empty() ? Vec2(cx, cy) : current().points.back();
    const Vec2 c(cx, cy), p1(x, y);
    // The length of the control polygon is at least that of the curve, so it serves as a cheap
    // estimate that does not fall short.
    const int n = segmentsFor(p0.distance(c) + c.distance(p1));
    // Starts at 1 because the start point is already in the sub-path; i = n gives t = 1, which is
    // the end point.
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / n, u = 1 - t;
        addPoint(Vec2(u * u * p0.x + 2 * u * t * c.x + t * t * p1.x, u * u * p0.y + 2 * u * t * c.y + t * t * p1.y));
    }
}

void Context::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    record("bezierTo", {c1x, c1y, c2x, c2y, x, y});
    const Vec2 p0 = current().points.empty() ? Vec2(c1x, c1y) : current().points.back();
    const Vec2 c1(c1x, c1y), c2(c2x, c2y), p1(x, y);
    // Same scheme as quadTo, with three control legs and cubic weights; at t = 0.5 these are
    // 0.125, 0.375, 0.375 and 0.125.
    const int n = segmentsFor(p0.distance(c1) + c1.distance(c2) + c2.distance(p1));
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / n, u = 1 - t;
        const float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        addPoint(Vec2(b0 * p0.x + b1 * c1.x + b2 * c2.x + b3 * p1.x, b0 * p0.y + b1 * c1.y + b2 * c2.y + b3 * p1.y));
    }
}

void Context::arc(float cx, float cy, float r, float a0, float a1, int direction)
{
    record("arc", {cx, cy, r, a0, a1, static_cast<float>(direction)});
    // Clockwise means growing angles here, as y points down. The sweep is brought to the sign of
    // the direction: from 0 to -pi/2 becomes 3*pi/2 clockwise but stays -pi/2 counter-clockwise. A
    // difference of a full turn or more is cut to one turn.
    float sweep = a1 - a0;
    if (direction == kClockwise) {
        if (std::fabs(sweep) >= 2 * kPi)
            sweep = 2 * kPi;
        else
            while (sweep < 0)
                sweep += 2 * kPi;
    } else {
        if (std::fabs(sweep) >= 2 * kPi)
            sweep = -2 * kPi;
        else
            while (sweep > 0)
                sweep -= 2 * kPi;
    }
    const int n = segmentsFor(std::fabs(sweep) * r);
    // A closed sub-path is not extended; an open one is, and its last point is then joined to the
    // arc's start by a line.
    if (_paths.empty() || _paths.back().closed)
        _paths.emplace_back();
    for (int i = 0; i <= n; ++i) {
        const float a = a0 + sweep * i / n;
        addPoint(Vec2(cx + std::cos(a) * r, cy + std::sin(a) * r));
    }
}

void Context::rect(float x, float y, float w, float h)
{
    record("rect", {x, y, w, h});
    SubPath path;
    path.points = {Vec2(x, y), Vec2(x, y + h), Vec2(x + w, y + h), Vec2(x + w, y)};
    path.closed = true;
    _paths.push_back(std::move(path));
}

void Context::circle(float cx, float cy, float r)
{
    record("circle", {cx, cy, r});
    SubPath path;
    const int n = segmentsFor(2 * kPi * r);
    // Stops before n, since the closed flag supplies the edge back to the first point. Radius 10
    // has a circumference of about 62.8 and gets 21 segments.
    for (int i = 0; i < n; ++i) {
        const float a = 2 * kPi * i / n;
        path.points.push_back(Vec2(cx + std::cos(a) * r, cy + std::sin(a) * r));
    }
    path.closed = true;
    _paths.push_back(std::move(path));
}

void Context::closePath()
{
    record("closePath", {});
    // Only sets a flag and adds no point; stroke uses it to draw the closing edge and its joins.
    if (!_paths.empty())
        _paths.back().closed = true;
}

void Context::fillColor(const Color& color)
{
    record("fillColor", {color.r, color.g, color.b, color.a});
    _fill = color;
}

void Context::strokeColor(const Color& color)
{
    record("strokeColor", {color.r, color.g, color.b, color.a});
    _stroke = color;
}

void Context::strokeWidth(float width)
{
    record("strokeWidth", {width});
    _strokeWidth = width;
}

void Context::fill()
{
    record("fill", {});
    // Sub-paths are treated as closed whatever their flag, and each is filled on its own, so an
    // inner one does not cut a hole in an outer one.
    for (const SubPath& path : _paths)
        triangulatePolygon(withoutRepeats(path.points, true), _fill, _frame.triangles);
}

void Context::stroke()
{
    record("stroke", {});
    // An open path that returns to its start keeps both end points, so its last segment is still
    // drawn.
    for (const SubPath& path : _paths)
        strokePolyline(withoutRepeats(path.points, path.closed), path.closed, _strokeWidth, _stroke,
                       _frame.triangles);
}

void triangulatePolygon(const std::vector<Vec2>& polygon, const Color& color, std::vector<Triangle>& out)
{
    const size_t n = polygon.size();
    if (n < 3)
        return;
    // Work counter-clockwise in the maths sense.
    const bool counterClockwise = signedArea(polygon) >= 0;
    // Holds indices in counter-clockwise order, reversed for a clockwise polygon, so that a
    // positive cross product marks a convex corner in both cases.
    std::vector<size_t> remaining(n);
    for (size_t i = 0; i < n; ++i)
        remaining[i] = counterClockwise ? i : n - 1 - i;

    std::vector<Triangle> ears;
    size_t guard = 0;
    while (remaining.size() > 3 && guard < remaining.size()) {
        bool clipped = false;
        for (size_t i = 0; i < remaining.size(); ++i) {
            const size_t count = remaining.size();
            const Vec2& a = polygon[remaining[(i + count - 1) % count]];
            const Vec2& b = polygon[remaining[i]];
            const Vec2& c = polygon[remaining[(i + 1) % count]];
            if (cross(a, b, c) <= kEpsilon)
                continue; // reflex or flat corner
            const Triangle ear{a, b, c, color};
            bool empty = true;
            for (size_t j = 0; j < count && empty; ++j) {
                const Vec2& p = polygon[remaining[j]];
                // Comparing addresses skips just the ear's own three corners; another vertex with
                // equal coordinates still blocks the ear.
                if (&p == &a || &p == &b || &p == &c)
                    continue;
                empty = !ear.contains(p);
            }
            if (!empty)
                continue;
            // Removes the tip b and restarts the scan, as its neighbours now have new corners. A
            // pentagon loses two ears and the remaining three points form its third triangle.
            ears.push_back(ear);
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            break;
        }
        // A pass that clips nothing lifts guard to the remaining count, which ends the loop
        // instead of repeating the same scan forever.
        guard = clipped ? 0 : guard + remaining.size();
    }
    if (remaining.size() == 3) {
        ears.push_back({polygon[remaining[0]], polygon[remaining[1]], polygon[remaining[2]], color});
        // Ears reach the output only after complete success, so the fan below is not mixed with a
        // partial result.
        out.insert(out.end(), ears.begin(), ears.end());
        return;
    }
    // Not a simple polygon: a fan covers it as well as it can.
    for (size_t i = 1; i + 1 < n; ++i)
        out.push_back({polygon[0], polygon[i], polygon[i + 1], color});
}

void strokePolyline(const std::vector<Vec2>& points, bool closed, float width, const Color& color,
                    std::vector<Triangle>& out)
{
    const size_t n = points.size();
    if (n < 2 || width <= 0)
        return;
    const float half = width / 2;
    // A closed line has one more segment, from the last point back to the first, which the modulo
    // indices reach.
    const size_t segments = closed ? n : n - 1;
    auto normalOf = [&](size_t i) {
        Vec2 d = points[(i + 1) % n] - points[i];
        const float length = d.length();
        // Half the width at right angles to the segment: (0,0) to (10,0) with width 4 gives (0,2),
        // a band from y = -2 to 2. A segment too short to have a direction gives zero, which
        // avoids dividing by it.
        return length > kEpsilon ? Vec2(-d.y / length * half, d.x / length * half) : Vec2(0, 0);
    };
    for (size_t i = 0; i < segments; ++i) {
        const Vec2& p = points[i];
        const Vec2& q = points[(i + 1) % n];
        const Vec2 normal = normalOf(i);
        out.push_back({p + normal, p - normal, q + normal, color});
        out.push_back({q + normal, p - normal, q - normal, color});
    }
    // Bevel joins fill the wedge between neighbouring segments on both sides.
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
        const Vec2& p = points[i];
        // Adding n before the modulo keeps the unsigned index from wrapping below zero at i = 0.
        // An open line skips its two end points, so its ends are cut square.
        const Vec2 before = normalOf((i + n - 1) % n);
        const Vec2 after = normalOf(i);
        out.push_back({p, p + before, p + after, color});
        out.push_back({p, p - before, p - after, color});
    }
}

} // namespace nvg
} // namespace cocos2d
