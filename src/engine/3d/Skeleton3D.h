#pragma once

#include <string>
#include <vector>

#include "engine/3d/ModelData.h"
#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "engine/math/Mat4.h"

namespace cocos2d {

// One bone of a sprite's skeleton: its bind pose, the pose an animation
// gives it, and its matrix in the sprite's space.
class Bone3D : public Ref
{
public:
    explicit Bone3D(const std::string& name) : _name(name) {}

    const std::string& getName() const { return _name; }
    Bone3D* getParentBone() const { return _parent; }
    ssize_t getChildBoneCount() const { return _children.size(); }
    Bone3D* getChildBoneByIndex(int index) const;

    // The pose the animation sets (weighted against the bind pose).
    void setAnimationValue(const Vec3* translation, const Quaternion* rotation, const Vec3* scale, float weight);
    // Back to the bind pose.
    void resetPose();
    void getPose(Vec3* translation, Quaternion* rotation, Vec3* scale) const
    {
        *translation = _translation;
        *rotation = _rotation;
        *scale = _scale;
    }
    void setPose(const Vec3& translation, const Quaternion& rotation, const Vec3& scale)
    {
        _translation = translation;
        _rotation = rotation;
        _scale = scale;
    }
    // The bone in the sprite's space, as of the last Skeleton3D::updateBoneMatrix.
    const Mat4& getWorldMat() const { return _world; }
    // The bind pose's world matrix inverted: takes a mesh vertex into the bone.
    const Mat4& getInverseBindPose() const { return _inverseBind; }
    Mat4 getLocalMat() const { return composeTransform(_translation, _rotation, _scale); }

private:
    friend class Skeleton3D;

    std::string _name;
    Bone3D* _parent = nullptr; // not retained: the skeleton holds every bone
    Vector<Bone3D*> _children;
    BoneData _bind;
    Vec3 _translation;
    Quaternion _rotation;
    Vec3 _scale = Vec3(1, 1, 1);
    Mat4 _world;
    Mat4 _inverseBind;
};

// The bones of one sprite, built from its model's bind pose.
class Skeleton3D : public Ref
{
public:
    static Skeleton3D* create(const std::vector<BoneData>& bones);

    ssize_t getBoneCount() const { return _bones.size(); }
    Bone3D* getBoneByIndex(unsigned int index) const;
    Bone3D* getBoneByName(const std::string& name) const;
    ssize_t getRootCount() const { return _roots.size(); }
    Bone3D* getRootBone(int index) const;
    // The bone's index, -1 when it is not one of these (or null).
    int getBoneIndex(Bone3D* bone) const;
    // Recomputes every bone's world matrix from the roots down.
    void updateBoneMatrix();

private:
    Vector<Bone3D*> _bones;
    Vector<Bone3D*> _roots;
};

} // namespace cocos2d
