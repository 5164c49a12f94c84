/*
 * Draws a node tree once for each visible camera and keeps the list of cameras that look at it.
 * Cameras come and go through addCamera and removeCamera, the list is sorted by depth when it is
 * next read, and render walks a copy of it. Each pass sets the visiting camera and the projection,
 * visits the tree to queue commands and runs them before the next camera's turn.
 */
#include "engine/2d/Scene.h"

#include <algorithm>
#include <cstdio>

#include "engine/2d/Camera.h"
#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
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

Scene::~Scene()
{
    // What the scene owns through its attachments (a world) goes while the
    // scene is still whole.
    removeAllAttachments();
    // The list does not retain its cameras, so one that outlives the scene must lose its pointer
    // to it.
    for (Camera* camera : _cameras)
        camera->_scene = nullptr;
    CC_SAFE_RELEASE(_defaultCamera);
}

bool Scene::init()
{
    return initWithSize(Director::getInstance()->getWinSize());
}

bool Scene::initWithSize(const Size& size)
{
    if (!acceptFinite("Scene createWithSize", {size.width, size.height}))
        return false;
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(size);
    // A repeated init keeps the first camera; its creation reference is the one the destructor
    // releases.
    if (!_defaultCamera) {
        _defaultCamera = new Camera();
        _defaultCamera->initDefault();
        _defaultCamera->_isDefault = true;
        _defaultCamera->setScene(this);
    }
    return true;
}

std::string Scene::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof text, "<Scene | tag = %d>", _tag);
    return text;
}

void Scene::addCamera(Camera* camera)
{
    if (camera && std::find(_cameras.begin(), _cameras.end(), camera) == _cameras.end()) {
        _cameras.push_back(camera);
        _cameraOrderDirty = true;
    }
}

void Scene::removeCamera(Camera* camera)
{
    auto it = std::find(_cameras.begin(), _cameras.end(), camera);
    if (it != _cameras.end())
        _cameras.erase(it);
}

const std::vector<Camera*>& Scene::getCameras()
{
    if (_cameraOrderDirty) {
        // Stable, so cameras of equal depth keep their order: depths 1, 0, 1 give the 0 first,
        // then the two 1s as they stood.
        std::stable_sort(_cameras.begin(), _cameras.end(),
                         [](const Camera* a, const Camera* b) { return a->getDepth() < b->getDepth(); });
        _cameraOrderDirty = false;
    }
    return _cameras;
}

void Scene::render(Renderer* renderer)
{
    if (!renderer)
        return;
    Director* director = Director::getInstance();
    // Copied: a node's draw may add or remove cameras.
    const std::vector<Camera*> cameras = getCameras();
    for (Camera* camera : cameras) {
        if (!camera->isVisible())
            continue;
        Camera::setVisitingCamera(camera);
        director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        // The default camera sees what the director's projection shows
        // (also a projection the game loaded itself).
        if (!camera->isDefaultCamera())
            director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, camera->getViewProjectionMatrix());
        visit(renderer, Mat4::IDENTITY, 0);
        // Run before the pop, so the commands of this pass go out under this camera's projection.
        renderer->render();
        director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    }
    Camera::setVisitingCamera(nullptr);
}

} // namespace cocos2d
