/*
 * Turns a node's placement into view and projection matrices and uses them to map points between
 * world and window, measure depth and cull boxes. The projection is computed once at
 * initialisation, while the view is taken from the node's world transform at each request, so
 * moving the camera or a parent needs no notification. Entering and leaving the stage registers
 * the camera with its scene and removes it again, except for a scene's default camera.
 */
#include "engine/2d/Camera.h"

#include <cmath>

#include "engine/2d/Scene.h"
#include "engine/math/AABB.h"
#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/math/Quaternion.h"

namespace cocos2d {

Camera* Camera::s_visitingCamera = nullptr;

namespace {

// Builds an OpenGL-style matrix, stored by columns, that maps the near plane to -1 and the far
// plane to 1 after division by w. The planes must differ and the aspect ratio must not be zero.
Mat4 perspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    // Multiplying by pi/360 halves the angle and turns degrees into radians: 60 degrees gives 1 /
    // tan(30 degrees), about 1.732.
    const float f = 1.0f / std::tan(fieldOfView * 3.14159265358979f / 360.0f);
    Mat4 m = Mat4::ZERO;
    m.m[0] = f / aspectRatio;
    m.m[5] = f;
    m.m[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
    // Makes clip w equal to -z, the distance in front of the eye, so that dividing by w shrinks
    // what is far away.
    m.m[11] = -1.0f;
    m.m[14] = 2.0f * farPlane * nearPlane / (nearPlane - farPlane);
    return m;
}

// The rotation whose columns are the given axes.
Quaternion quaternionFromAxes(const Vec3& x, const Vec3& y, const Vec3& z)
{
    const float trace = x.x + y.y + z.z;
    float qx, qy, qz, qw;
    // Each branch takes the root for a component that is well away from zero, since the others are
    // divided by it. The identity has trace 3, so s is 0.25, qw is 1 and the rest are 0.
    if (trace > 0.0f) {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        qw = 0.25f / s;
        qx = (y.z - z.y) * s;
        qy = (z.x - x.z) * s;
        qz = (x.y - y.x) * s;
    } else if (x.x > y.y && x.x > z.z) {
        const float s = 2.0f * std::sqrt(1.0f + x.x - y.y - z.z);
        qw = (y.z - z.y) / s;
        qx = 0.25f * s;
        qy = (y.x + x.y) / s;
        qz = (z.x + x.z) / s;
    } else if (y.y > z.z) {
        // A half turn about y has x.x = -1, y.y = 1 and z.z = -1: s is 4, qy is 1 and the other
        // components are 0.
        const float s = 2.0f * std::sqrt(1.0f + y.y - x.x - z.z);
        qw = (z.x - x.z) / s;
        qx = (y.x + x.y) / s;
        qy = 0.25f * s;
        qz = (z.y + y.z) / s;
    } else {
        const float s = 2.0f * std::sqrt(1.0f + z.z - x.x - y.y);
        qw = (x.y - y.x) / s;
        qx = (z.x + x.z) / s;
        qy = (z.y + y.z) / s;
        qz = 0.25f * s;
    }
    return Quaternion(qx, qy, qz, qw);
}

} // namespace

Camera* Camera::create()
{
    auto* camera = new Camera();
    return autoreleaseIfInitialised(camera, camera->initDefault());
}

Camera* Camera::createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    auto* camera = new Camera();
    return autoreleaseIfInitialised(camera, camera->initPerspective(fieldOfView, aspectRatio, nearPlane, farPlane));
}

Camera* Camera::createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane)
{
    auto* camera = new Camera();
    return autoreleaseIfInitialised(camera, camera->initOrthographic(zoomX, zoomY, nearPlane, farPlane));
}

Camera* Camera::getDefaultCamera()
{
    Scene* scene = Director::getInstance()->getRunningScene();
    return scene ? scene->getDefaultCamera() : nullptr;
}

Camera::~Camera()
{
    // Keeps getVisitingCamera from returning a destroyed camera.
    if (s_visitingCamera == this)
        s_visitingCamera = nullptr;
}

