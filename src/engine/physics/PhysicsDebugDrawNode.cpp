/*
 * Turns chipmunk's debug walk over a space into drawing on a DrawNode. draw makes the node on
 * first use, clears it, fills a table of callbacks and colors, and starts the walk; chipmunk then
 * calls the drawing functions with the node as their data pointer. The node is retained here, and
 * detach and abandon both give that reference back, after which the next draw makes a new node.
 */
#include "engine/physics/PhysicsDebugDrawNode.h"

#include <chipmunk/chipmunk.h>

#include <vector>

#include "engine/2d/DrawNode.h"
#include "engine/2d/Scene.h"
#include "engine/physics/PhysicsHelper.h"

namespace cocos2d {

namespace {

using physics::toVec2;

Color4F toColor(cpSpaceDebugColor c)
{
    return Color4F(c.r, c.g, c.b, c.a);
}

DrawNode* target(cpDataPointer data)
{
    return static_cast<DrawNode*>(data);
}

// The fill is drawn first so that the outline stays visible over it. Both use 24 segments, so
// their edges match.
void drawCircle(cpVect pos, cpFloat angle, cpFloat radius, cpSpaceDebugColor outline, cpSpaceDebugColor fill,
                cpDataPointer data)
{
    const Vec2 center = toVec2(pos);
    const auto r = static_cast<float>(radius);
    target(data)->drawSolidCircle(center, r, static_cast<float>(angle), 24, toColor(fill));
    target(data)->drawCircle(center, r, static_cast<float>(angle), 24, true, toColor(outline));
}

void drawSegment(cpVect a, cpVect b, cpSpaceDebugColor color, cpDataPointer data)
{
    target(data)->drawLine(toVec2(a), toVec2(b), toColor(color));
}

// A radius of 0.4 is drawn as 1, while 3 stays 3. The fill color is not used.
void drawFatSegment(cpVect a, cpVect b, cpFloat radius, cpSpaceDebugColor outline, cpSpaceDebugColor,
                    cpDataPointer data)
{
    // A segment without thickness still shows as a line.
    const float r = radius > 1 ? static_cast<float>(radius) : 1.0f;
    target(data)->drawSegment(toVec2(a), toVec2(b), r, toColor(outline));
}

void drawPolygon(int count, const cpVect* verts, cpFloat, cpSpaceDebugColor outline, cpSpaceDebugColor fill,
                 cpDataPointer data)
{
    if (count < 2)
        return;
    std::vector<Vec2> points(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        points[static_cast<size_t>(i)] = toVec2(verts[i]);
    target(data)->drawPolygon(points.data(), count, toColor(fill), 1.0f, toColor(outline));
}

// Chipmunk gives the dot's full size and the node is handed half of it: 5 becomes 2.5.
void drawDot(cpFloat size, cpVect pos, cpSpaceDebugColor color, cpDataPointer data)
{
    target(data)->drawDot(toVec2(pos), static_cast<float>(size) * 0.5f, toColor(color));
}

// The sensor test comes first, so a sensor on a sleeping body still gets the faint white.
cpSpaceDebugColor colorForShape(cpShape* shape, cpDataPointer)
{
    const cpBody* body = cpShapeGetBody(shape);
    if (cpShapeGetSensor(shape))
        return cpSpaceDebugColor{1.0f, 1.0f, 1.0f, 0.1f};
    if (body && cpBodyIsSleeping(const_cast<cpBody*>(body)))
        return cpSpaceDebugColor{0.2f, 0.2f, 0.2f, 0.5f};
    return cpSpaceDebugColor{1.0f, 0.0f, 0.0f, 0.25f};
}

} // namespace

PhysicsDebugDrawNode::~PhysicsDebugDrawNode()
{
    detach();
}

// A second call does nothing, which lets the destructor call it after either way of letting go.
// Our reference keeps the node alive until it has left its parent.
void PhysicsDebugDrawNode::detach()
{
    if (!_drawNode)
        return;
    _drawNode->removeFromParent();
    _drawNode->release();
    _drawNode = nullptr;
}

void PhysicsDebugDrawNode::abandon()
{
    if (_drawNode)
        _drawNode->release();
    _drawNode = nullptr;
}

void PhysicsDebugDrawNode::draw(PhysicsWorld& world, int mask)
{
    if (!_drawNode) {
        _drawNode = DrawNode::create();
        _drawNode->retain();
        world.getScene().addChild(_drawNode, kLocalZOrder);
    }
    // The node keeps what was drawn, so without this each step would pile up on the last.
    _drawNode->clear();
    cpSpaceDebugDrawOptions options{};
    options.drawCircle = drawCircle;
    options.drawSegment = drawSegment;
    options.drawFatSegment = drawFatSegment;
    options.drawPolygon = drawPolygon;
    options.drawDot = drawDot;
    // The engine's mask bits are chipmunk's: shapes 1, joints 2, contacts 4.
    options.flags = static_cast<cpSpaceDebugDrawFlags>(mask & PhysicsWorld::DEBUGDRAW_ALL);
    options.shapeOutlineColor = cpSpaceDebugColor{0.0f, 0.0f, 1.0f, 1.0f};
    options.colorForShape = colorForShape;
    options.constraintColor = cpSpaceDebugColor{0.0f, 1.0f, 0.0f, 1.0f};
    options.collisionPointColor = cpSpaceDebugColor{1.0f, 0.0f, 0.0f, 1.0f};
    // target casts this pointer straight back, so it must be a DrawNode.
    options.data = _drawNode;
    cpSpaceDebugDraw(world.getCPSpace(), &options);
}

} // namespace cocos2d
