#pragma once

#include "engine/2d/Node.h"

namespace cocos2d {

class Camera;
class PhysicsWorld;

// The root of a tree the director runs. Its content size is the window size.
class Scene : public Node
{
public:
    static Scene* create();
    static Scene* createWithSize(const Size& size);
    // A scene whose physics world steps with the scene's updates.
    static Scene* createWithPhysics();

    ~Scene() override;

    bool init() override;
    bool initWithSize(const Size& size);
    std::string getDescription() const override;
    Scene* getScene() const override { return const_cast<Scene*>(this); }
    // Visits the tree and runs the renderer's commands.
    virtual void render(Renderer* renderer);
    Camera* getDefaultCamera() const { return _defaultCamera; }
    PhysicsWorld* getPhysicsWorld() const { return _physicsWorld; }
    bool initWithPhysics();
    void update(float delta) override;

protected:
    Scene() = default;

    Camera* _defaultCamera = nullptr;
    PhysicsWorld* _physicsWorld = nullptr;
};

} // namespace cocos2d
