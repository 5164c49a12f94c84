#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/spine/SkeletonData.h"

namespace spine {

// A bone's pose: its local values and, after updateWorldTransform, its
// transform to skeleton space (x' = a x + b y + worldX, y' = c x + d y + worldY).
struct Bone
{
    const BoneData* data = nullptr;
    int parent = -1;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    void setToSetupPose();
};

struct Slot
{
    const SlotData* data = nullptr;
    int bone = 0;
    Color color;
    const RegionAttachment* attachment = nullptr;
};

// The posed instance of a skeleton file.
class Skeleton
{
public:
    explicit Skeleton(std::shared_ptr<const SkeletonData> data);

    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    void updateWorldTransform();

    // False, changing nothing, for a name the data has no skin of.
    bool setSkin(const std::string& name);
    const Skin* getSkin() const { return _skin; }
    // The attachment of that name for the slot: from the skin, else the default skin.
    const RegionAttachment* getAttachment(int slot, const std::string& name) const;
    void setAttachment(int slot, const std::string& name);

    const SkeletonData& getData() const { return *_data; }
    std::vector<Bone>& getBones() { return _bones; }
    const std::vector<Bone>& getBones() const { return _bones; }
    std::vector<Slot>& getSlots() { return _slots; }
    const std::vector<Slot>& getSlots() const { return _slots; }
    Bone* findBone(const std::string& name);
    Color color;

private:
    std::shared_ptr<const SkeletonData> _data;
    std::vector<Bone> _bones;
    std::vector<Slot> _slots;
    const Skin* _skin = nullptr;
};

} // namespace spine
