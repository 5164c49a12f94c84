/*
 * Makes a node follow a bone by putting the bone's matrix in front of its own transform,
 * recomputed on each request. The node retains its bone, so the pointer holds for the node's whole
 * life.
 */
#include "engine/3d/AttachNode.h"

#include "engine/3d/Skeleton3D.h"

namespace cocos2d {

AttachNode* AttachNode::create(Bone3D* attachBone)
{
    if (!attachBone)
        return nullptr;
    auto* node = new AttachNode();
    node->init();
    node->autorelease();
    attachBone->retain();
    node->_bone = attachBone;
    return node;
}

AttachNode::~AttachNode()
{
    CC_SAFE_RELEASE(_bone);
}

const Mat4& AttachNode::getNodeToParentTransform() const
{
    // The node's own transform applies first, then the bone's. The result is kept in a member
    // because a reference is returned; the next call overwrites it.
    _attached = _bone->getWorldMat() * Node::getNodeToParentTransform();
    return _attached;
}

void AttachNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // The bone moves without telling the node: take its matrix every frame.
    _transformUpdated = true;
    Node::visit(renderer, parentTransform, parentFlags);
}

} // namespace cocos2d
