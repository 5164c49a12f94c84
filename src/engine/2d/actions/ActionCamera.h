#pragma once

#include "engine/2d/actions/ActionInterval.h"

namespace cocos2d {

// Turns its target as seen by a camera at `eye` looking at `center`: the
// view's rotation becomes the target's additional transform, about its
// anchor point.
class ActionCamera : public ActionInterval
{
public:
    ActionCamera();

    void setEye(const Vec3& eye);
    void setEye(float x, float y, float z);
    const Vec3& getEye() const { return _eye; }
    void setCenter(const Vec3& center);
    const Vec3& getCenter() const { return _center; }
    void setUp(const Vec3& up);
    const Vec3& getUp() const { return _up; }

    void startWithTarget(Node* target) override;
    ActionCamera* clone() const override;
    // Runs a copy backwards in time.
    ActionInterval* reverse() const override;

protected:
    void updateTransform();

    Vec3 _center;
    Vec3 _eye;
    Vec3 _up;
};

// Moves the camera on a sphere round the centre: the radius and the zenith
// (angle Z) and azimuth (angle X) in degrees, each from a start by a delta.
class OrbitCamera : public ActionCamera
{
public:
    static OrbitCamera* create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                               float angleX, float deltaAngleX);

    bool initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                          float deltaAngleX);
    // The camera's present spherical coordinates (radians).
    void sphericalRadius(float* r, float* zenith, float* azimuth);

    OrbitCamera* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;
    OrbitCamera() = default;

protected:
    float _radius = 0, _deltaRadius = 0;
    float _angleZ = 0, _deltaAngleZ = 0;
    float _angleX = 0, _deltaAngleX = 0;
};

} // namespace cocos2d
