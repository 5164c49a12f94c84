#pragma once

#include "engine/2d/Node.h"
#include "engine/math/Mat4.h"

namespace cocos2d {

class Scene;
class AABB;

// Which cameras draw a node: a node is drawn by the cameras whose flag is in
// its camera mask (Node::setCameraMask). The default camera has DEFAULT.
// Sixteen bits, as the masks.
enum class CameraFlag : unsigned short
{
    DEFAULT = 1,
    USER1 = 1 << 1,
    USER2 = 1 << 2,
    USER3 = 1 << 3,
    USER4 = 1 << 4,
    USER5 = 1 << 5,
    USER6 = 1 << 6,
    USER7 = 1 << 7,
    USER8 = 1 << 8,
};

// A view of its scene: a node whose world transform places the eye, with a
// perspective or orthographic projection. Scene::render draws the scene once
// per camera (lowest depth first), each time with the camera's view and
// projection and only the nodes whose camera mask has the camera's flag.
//
// A scene's default camera follows the director's projection: the 2D
// projection sees the window from (0, 0) with an orthographic box, the 3D one
// from above the window's centre.
class Camera : public Node
{
public:
    enum class Type
    {
        PERSPECTIVE = 1,
        ORTHOGRAPHIC = 2,
    };

    // A camera like the default one of the director's projection.
    static Camera* create();
    // Field of view in degrees (vertical), aspect ratio, near and far planes.
    static Camera* createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    // The box from (0, 0) to (zoomX, zoomY) in front of the camera.
    static Camera* createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);
    // The running scene's default camera; null without a running scene.
    static Camera* getDefaultCamera();
    // The camera Scene::render is drawing with; null outside of it.
    static Camera* getVisitingCamera() { return s_visitingCamera; }

    Camera() = default;
    ~Camera() override;

    bool initDefault();
    bool initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    bool initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);

    Type getType() const { return _type; }
    CameraFlag getCameraFlag() const { return _cameraFlag; }
    void setCameraFlag(CameraFlag flag) { _cameraFlag = flag; }

    // Turns the camera to look at `target` (in its parent's space).
    virtual void lookAt(const Vec3& target, const Vec3& up = Vec3::UNIT_Y);

    const Mat4& getProjectionMatrix() const { return _projection; }
    // The inverse of the camera's world transform.
    const Mat4& getViewMatrix() const;
    const Mat4& getViewProjectionMatrix() const;

    // A world point to window coordinates (origin top left, in points).
    Vec2 project(const Vec3& src) const;
    // Window coordinates (origin top left; z from 0 at the near to 1 at the
    // far plane) back to the world.
    Vec3 unproject(const Vec3& src) const;
    void unproject(const Size& viewport, const Vec3* src, Vec3* dst) const;
    // How far in front of the camera the transform's origin lies.
    float getDepthInView(const Mat4& transform) const;
    // Whether the box reaches into the camera's view.
    bool isVisibleInFrustum(const AABB* aabb) const;

    // Cameras draw in increasing depth.
    int getDepth() const { return _depth; }
    void setDepth(int depth);

    bool isDefaultCamera() const { return _isDefault; }
    float getFarPlane() const { return _farPlane; }
    float getNearPlane() const { return _nearPlane; }

    void onEnter() override;
    void onExit() override;
    void setScene(Scene* scene);

    // Set by Scene::render while it draws with a camera.
    static void setVisitingCamera(Camera* camera) { s_visitingCamera = camera; }

protected:
    friend class Scene;

    Scene* _scene = nullptr; // not retained: the scene holds the camera as a child
    Mat4 _projection;
    mutable Mat4 _view;
    mutable Mat4 _viewProjection;
    Type _type = Type::ORTHOGRAPHIC;
    CameraFlag _cameraFlag = CameraFlag::DEFAULT;
    float _fieldOfView = 60.0f;
    float _zoom[2] = {0, 0};
    float _aspectRatio = 1.0f;
    float _nearPlane = -1024.0f;
    float _farPlane = 1024.0f;
    int _depth = -1;
    bool _isDefault = false;

    static Camera* s_visitingCamera;
};

} // namespace cocos2d
