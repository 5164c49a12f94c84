/*
 * Tilts a node as if a camera were looking at it, and lets that camera travel on a sphere. The
 * setters store a finite vector and rebuild the target's additional transform from eye, centre and
 * up. The orbit turns its progress into a radius and two angles, computes the eye from them and
 * passes it to setEye, so both classes share one path to the target.
 */
#include "engine/2d/actions/ActionCamera.h"

#include <cmath>

#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {

// These defaults leave the target unturned: forward is (0, 0, -1), side (1, 0, 0) and up (0, 1,
// 0), which makes the view the identity.
ActionCamera::ActionCamera() : _center(0, 0, 0), _eye(0, 0, 1), _up(0, 1, 0) {}

void ActionCamera::setEye(const Vec3& eye)
{
    // A refused vector leaves both the former eye and the target's transform as they were.
    if (!acceptFinite("ActionCamera setEye", {eye.x, eye.y, eye.z}))
        return;
    _eye = eye;
    updateTransform();
}

void ActionCamera::setEye(float x, float y, float z)
{
    setEye(Vec3(x, y, z));
}

void ActionCamera::setCenter(const Vec3& center)
{
    if (!acceptFinite("ActionCamera setCenter", {center.x, center.y, center.z}))
        return;
    _center = center;
    updateTransform();
}

void ActionCamera::setUp(const Vec3& up)
{
    if (!acceptFinite("ActionCamera setUp", {up.x, up.y, up.z}))
        return;
    _up = up;
    updateTransform();
}

void ActionCamera::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
}

ActionCamera* ActionCamera::clone() const
{
    auto* camera = new ActionCamera();
    camera->initWithDuration(_duration);
    // The fields are copied directly because the new action has no target to transform yet.
    camera->_center = _center;
    camera->_eye = _eye;
    camera->_up = _up;
    camera->autorelease();
    return camera;
}

ActionInterval* ActionCamera::reverse() const
{
    return ReverseTime::create(clone());
}

void ActionCamera::updateTransform()
{
    // Vectors set before the start are still kept and count at the next update with a target.
    if (!_target)
        return;
    // The view rotation: rows side, up and back of the camera's frame.
    Vec3 forward = (_center - _eye).getNormalized();
    Vec3 side = forward.cross(_up).getNormalized();
    // Up is computed again from side and forward, so the three axes are perpendicular even if the
    // given up vector leans towards the view direction.
    Vec3 up = side.cross(forward);
    if (forward.isZero() || side.isZero())
        return; // the eye sits on the centre or looks along `up`
    Mat4 view = Mat4::IDENTITY;
    // The matrix is stored by columns, so elements 0, 4 and 8 form the first row. No translation
    // is filled in: the eye's direction matters here, not its distance.
    view.m[0] = side.x, view.m[4] = side.y, view.m[8] = side.z;
    view.m[1] = up.x, view.m[5] = up.y, view.m[9] = up.z;
    view.m[2] = -forward.x, view.m[6] = -forward.y, view.m[10] = -forward.z;

    const Vec2& anchor = _target->getAnchorPointInPoints();
    Mat4 transform;
    // Points are moved by minus the anchor, turned and moved back, which keeps the anchor point in
    // place. Changing this order would swing the node about another point.
    Mat4::createTranslation(anchor.x, anchor.y, 0.0f, &transform);
    transform.multiply(view);
    transform.translate(-anchor.x, -anchor.y, 0.0f);
    _target->setAdditionalTransform(&transform);
}

// --- OrbitCamera -----------------------------------------------------------------

OrbitCamera* OrbitCamera::create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                 float angleX, float deltaAngleX)
{
    return newWithDuration<OrbitCamera>(t, radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX);
}

bool OrbitCamera::initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                   float angleX, float deltaAngleX)
{
    if (!ActionInterval::initWithDuration(t))
        return false;
    // A NaN start is stored as it is and replaced in startWithTarget.
    _radius = radius;
    _deltaRadius = deltaRadius;
    _angleZ = angleZ;
    _deltaAngleZ = deltaAngleZ;
    _angleX = angleX;
    _deltaAngleX = deltaAngleX;
    return true;
}

OrbitCamera* OrbitCamera::clone() const
{
    // Once the action has started, its NaN starts have been replaced, so a later copy begins from
    // those numbers and not from its own camera.
    return create(_duration, _radius, _deltaRadius, _angleZ, _deltaAngleZ, _angleX, _deltaAngleX);
}

void OrbitCamera::sphericalRadius(float* r, float* zenith, float* azimuth)
{
    Vec3 offset = _eye - _center;
    float radius = offset.length();
    // An offset of (3, 0, 4) gives radius 5, zenith acos(0.8), about 0.64, and azimuth 0. The
    // clamp below keeps a rounding error from taking acos out of its range, and a zero radius or
    // planar length gives angle 0.
    float planar = std::sqrt(offset.x * offset.x + offset.y * offset.y);
    *r = radius;
    *zenith = radius > 0.0f ? std::acos(clampf(offset.z / radius, -1.0f, 1.0f)) : 0.0f;
    *azimuth = planar > 0.0f ? std::atan2(offset.y, offset.x) : 0.0f;
}

void OrbitCamera::startWithTarget(Node* target)
{
    ActionCamera::startWithTarget(target);
    // A NaN start takes the camera's present value.
    float r, zenith, azimuth;
    sphericalRadius(&r, &zenith, &azimuth);
    if (std::isnan(_radius))
        _radius = r;
    // The helper answers in radians while the fields hold degrees, which update converts back.
    if (std::isnan(_angleZ))
        _angleZ = radiansToDegrees(zenith);
    if (std::isnan(_angleX))
        _angleX = radiansToDegrees(azimuth);
}

void OrbitCamera::update(float t)
{
    // With radius 1, zenith 90 and azimuth 0 degrees the eye lies at the centre plus (1, 0, 0);
    // with zenith 0 it lies straight along z.
    const float r = _radius + _deltaRadius * t;
    const float zenith = degreesToRadians(_angleZ + _deltaAngleZ * t);
    const float azimuth = degreesToRadians(_angleX + _deltaAngleX * t);
    setEye(_center + Vec3(std::sin(zenith) * std::cos(azimuth), std::sin(zenith) * std::sin(azimuth),
                          std::cos(zenith)) * r);
}

} // namespace cocos2d
