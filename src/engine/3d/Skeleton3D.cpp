/*
 * Builds a bone hierarchy from bind-pose data and poses it. Each bone holds a local translation,
 * rotation and scale, which animation overwrites or blends and a reset returns to the bind pose.
 * World matrices are derived from these in a separate pass, so they stay stale after a pose change
 * until that pass runs.
 */
#include "engine/3d/Skeleton3D.h"

namespace cocos2d {

namespace {

Vec3 lerp(const Vec3& a, const Vec3& b, float t)
{
    return a + (b - a) * t;
}

} // namespace

Bone3D* Bone3D::getChildBoneByIndex(int index) const
{
    return index >= 0 && index < _children.size() ? _children.at(index) : nullptr;
}

// A null channel keeps the bone's current value. Other weights blend from the bind pose, not the
// current one, so calls don't accumulate: bind x 0, animated x 8 and weight 0.25 give 2.
void Bone3D::setAnimationValue(const Vec3* translation, const Quaternion* rotation, const Vec3* scale, float weight)
{
    if (weight == 1.0f) { // the common case: the animated pose as it is
        if (translation)
            _translation = *translation;
        if (rotation)
            _rotation = *rotation;
        if (scale)
            _scale = *scale;
        return;
    }
    if (translation)
        _translation = lerp(_bind.translation, *translation, weight);
    if (rotation)
        _rotation = slerpQuaternion(_bind.rotation, *rotation, weight);
    if (scale)
        _scale = lerp(_bind.scale, *scale, weight);
}

void Bone3D::resetPose()
{
    _translation = _bind.translation;
    _rotation = _bind.rotation;
    _scale = _bind.scale;
}

Skeleton3D* Skeleton3D::create(const std::vector<BoneData>& bones)
{
    auto* skeleton = new Skeleton3D();
    skeleton->autorelease();
    for (const BoneData& data : bones) {
        auto* bone = new Bone3D(data.name);
        bone->_bind = data;
        bone->resetPose();
        skeleton->_bones.pushBack(bone);
        // The vector retains the bone, so this drops the reference held since new and leaves the
        // skeleton as owner.
        bone->release();
        // Readers put parents first.
        if (data.parent >= 0 && data.parent < skeleton->_bones.size() - 1) {
            // The bone is already in the list, so size minus one is its own index: a parent at or
            // after it fails the test and the bone becomes a root.
            Bone3D* parent = skeleton->_bones.at(data.parent);
            bone->_parent = parent;
            parent->_children.pushBack(bone);
        } else {
            skeleton->_roots.pushBack(bone);
        }
    }
    // The inverse bind matrices come from these world matrices, so this must run while every bone
    // is still in its bind pose.
    skeleton->updateBoneMatrix();
    for (Bone3D* bone : skeleton->_bones)
        bone->_inverseBind = bone->_world.getInversed();
    return skeleton;
}

Bone3D* Skeleton3D::getBoneByIndex(unsigned int index) const
{
    return index < _bones.size() ? _bones.at(index) : nullptr;
}

Bone3D* Skeleton3D::getBoneByName(const std::string& name) const
{
    // With duplicate names the earliest bone wins.
    for (Bone3D* bone : _bones)
        if (bone->getName() == name)
            return bone;
    return nullptr;
}

Bone3D* Skeleton3D::getRootBone(int index) const
{
    return index >= 0 && index < _roots.size() ? _roots.at(index) : nullptr;
}

int Skeleton3D::getBoneIndex(Bone3D* bone) const
{
    if (!bone)
        return -1;
    // A bone that isn't in this skeleton gives -1, like null.
    const ssize_t index = _bones.getIndex(bone);
    return static_cast<int>(index);
}

void Skeleton3D::updateBoneMatrix()
{
    // Parents precede children in _bones, so one pass suffices.
    for (Bone3D* bone : _bones)
        bone->_world = bone->_parent ? bone->_parent->_world * bone->getLocalMat() : bone->getLocalMat();
}

} // namespace cocos2d
