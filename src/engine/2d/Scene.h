#pragma once

#include <vector>

#include "engine/2d/Node.h"

namespace cocos2d {

class Camera;

// The root of a tree the director runs. Its content size is the window size.
// It draws itself once per camera of the scene (Scene::render); its default
// camera is its own and not one of its children.
class Scene : public Node
{
public:
    // How far the director has brought a scene in or taken it out: which of
    // the node events the scene has heard since it was last cleaned.
    enum class Stage
    {
        Idle,     // never in
        Entering, // entered; its coming in has not finished
        Shown,    // its coming in finished
        Leaving,  // its going out started
        Left,     // exited, not cleaned
        Cleaned,  // cleaned since it was last in: not cleaned again before it enters
    };

    static Scene* create();
    static Scene* createWithSize(const Size& size);

    ~Scene() override;

    bool init() override;
    bool initWithSize(const Size& size);
    std::string getDescription() const override;
    Scene* getScene() const override { return const_cast<Scene*>(this); }
    // Visits the tree and runs the renderer's commands, once per camera in
    // increasing depth, each camera seeing the nodes of its flag.
    virtual void render(Renderer* renderer);
    Camera* getDefaultCamera() const { return _defaultCamera; }
    // The default camera and the cameras in the tree, in drawing order.
    const std::vector<Camera*>& getCameras();

    // Kept by the cameras as they enter and leave the scene.
    void addCamera(Camera* camera);
    void removeCamera(Camera* camera);
    void setCameraOrderDirty() { _cameraOrderDirty = true; }

protected:
    Scene() = default;

    Camera* _defaultCamera = nullptr; // retained
    std::vector<Camera*> _cameras;    // not retained
    bool _cameraOrderDirty = true;

private:
    friend class Director; // the one that sends a scene its node events
    Stage _stage = Stage::Idle;
};

} // namespace cocos2d
