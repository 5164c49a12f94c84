#pragma once

// Immediate-mode drawing of points, lines, polygons, circles and curves in
// the current GL state: each call draws at once (meant for a custom render
// command's function) with the model-view matrix on top of the director's
// stack, in the current draw colour and point size. Without a GL context
// each call only records itself.

#include <string>
#include <vector>

#include "engine/base/Types.h"
#include "engine/math/Vec2.h"
#include "engine/renderer/GLStateCache.h"

namespace cocos2d {

class PointArray;

namespace DrawPrimitives {

// Vertex counts beyond this (a curve's segments, a polygon's points) are
// refused: nothing is drawn.
constexpr unsigned int kMaxVertices = 65536;

// What the last call asked GL to draw, for checks without pixels.
struct DrawCall
{
    std::string function;        // "drawPoint", "drawSolidCircle" ...
    PrimitiveType mode = PrimitiveType::Points;
    std::vector<Vec2> vertices;  // in the model space of the call
    Color4F color;
    float pointSize = 1;
};

// The last call; its function is empty before the first.
const DrawCall& lastCall();

void drawPoint(const Vec2& point);
void drawPoints(const Vec2* points, unsigned int numberOfPoints);
void drawLine(const Vec2& origin, const Vec2& destination);
void drawRect(const Vec2& origin, const Vec2& destination);
void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
void drawPoly(const Vec2* vertices, unsigned int numberOfPoints, bool closePolygon);
void drawSolidPoly(const Vec2* vertices, unsigned int numberOfPoints, const Color4F& color);
void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX = 1.0f, float scaleY = 1.0f);
void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX = 1.0f,
                     float scaleY = 1.0f);
void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments);
void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments);
void drawCatmullRom(PointArray* points, unsigned int segments);
void drawCardinalSpline(PointArray* config, float tension, unsigned int segments);

void setDrawColor4B(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
void setDrawColor4F(float r, float g, float b, float a);
void setPointSize(float pointSize);
Color4F getDrawColor();
float getPointSize();

// Back to white and a point size of 1, and the program state let go (with the director).
void reset();

} // namespace DrawPrimitives
} // namespace cocos2d
