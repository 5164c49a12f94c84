#pragma once

#include <functional>
#include <map>
#include <string>

#include "engine/2d/Node.h"
#include "engine/2d/Protocols.h"
#include "engine/math/AABB.h"
#include "engine/3d/ModelData.h"
#include "engine/base/Vector.h"
#include "engine/renderer/GLStateCache.h"

namespace cocos2d {

class AttachNode;
class Mesh;
class Skeleton3D;
class Texture2D;

// A node drawing a 3D model: its meshes with depth through the renderer
// and the visiting camera, posed by its skeleton when the model has one.
class Sprite3D : public Node, public BlendProtocol
{
public:
    using AsyncCallback = std::function<void(Sprite3D*, void*)>;

    static Sprite3D* create();
    static Sprite3D* create(const std::string& modelPath);
    // Every mesh takes the texture.
    static Sprite3D* create(const std::string& modelPath, const std::string& texturePath);
    // Reads the model on a worker; the callback then runs on the main thread
    // with the new sprite (null when the model cannot be read) and the parameter.
    static void createAsync(const std::string& modelPath, const AsyncCallback& callback, void* callbackParam);
    static void createAsync(const std::string& modelPath, const std::string& texturePath,
                            const AsyncCallback& callback, void* callbackParam);

    Sprite3D() = default;
    ~Sprite3D() override;

    bool initWithFile(const std::string& modelPath);
    bool initWithModel(const ModelDataPtr& model);

    void setTexture(const std::string& texturePath);
    void setTexture(Texture2D* texture);
    ssize_t getMeshCount() const { return _meshes.size(); }
    Mesh* getMesh() const { return getMeshByIndex(0); }
    Mesh* getMeshByIndex(int index) const;
    Mesh* getMeshByName(const std::string& name) const;
    Skeleton3D* getSkeleton() const { return _skeleton; }

    // The node following that bone, made on first ask; null for no such bone.
    AttachNode* getAttachNode(const std::string& boneName);
    void removeAttachNode(const std::string& boneName);
    void removeAllAttachNode();

    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return _blend; }
    // The model's box in world space, as of this call.
    const AABB& getAABB() const;

    void setCullFace(unsigned int cullFace) { _cullFace = cullFace; }
    void setCullFaceEnabled(bool enabled) { _cullFaceEnabled = enabled; }
    // The lights whose flag is among these bits light the sprite.
    void setLightMask(unsigned int mask) { _lightMask = mask; }
    unsigned int getLightMask() const { return _lightMask; }
    // Depth written for blended meshes too.
    void setForceDepthWrite(bool value) { _forceDepthWrite = value; }
    bool isForceDepthWrite() const { return _forceDepthWrite; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    std::string getDescription() const override;

private:
    ModelDataPtr _model;
    Vector<Mesh*> _meshes;
    Skeleton3D* _skeleton = nullptr;
    std::map<std::string, AttachNode*> _attachments; // children, held by the map too
    BlendFunc _blend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    mutable AABB _aabb;
    unsigned int _cullFace = static_cast<unsigned int>(Face::Back);
    bool _cullFaceEnabled = true;
    unsigned int _lightMask = 0xFFFFFFFFu;
    bool _forceDepthWrite = false;
};

} // namespace cocos2d
