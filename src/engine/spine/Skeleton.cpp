/*
 * Holds the changeable pose of a skeleton over shared, constant data. Bones and slots have the
 * same indices here as in the data, and their pointers lead into it. Posing changes only local
 * values, so updateWorldTransform must run afterwards before the world values are used.
 */
#include "engine/spine/Skeleton.h"

#include <cmath>

namespace spine {

void Bone::setToSetupPose()
{
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
}

Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data) : _data(std::move(data))
{
    _bones.resize(_data->bones.size());
    for (size_t i = 0; i < _bones.size(); ++i) {
        // These pointers must be set before setToSetupPose below, which reads the setup values
        // through them.
        _bones[i].data = &_data->bones[i];
        _bones[i].parent = _data->bones[i].parent;
    }
    _slots.resize(_data->slots.size());
    for (size_t i = 0; i < _slots.size(); ++i) {
        _slots[i].data = &_data->slots[i];
        _slots[i].bone = _data->slots[i].bone;
    }
    setToSetupPose();
    updateWorldTransform();
}

void Skeleton::setToSetupPose()
{
    setBonesToSetupPose();
    setSlotsToSetupPose();
}

void Skeleton::setBonesToSetupPose()
{
    for (Bone& bone : _bones)
        bone.setToSetupPose();
}

void Skeleton::setSlotsToSetupPose()
{
    for (size_t i = 0; i < _slots.size(); ++i) {
        _slots[i].color = _slots[i].data->color;
        setAttachment(static_cast<int>(i), _slots[i].data->attachment);
    }
}

void Skeleton::updateWorldTransform()
{
    constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
    // Parents come before their children, so one pass suffices.
    for (Bone& bone : _bones) {
        const float cosine = std::cos(bone.rotation * kDegreesToRadians);
        const float sine = std::sin(bone.rotation * kDegreesToRadians);
        // With rotation 90, scaleX 2 and scaleY 1 this gives la 0, lb -1, lc 2, ld 0: the bone's x
        // axis points along y at twice the length.
        const float la = cosine * bone.scaleX, lb = -sine * bone.scaleY;
        const float lc = sine * bone.scaleX, ld = cosine * bone.scaleY;
        if (bone.parent < 0) {
            bone.a = la;
            bone.b = lb;
            bone.c = lc;
            bone.d = ld;
            bone.worldX = bone.x;
            bone.worldY = bone.y;
            continue;
        }
        // The parent already holds this pass's world values. With a parent at (10, 0) turned by 90
        // degrees, a child at local (5, 0) lands at (10, 5).
        const Bone& p = _bones[bone.parent];
        bone.a = p.a * la + p.b * lc;
        bone.b = p.a * lb + p.b * ld;
        bone.c = p.c * la + p.d * lc;
        bone.d = p.c * lb + p.d * ld;
        bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
        bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
    }
}

bool Skeleton::setSkin(const std::string& name)
{
    const Skin* skin = _data->findSkin(name);
    if (!skin)
        return false;
    // Assigned before the loop because the lookup in setAttachment goes through _skin.
    _skin = skin;
    // Slots keep the attachments they show, now taken from the new skin.
    for (size_t i = 0; i < _slots.size(); ++i) {
        const Slot& slot = _slots[i];
        // A slot that shows nothing gets its setup attachment.
        setAttachment(static_cast<int>(i), slot.attachment ? slot.attachment->name : slot.data->attachment);
    }
    return true;
}

const RegionAttachment* Skeleton::getAttachment(int slot, const std::string& name) const
{
    if (name.empty())
        return nullptr;
    if (_skin)
        if (const RegionAttachment* found = _skin->find(slot, name))
            return found;
    return _data->defaultSkin ? _data->defaultSkin->find(slot, name) : nullptr;
}

// A name found in neither skin, or an empty one, clears the slot. The slot index is not checked.
void Skeleton::setAttachment(int slot, const std::string& name)
{
    _slots[slot].attachment = getAttachment(slot, name);
}

Bone* Skeleton::findBone(const std::string& name)
{
    const int index = _data->findBone(name);
    return index < 0 ? nullptr : &_bones[index];
}

} // namespace spine
