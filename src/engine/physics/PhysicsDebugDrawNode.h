#pragma once

#include "engine/physics/PhysicsWorld.h"

namespace cocos2d {

class DrawNode;

// The world's own debug drawing: after every step chipmunk's debug walk
// redraws the shapes, joints and contact points into a draw node that sits
// above everything else in the world's scene.
class PhysicsDebugDrawNode : public PhysicsDebugDraw
{
public:
    // The z-order of the drawing in its scene: above the game's nodes.
    static constexpr int kLocalZOrder = 0x7ffffff0;

    PhysicsDebugDrawNode() = default;
    ~PhysicsDebugDrawNode() override;

    void draw(PhysicsWorld& world, int mask) override;
    // Takes the drawing out of its scene (the world stops drawing).
    void detach();
    // Lets go of the drawing without touching its scene (the scene is dying).
    void abandon();
    DrawNode* getDrawNode() const { return _drawNode; }

private:
    DrawNode* _drawNode = nullptr; // retained
};

} // namespace cocos2d
