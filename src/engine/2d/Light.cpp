/*
 * Creates the light nodes and works out their directions in world space. Each factory checks its
 * numbers where it takes any, passes a new light through a shared helper that initialises, colours
 * and autoreleases it, then applies the remaining values through setters. World directions are
 * computed afresh on each request, so they follow the node's ancestors.
 */
#include "engine/2d/Light.h"

#include <cmath>

namespace cocos2d {
namespace {

// Takes over a freshly allocated light and returns it autoreleased, or deletes it and returns null
// if init fails. T keeps the concrete type, so callers can go on to use its own setters.
template <class T>
T* made(T* light, const Color3B& color)
{
    if (!light->init()) {
        delete light;
        return nullptr;
    }
    light->setColor(color);
    light->autorelease();
    return light;
}

// Transforms a direction, not a point, so the node's translation has no effect. Normalising
// afterwards removes any scale inherited from the ancestors.
Vec3 turnedToWorld(const Node* node, const Vec3& direction)
{
    const Mat4 world = node->getNodeToWorldTransform();
    Vec3 turned = direction;
    world.transformVector(&turned);
    turned.normalize();
    return turned;
}

} // namespace

DirectionLight* DirectionLight::create(const Vec3& direction, const Color3B& color)
{
    // Checked before the allocation, so a rejected call leaves nothing to free.
    if (!acceptFinite("DirectionLight create", {direction.x, direction.y, direction.z}))
        return nullptr;
    auto* light = made(new DirectionLight(), color);
    if (light)
        light->setDirection(direction);
    return light;
}

Vec3 DirectionLight::getDirectionInWorld() const
{
    return turnedToWorld(this, _direction);
}

PointLight* PointLight::create(const Vec3& position, const Color3B& color, float range)
{
    if (!acceptFinite("PointLight create", {position.x, position.y, position.z, range}))
        return nullptr;
    auto* light = made(new PointLight(), color);
    if (light) {
        light->setPosition3D(position);
        light->setRange(range);
    }
    return light;
}

SpotLight* SpotLight::create(const Vec3& direction, const Vec3& position, const Color3B& color, float innerAngle,
                             float outerAngle, float range)
{
    if (!acceptFinite("SpotLight create", {direction.x, direction.y, direction.z, position.x, position.y, position.z,
                                           innerAngle, outerAngle, range}))
        return nullptr;
    auto* light = made(new SpotLight(), color);
    if (light) {
        light->setDirection(direction);
        light->setPosition3D(position);
        // The setters are used for the angles because they also fill the cached cosines.
        light->setInnerAngle(innerAngle);
        light->setOuterAngle(outerAngle);
        light->setRange(range);
    }
    return light;
}

Vec3 SpotLight::getDirectionInWorld() const
{
    return turnedToWorld(this, _direction);
}

// Takes radians, as std::cos does, and updates the angle and its cosine together so they cannot
// disagree: 0.5 stores a cosine of about 0.878. A rejected angle leaves both unchanged.
void SpotLight::setInnerAngle(float angle)
{
    if (!acceptFinite("SpotLight setInnerAngle", {angle}))
        return;
    _innerAngle = angle;
    _cosInnerAngle = std::cos(angle);
}

void SpotLight::setOuterAngle(float outerAngle)
{
    if (!acceptFinite("SpotLight setOuterAngle", {outerAngle}))
        return;
    _outerAngle = outerAngle;
    _cosOuterAngle = std::cos(outerAngle);
}

AmbientLight* AmbientLight::create(const Color3B& color)
{
    return made(new AmbientLight(), color);
}

} // namespace cocos2d
