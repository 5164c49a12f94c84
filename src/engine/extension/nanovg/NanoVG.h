#pragma once
// A small vector-drawing kit in the manner of nanovg, enough for the
// vector-drawing node: frames, paths (move, line, quadratic and cubic
// curves, arcs, rectangles, circles, close), fill and stroke colours, stroke
// width, fill and stroke. Paths are flattened and tessellated into coloured
// triangles in the kit's coordinates (pixels, y pointing down); each frame
// hands back its triangles and the record of the calls that made them.
//
// The kit's state (colours, stroke width) starts afresh with every frame:
// fill white, stroke black, width 1.

#include <string>
#include <vector>

#include "engine/math/Vec2.h"

namespace cocos2d {
namespace nvg {

// Context creation flags.
constexpr int kAntialias = 1;
constexpr int kStencilStrokes = 2;

// Arc directions (in the kit's coordinates, whose y axis points down).
constexpr int kCounterClockwise = 1;
constexpr int kClockwise = 2;

struct Color
{
    float r = 0, g = 0, b = 0, a = 0;
};

struct Triangle
{
    Vec2 a, b, c;
    Color color;
    bool contains(const Vec2& p) const;
};

// One kit call as recorded: its name and arguments, e.g. "moveTo(10, 20)".
using Operation = std::string;

struct Frame
{
    std::vector<Operation> operations;
    std::vector<Triangle> triangles;
};

class Context
{
public:
    explicit Context(int flags) : _flags(flags) {}

    int flags() const { return _flags; }

    void beginFrame(int width, int height, float pixelRatio);
    // Ends the frame: answers its calls and triangles and forgets them.
    Frame endFrame();

    void beginPath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void quadTo(float cx, float cy, float x, float y);
    void bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    // Angles in radians; continues the current sub-path with a line to the
    // arc's start when there is one.
    void arc(float cx, float cy, float r, float a0, float a1, int direction);
    void rect(float x, float y, float w, float h);
    void circle(float cx, float cy, float r);
    void closePath();

    void fillColor(const Color& color);
    void strokeColor(const Color& color);
    void strokeWidth(float width);
    void fill();
    void stroke();

private:
    struct SubPath
    {
        std::vector<Vec2> points;
        bool closed = false;
    };

    void record(const char* name, std::initializer_list<float> arguments);
    SubPath& current();
    void addPoint(const Vec2& p);
    // Segments for a curve or arc of about this length.
    static int segmentsFor(float length);

    int _flags;
    std::vector<SubPath> _paths;
    Color _fill;
    Color _stroke;
    float _strokeWidth = 1;
    Frame _frame;
};

// Fills a simple polygon (convex or not, either winding) by ear clipping;
// a polygon that is not simple falls back to a fan from its first point.
void triangulatePolygon(const std::vector<Vec2>& polygon, const Color& color, std::vector<Triangle>& out);
// A band of the width along the polyline, with bevel joins at its corners.
void strokePolyline(const std::vector<Vec2>& points, bool closed, float width, const Color& color,
                    std::vector<Triangle>& out);

} // namespace nvg
} // namespace cocos2d
