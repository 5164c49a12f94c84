/*
 * Builds a sprite from model data shared through the cache, and draws it. Loading at once and
 * loading on a worker both end in initWithModel, which makes the meshes and, when the model has
 * bones, the skeleton. In each frame visit brings the bones up to date before the node and its
 * children are visited, and draw then hands the visible meshes their tint, lights and skeleton.
 * Nodes that follow a bone are kept in a map by bone name as well as among the children, so they
 * carry two references.
 */
#include "engine/3d/Sprite3D.h"

#include "engine/3d/AttachNode.h"
#include "engine/3d/Mesh.h"
#include "engine/3d/MeshLights.h"
#include "engine/3d/Skeleton3D.h"
#include "engine/3d/Sprite3DCache.h"
#include "engine/base/AsyncTaskPool.h"
#include "engine/2d/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/Texture2D.h"

namespace cocos2d {

Sprite3D* Sprite3D::create()
{
    auto* sprite = new Sprite3D();
    sprite->init();
    sprite->autorelease();
    return sprite;
}

Sprite3D* Sprite3D::create(const std::string& modelPath)
{
    auto* sprite = new Sprite3D();
    return autoreleaseIfInitialised(sprite, sprite->initWithFile(modelPath));
}

Sprite3D* Sprite3D::create(const std::string& modelPath, const std::string& texturePath)
{
    Sprite3D* sprite = create(modelPath);
    if (sprite)
        sprite->setTexture(texturePath);
    return sprite;
}

void Sprite3D::createAsync(const std::string& modelPath, const AsyncCallback& callback, void* callbackParam)
{
    createAsync(modelPath, std::string(), callback, callbackParam);
}

void Sprite3D::createAsync(const std::string& modelPath, const std::string& texturePath,
                           const AsyncCallback& callback, void* callbackParam)
{
    // The path is resolved here: FileUtils belongs to the main thread.
    const std::string key = FileUtils::getInstance()->fullPathForFilename(modelPath);
    // Runs on the main thread for a cached model and a fresh read alike, so the cache and the
    // sprite are touched only there.
    auto finish = [key, texturePath, callback](ModelDataPtr data, void* param) {
        Sprite3D* sprite = nullptr;
        if (data) {
            Sprite3DCache::getInstance()->addSpriteData(key, data);
            sprite = new Sprite3D();
            if (sprite->initWithModel(data)) {
                sprite->autorelease();
                if (!texturePath.empty())
                    sprite->setTexture(texturePath);
            } else {
                // Not autoreleased yet: the one reference is still the one from new, so the sprite
                // is deleted outright.
                delete sprite;
                sprite = nullptr;
            }
        }
        if (callback)
            callback(sprite, param);
    };
    if (ModelDataPtr cached = Sprite3DCache::getInstance()->getSpriteData(key)) {
        // Still called back in a later frame, as for a read.
        Director::getInstance()->getScheduler()->performFunctionInCocosThread(
            [finish, cached, callbackParam] { finish(cached, callbackParam); });
        return;
    }
    // The slot the worker fills and finish reads afterwards. Both closures share it, so it
    // outlives this call. It stays null when the read fails, and the callback then gets a null
    // sprite.
    auto loaded = std::make_shared<ModelDataPtr>();
    AsyncTaskPool::getInstance()->enqueue(
        AsyncTaskPool::TaskType::TASK_IO, [finish, loaded](void* param) { finish(*loaded, param); }, callbackParam,
        [key, modelPath, loaded] { *loaded = loadModelFile(key, modelPath); });
}

Sprite3D::~Sprite3D()
{
    // Gives back the map's own reference; the one held for the node as a child is dropped by the
    // base class.
    for (auto& entry : _attachments)
        entry.second->release();
    CC_SAFE_RELEASE(_skeleton);
}

bool Sprite3D::initWithFile(const std::string& modelPath)
{
    return initWithModel(Sprite3DCache::getInstance()->loadModel(modelPath));
}

bool Sprite3D::initWithModel(const ModelDataPtr& model)
{
    if (!model || !init())
        return false;
    _model = model;
    // A mesh that cannot be made is skipped and the later ones close up: if the model's mesh 1
    // fails, its mesh 2 is found at index 1.
    for (size_t i = 0; i < model->meshes.size(); ++i)
        if (Mesh* mesh = Mesh::create(model, i))
            _meshes.pushBack(mesh);
    if (!model->bones.empty()) {
        _skeleton = Skeleton3D::create(model->bones);
        _skeleton->retain();
    }
    const AABB& box = model->aabb;
    // Only width and height count: x from -2 to 3 and y from 0 to 4 give a size of 5 by 4. An
    // empty box leaves the size as it was.
    if (!box.isEmpty())
        setContentSize(Size(box._max.x - box._min.x, box._max.y - box._min.y));
    setAnchorPoint(Vec2::ZERO);
    return true;
}

void Sprite3D::setTexture(const std::string& texturePath)
{
    for (Mesh* mesh : _meshes)
        mesh->setTexture(texturePath);
}

void Sprite3D::setTexture(Texture2D* texture)
{
    for (Mesh* mesh : _meshes)
        mesh->setTexture(texture);
}

Mesh* Sprite3D::getMeshByIndex(int index) const
{
    return index >= 0 && index < _meshes.size() ? _meshes.at(index) : nullptr;
}

Mesh* Sprite3D::getMeshByName(const std::string& name) const
{
    for (Mesh* mesh : _meshes)
        if (mesh->getName() == name)
            return mesh;
    return nullptr;
}

AttachNode* Sprite3D::getAttachNode(const std::string& boneName)
{
    auto found = _attachments.find(boneName);
    if (found != _attachments.end())
        return found->second;
    // With no skeleton or no such bone this is null, and nothing is stored, so a later call looks
    // again.
    Bone3D* bone = _skeleton ? _skeleton->getBoneByName(boneName) : nullptr;
    AttachNode* node = AttachNode::create(bone);
    if (!node)
        return nullptr;
    node->retain();
    _attachments[boneName] = node;
    addChild(node);
    return node;
}

void Sprite3D::removeAttachNode(const std::string& boneName)
{
    auto found = _attachments.find(boneName);
    if (found == _attachments.end())
        return;
    // The map's reference keeps the node alive through removeChild, so it is released last.
    // removeAllAttachNode passes the map's own key as boneName, which dies with the entry: it must
    // not be read after the erase.
    AttachNode* node = found->second;
    _attachments.erase(found);
    removeChild(node, true);
    node->release();
}

void Sprite3D::removeAllAttachNode()
{
    while (!_attachments.empty())
        removeAttachNode(_attachments.begin()->first);
}

void Sprite3D::setBlendFunc(const BlendFunc& blendFunc)
{
    // Kept for getBlendFunc; draw goes by each mesh's own blend function.
    _blend = blendFunc;
    for (Mesh* mesh : _meshes)
        mesh->setBlendFunc(blendFunc);
}

const AABB& Sprite3D::getAABB() const
{
    // Starts from the model's box each time, so transforms do not pile up. The next call
    // overwrites what an earlier returned reference shows.
    _aabb = _model ? _model->aabb : AABB();
    if (!_aabb.isEmpty())
        _aabb.transform(getNodeToWorldTransform());
    return _aabb;
}

void Sprite3D::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Attached children read the bones' matrices while they are visited.
    if (_skeleton)
        _skeleton->updateBoneMatrix();
    Node::visit(renderer, parentTransform, parentFlags);
}

void Sprite3D::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // The node's colour and opacity tint every mesh.
    const Color3B& color = getDisplayedColor();
    const Color4F tint(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, getDisplayedOpacity() / 255.0f);
    const MeshLights lights = MeshLights::gather(this, _lightMask);
    for (Mesh* mesh : _meshes) {
        if (!mesh->isVisible())
            continue;
        // Decides whether depth is written. Mesh alpha 1 at opacity 255 gives 1.0, opaque; at
        // opacity 204 it gives 0.8, so depth is written only when forced.
        const bool opaque = mesh->getBlendFunc() == BlendFunc::DISABLE || mesh->getColor().a * tint.a >= 1.0f;
        mesh->draw(renderer, getGlobalZOrder(), transform, flags, tint, lights, _skeleton, _cullFace,
                   _cullFaceEnabled, opaque || _forceDepthWrite);
    }
}

std::string Sprite3D::getDescription() const
{
    return "<Sprite3D | tag = " + std::to_string(getTag()) + ", meshes = " + std::to_string(_meshes.size()) + ">";
}

} // namespace cocos2d
