// A scene's physics world, kept on the scene as an attachment: it steps with
// the scene's updates and goes with the scene.

#include <memory>

#include "engine/2d/NodeAttachment.h"
#include "engine/2d/Scene.h"
#include "engine/base/Scheduler.h"
#include "engine/physics/NodePhysics.h"
#include "engine/physics/PhysicsWorld.h"

namespace cocos2d {
namespace physics {

namespace {

const char kWorldAttachmentKey = 0;

class WorldAttachment final : public NodeAttachment
{
public:
    explicit WorldAttachment(Scene* scene) : world(scene) {}

    // A scene let go (popped, replaced) is cleaned, which ends its updates;
    // run again, its world steps again. A script's update function the
    // cleanup stopped stays stopped: it is let go first.
    void onEnter(Node& scene) override
    {
        Scheduler* scheduler = scene.getScheduler();
        if (scheduler && !scheduler->isUpdateScheduled(&scene)) {
            scene.unscheduleUpdate();
            scene.scheduleUpdate();
        }
    }
    void update(Node&, float delta) override { world.update(delta); }

    PhysicsWorld world;
};

void attachWorld(Scene* scene)
{
    scene->setAttachment(&kWorldAttachmentKey, std::make_unique<WorldAttachment>(scene));
    scene->scheduleUpdate();
}

} // namespace

Scene* createSceneWithPhysics()
{
    Scene* scene = Scene::create();
    if (scene)
        attachWorld(scene);
    return scene;
}

bool initSceneWithPhysics(Scene* scene)
{
    if (!scene || !scene->init())
        return false;
    attachWorld(scene);
    return true;
}

PhysicsWorld* worldOf(const Scene* scene)
{
    auto* attachment = scene ? static_cast<WorldAttachment*>(scene->getAttachment(&kWorldAttachmentKey)) : nullptr;
    return attachment ? &attachment->world : nullptr;
}

} // namespace physics
} // namespace cocos2d
