#pragma once

#include "engine/base/Ref.h"

namespace cocos2d {

struct PhysicsMaterial
{
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;

    PhysicsMaterial() = default;
    PhysicsMaterial(float aDensity, float aRestitution, float aFriction)
        : density(aDensity), restitution(aRestitution), friction(aFriction)
    {
    }
};

// Base of the collision shapes attached to a physics body.
class PhysicsShape : public Ref
{
public:
    const PhysicsMaterial& getMaterial() const { return _material; }
    void setMaterial(const PhysicsMaterial& material) { _material = material; }

protected:
    PhysicsShape() = default;

    PhysicsMaterial _material;
};

} // namespace cocos2d
