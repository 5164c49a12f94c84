// The scene's physics world: made here because physics sits above the scene's
// module, which only steps and deletes it through the handlers below.
#include "engine/2d/Scene.h"
#include "engine/physics/PhysicsWorld.h"

namespace cocos2d {

namespace {

const Scene::PhysicsWorldHandlers kPhysicsWorldHandlers{
    [](PhysicsWorld* world, float delta) { world->update(delta); },
    [](PhysicsWorld* world) { delete world; },
};

} // namespace

Scene* Scene::createWithPhysics()
{
    auto* scene = new Scene();
    return autoreleaseIfInitialised(scene, scene->initWithPhysics());
}

bool Scene::initWithPhysics()
{
    if (!init())
        return false;
    _physicsWorld = new PhysicsWorld(this);
    _physicsHandlers = &kPhysicsWorldHandlers;
    scheduleUpdate();
    return true;
}

} // namespace cocos2d