bool Camera::initDefault()
{
    Director* director = Director::getInstance();
    const Size size = director->getWinSize();
    if (director->getProjection() == Director::Projection::_3D) {
        const float zEye = director->getZEye();
        // The far plane lies half a window height behind the z = 0 plane; a window without height
        // gets aspect ratio 1 instead of a division by zero.
        initPerspective(60.0f, size.height > 0 ? size.width / size.height : 1.0f, 10.0f, zEye + size.height / 2.0f);
        setPosition3D(Vec3(size.width / 2.0f, size.height / 2.0f, zEye));
        // Needs the position set above, because lookAt measures its direction from there.
        lookAt(Vec3(size.width / 2.0f, size.height / 2.0f, 0.0f), Vec3::UNIT_Y);
    } else {
        initOrthographic(size.width, size.height, -1024.0f, 1024.0f);
        // Clears the placement that an earlier set-up for the 3D projection may have left.
        setPosition3D(Vec3(0.0f, 0.0f, 0.0f));
        setRotation3D(Vec3(0.0f, 0.0f, 0.0f));
    }
    return true;
}

bool Camera::initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    // Checked before anything is stored, so refused values leave the camera as it was.
    if (!acceptFinite("Camera createPerspective", {fieldOfView, aspectRatio, nearPlane, farPlane}))
        return false;
    if (!Node::init())
        return false;
    _type = Type::PERSPECTIVE;
    _fieldOfView = fieldOfView;
    _aspectRatio = aspectRatio;
    _nearPlane = nearPlane;
    _farPlane = farPlane;
    _projection = perspective(fieldOfView, aspectRatio, nearPlane, farPlane);
    return true;
}

bool Camera::initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane)
{
    if (!acceptFinite("Camera createOrthographic", {zoomX, zoomY, nearPlane, farPlane}))
        return false;
    if (!Node::init())
        return false;
    _type = Type::ORTHOGRAPHIC;
    _zoom[0] = zoomX;
    _zoom[1] = zoomY;
    _nearPlane = nearPlane;
    _farPlane = farPlane;
    // The box starts at the camera's own position, which therefore appears in the window's bottom
    // left corner, not its centre.
    Mat4::createOrthographicOffCenter(0, zoomX, 0, zoomY, nearPlane, farPlane, &_projection);
    return true;
}

void Camera::lookAt(const Vec3& target, const Vec3& up)
{
    // The camera looks down its -z axis.
    const Vec3 eye = getPosition3D();
    Vec3 zAxis(eye.x - target.x, eye.y - target.y, eye.z - target.z);
    // With the eye on the target there is no direction to look in; the rotation stays as it was.
    // The same holds below when up is parallel to the line of sight.
    if (zAxis.dot(zAxis) == 0.0f)
        return;
    zAxis.normalize();
    Vec3 xAxis = up.cross(zAxis);
    if (xAxis.dot(xAxis) == 0.0f)
        return;
    xAxis.normalize();
    // Already of unit length, being the cross product of two perpendicular unit vectors. From (0,
    // 0, 10) towards the origin with up along y, the axes come out as x, y and z: no rotation.
    const Vec3 yAxis = zAxis.cross(xAxis);
    setRotationQuat(quaternionFromAxes(xAxis, yAxis, zAxis));
}

const Mat4& Camera::getViewMatrix() const
{
    // The returned reference is to a member that the next call overwrites; copy it to keep an
    // older view.
    _view = getNodeToWorldTransform().getInversed();
    return _view;
}

const Mat4& Camera::getViewProjectionMatrix() const
{
    _viewProjection = _projection * getViewMatrix();
    return _viewProjection;
}

