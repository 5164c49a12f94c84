#pragma once

#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {

enum class LightType
{
    DIRECTIONAL = 0,
    POINT = 1,
    SPOT = 2,
    AMBIENT = 3,
};

// Which lights reach a node (a node's light mask against a light's flag).
enum class LightFlag
{
    LIGHT0 = 1,
    LIGHT1 = 1 << 1,
    LIGHT2 = 1 << 2,
    LIGHT3 = 1 << 3,
    LIGHT4 = 1 << 4,
    LIGHT5 = 1 << 5,
    LIGHT6 = 1 << 6,
    LIGHT7 = 1 << 7,
    LIGHT8 = 1 << 8,
    LIGHT9 = 1 << 9,
    LIGHT10 = 1 << 10,
    LIGHT11 = 1 << 11,
    LIGHT12 = 1 << 12,
    LIGHT13 = 1 << 13,
    LIGHT14 = 1 << 14,
    LIGHT15 = 1 << 15,
};

// A light of a scene: its colour is the node's colour; it holds its
// intensity, flag and whether it is on for the 3D drawing that uses it.
class BaseLight : public Node
{
public:
    virtual LightType getLightType() const = 0;

    float getIntensity() const { return _intensity; }
    void setIntensity(float intensity) { setFinite("BaseLight setIntensity", _intensity, intensity); }
    LightFlag getLightFlag() const { return _lightFlag; }
    void setLightFlag(LightFlag flag) { _lightFlag = flag; }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }

protected:
    BaseLight() = default;

    float _intensity = 1.0f;
    LightFlag _lightFlag = LightFlag::LIGHT0;
    bool _enabled = true;
};

// Light from a direction (in the light's parent space), as from the sun.
class DirectionLight : public BaseLight
{
public:
    static DirectionLight* create(const Vec3& direction, const Color3B& color);

    LightType getLightType() const override { return LightType::DIRECTIONAL; }
    void setDirection(const Vec3& dir)
    {
        if (acceptFinite("Light setDirection", {dir.x, dir.y, dir.z}))
            _direction = dir;
    }
    const Vec3& getDirection() const { return _direction; }
    // The direction turned by the light's world transform, normalised.
    Vec3 getDirectionInWorld() const;

    DirectionLight() = default;

protected:
    Vec3 _direction{0.0f, 0.0f, -1.0f};
};

// Light from the node's position out to a range.
class PointLight : public BaseLight
{
public:
    static PointLight* create(const Vec3& position, const Color3B& color, float range);

    LightType getLightType() const override { return LightType::POINT; }
    float getRange() const { return _range; }
    void setRange(float range) { setFinite("Light setRange", _range, range); }

    PointLight() = default;

protected:
    float _range = 0.0f;
};

// A cone of light from the node's position along a direction, full inside
// the inner angle and fading to nothing at the outer one (angles in radians).
class SpotLight : public BaseLight
{
public:
    static SpotLight* create(const Vec3& direction, const Vec3& position, const Color3B& color, float innerAngle,
                             float outerAngle, float range);

    LightType getLightType() const override { return LightType::SPOT; }
    void setDirection(const Vec3& dir)
    {
        if (acceptFinite("Light setDirection", {dir.x, dir.y, dir.z}))
            _direction = dir;
    }
    const Vec3& getDirection() const { return _direction; }
    Vec3 getDirectionInWorld() const;
    void setRange(float range) { setFinite("Light setRange", _range, range); }
    float getRange() const { return _range; }
    void setInnerAngle(float angle);
    float getInnerAngle() const { return _innerAngle; }
    float getCosInnerAngle() const { return _cosInnerAngle; }
    void setOuterAngle(float outerAngle);
    float getOuterAngle() const { return _outerAngle; }
    float getCosOuterAngle() const { return _cosOuterAngle; }

    SpotLight() = default;

protected:
    Vec3 _direction{0.0f, 0.0f, -1.0f};
    float _range = 0.0f;
    float _innerAngle = 0.0f;
    float _cosInnerAngle = 1.0f;
    float _outerAngle = 0.0f;
    float _cosOuterAngle = 1.0f;
};

// Light reaching everything equally.
class AmbientLight : public BaseLight
{
public:
    static AmbientLight* create(const Color3B& color);

    LightType getLightType() const override { return LightType::AMBIENT; }

    AmbientLight() = default;
};

} // namespace cocos2d
