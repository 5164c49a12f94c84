#include "engine/2d/Scene.h"

#include <cstdio>

#include "engine/base/Director.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/renderer/Renderer.h"

namespace cocos2d {

Scene* Scene::create()
{
    auto* scene = new Scene();
    return autoreleaseIfInitialised(scene, scene->init());
}

Scene* Scene::createWithSize(const Size& size)
{
    auto* scene = new Scene();
    return autoreleaseIfInitialised(scene, scene->initWithSize(size));
}

Scene* Scene::createWithPhysics()
{
    auto* scene = new Scene();
    return autoreleaseIfInitialised(scene, scene->initWithPhysics());
}

Scene::~Scene()
{
    delete _physicsWorld;
}

bool Scene::initWithPhysics()
{
    if (!init())
        return false;
    _physicsWorld = new PhysicsWorld(this);
    scheduleUpdate();
    return true;
}

void Scene::update(float delta)
{
    Node::update(delta);
    if (_physicsWorld)
        _physicsWorld->update(delta);
}

bool Scene::init()
{
    return initWithSize(Director::getInstance()->getWinSize());
}

bool Scene::initWithSize(const Size& size)
{
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(size);
    return true;
}

std::string Scene::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof text, "<Scene | tag = %d>", _tag);
    return text;
}

void Scene::render(Renderer* renderer)
{
    if (!renderer)
        return;
    visit(renderer, Mat4::IDENTITY, 0);
    renderer->render();
}

} // namespace cocos2d