Vec2 Camera::project(const Vec3& src) const
{
    const Size viewport = Director::getInstance()->getWinSize();
    Vec4 clip(src.x, src.y, src.z, 1.0f);
    getViewProjectionMatrix().transformVector(&clip);
    // In a perspective view, w is zero for points level with the eye, where no projection exists.
    if (clip.w == 0.0f)
        return Vec2::ZERO;
    const float ndcX = clip.x / clip.w, ndcY = clip.y / clip.w;
    // Clip space has y up, the window y down, hence the flip. In an 800 x 600 window the centre
    // (0, 0) becomes (400, 300) and the corner (-1, 1) becomes (0, 0).
    return Vec2((ndcX + 1.0f) * 0.5f * viewport.width, (1.0f - (ndcY + 1.0f) * 0.5f) * viewport.height);
}

Vec3 Camera::unproject(const Vec3& src) const
{
    Vec3 dst;
    unproject(Director::getInstance()->getWinSize(), &src, &dst);
    return dst;
}

void Camera::unproject(const Size& viewport, const Vec3* src, Vec3* dst) const
{
    // Returns without writing to dst; an empty viewport would mean dividing by zero.
    if (!src || !dst || viewport.width <= 0 || viewport.height <= 0)
        return;
    // Reverses the mapping in project(): (400, 300, 0) in an 800 x 600 viewport becomes (0, 0,
    // -1), the centre of the near plane.
    Vec4 screen(src->x / viewport.width * 2.0f - 1.0f, (viewport.height - src->y) / viewport.height * 2.0f - 1.0f,
                src->z * 2.0f - 1.0f, 1.0f);
    getViewProjectionMatrix().getInversed().transformVector(&screen);
    if (screen.w != 0.0f) {
        screen.x /= screen.w;
        screen.y /= screen.w;
        screen.z /= screen.w;
    }
    dst->set(screen.x, screen.y, screen.z);
}

float Camera::getDepthInView(const Mat4& transform) const
{
    const Mat4& view = getViewMatrix();
    Vec3 origin(transform.m[12], transform.m[13], transform.m[14]);
    view.transformPoint(&origin);
    // The view looks along -z, so the sign is turned: an unrotated camera at z = 100 sees the
    // world origin at depth 100. Origins behind the camera give negative values.
    return -origin.z;
}

bool Camera::isVisibleInFrustum(const AABB* aabb) const
{
    if (!aabb || aabb->isEmpty())
        return false;
    // Visible unless all corners lie beyond one clip plane.
    Vec3 corners[8];
    aabb->getCorners(corners);
    const Mat4& vp = getViewProjectionMatrix();
    // One counter per clip plane. Corners are compared with w undivided, which also works for
    // those behind the eye. Seven corners beyond the left plane still count as visible, and so may
    // a box that misses the view near a corner of it; the test errs towards drawing.
    int outside[6] = {};
    for (const Vec3& c : corners) {
        Vec4 clip(c.x, c.y, c.z, 1.0f);
        vp.transformVector(&clip);
        outside[0] += clip.x < -clip.w;
        outside[1] += clip.x > clip.w;
        outside[2] += clip.y < -clip.w;
        outside[3] += clip.y > clip.w;
        outside[4] += clip.z < -clip.w;
        outside[5] += clip.z > clip.w;
    }
    for (int count : outside)
        if (count == 8)
            return false;
    return true;
}

void Camera::setDepth(int depth)
{
    if (_depth == depth)
        return;
    _depth = depth;
    // The scene draws in depth order, so it must sort its cameras again.
    if (_scene)
        _scene->setCameraOrderDirty();
}

void Camera::setScene(Scene* scene)
{
    if (_scene == scene)
        return;
    // Leaves the old scene before joining the new one, so the camera is never listed in both. The
    // early return above keeps it from being added twice.
    if (_scene)
        _scene->removeCamera(this);
    _scene = scene;
    if (_scene)
        _scene->addCamera(this);
}

void Camera::onEnter()
{
    Node::onEnter();
    if (!_isDefault)
        setScene(getScene());
}

void Camera::onExit()
{
    // Since _scene is not retained, the link is dropped on exit, before it could outlast the
    // scene.
    if (!_isDefault)
        setScene(nullptr);
    Node::onExit();
}

} // namespace cocos2d
