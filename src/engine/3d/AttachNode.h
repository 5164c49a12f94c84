#pragma once

#include "engine/2d/Node.h"

namespace cocos2d {

class Bone3D;

// A child of a Sprite3D that follows one bone: its own transform applies on
// top of the bone's matrix in the sprite's space.
class AttachNode : public Node
{
public:
    // Null for a null bone.
    static AttachNode* create(Bone3D* attachBone);
    ~AttachNode() override;

    Bone3D* getBone() const { return _bone; }
    const Mat4& getNodeToParentTransform() const override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

private:
    AttachNode() = default;
    Bone3D* _bone = nullptr;
    mutable Mat4 _attached;
};

} // namespace cocos2d
