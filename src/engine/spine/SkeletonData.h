#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/spine/Atlas.h"

namespace spine {

class Skeleton;
struct Event;

struct Color
{
    float r = 1, g = 1, b = 1, a = 1;
};

struct BoneData
{
    std::string name;
    int parent = -1; // index of an earlier bone, -1 for a root
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    float length = 0; // drawn by the bone debug view
};

struct SlotData
{
    std::string name;
    int bone = 0;
    Color color;
    std::string attachment; // "" for none
};

// A textured rectangle centred on (x, y) of its bone, `offsets` holding its
// four corners (bottom left, bottom right, top right, top left) as x, y pairs
// in the bone's space.
struct RegionAttachment
{
    std::string name;
    const AtlasRegion* region = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    float offsets[8] = {};
    void computeOffsets();
};

struct Skin
{
    std::string name;
    // slot index -> attachment name -> attachment
    std::map<int, std::map<std::string, RegionAttachment>> attachments;
    const RegionAttachment* find(int slot, const std::string& name) const;
};

// What an event carries by default; a key of an event timeline may set its own values.
struct EventData
{
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// An event fired by an animation: its data and the values of its key.
struct Event
{
    const EventData* data = nullptr;
    float time = 0;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// One keyed property over time. Keys are sorted by time; before the first
// key a timeline leaves the pose alone, after the last it holds it.
class Timeline
{
public:
    virtual ~Timeline() = default;
    // Poses the skeleton at `time`, blended over the current pose by `alpha`.
    virtual void apply(Skeleton& skeleton, float time, float alpha) const = 0;
    virtual float duration() const = 0;
};

enum class Curve { Linear, Stepped };

struct BoneKey
{
    float time = 0;
    float x = 0, y = 0; // the angle in x for rotation
    Curve curve = Curve::Linear;
};

class BoneTimeline : public Timeline
{
public:
    enum class Property { Rotate, Translate, Scale };
    BoneTimeline(Property property, int bone, std::vector<BoneKey> keys);
    void apply(Skeleton& skeleton, float time, float alpha) const override;
    float duration() const override { return _keys.back().time; }

private:
    Property _property;
    int _bone;
    std::vector<BoneKey> _keys;
};

struct ColorKey
{
    float time = 0;
    Color color;
    Curve curve = Curve::Linear;
};

class ColorTimeline : public Timeline
{
public:
    ColorTimeline(int slot, std::vector<ColorKey> keys);
    void apply(Skeleton& skeleton, float time, float alpha) const override;
    float duration() const override { return _keys.back().time; }

private:
    int _slot;
    std::vector<ColorKey> _keys;
};

struct AttachmentKey
{
    float time = 0;
    std::string name; // "" hides the slot's attachment
};

class AttachmentTimeline : public Timeline
{
public:
    AttachmentTimeline(int slot, std::vector<AttachmentKey> keys);
    void apply(Skeleton& skeleton, float time, float alpha) const override;
    float duration() const override { return _keys.back().time; }

private:
    int _slot;
    std::vector<AttachmentKey> _keys;
};

class Animation
{
public:
    Animation(std::string name, std::vector<std::unique_ptr<Timeline>> timelines, std::vector<Event> events,
              float duration);

    const std::string& getName() const { return _name; }
    float getDuration() const { return _duration; }
    // Poses the skeleton at `time` (wrapped into the animation when looping).
    void apply(Skeleton& skeleton, float time, bool loop, float alpha) const;
    // The events keyed in (from, to] of one pass (from < 0 takes in time 0), in time order.
    void collectEvents(float from, float to, std::vector<const Event*>* out) const;

private:
    std::string _name;
    std::vector<std::unique_ptr<Timeline>> _timelines;
    std::vector<Event> _events; // sorted by time
    float _duration;
};

// Everything a skeleton file describes, shared by the skeletons made from it.
class SkeletonData
{
public:
    // Null, with a log line, for a missing or malformed file. Sizes and
    // positions are multiplied by `scale`.
    static std::shared_ptr<SkeletonData> createFromFile(const std::string& jsonFile,
                                                        const std::shared_ptr<Atlas>& atlas, float scale);
    static std::shared_ptr<SkeletonData> createFromJson(const std::string& json, const std::shared_ptr<Atlas>& atlas,
                                                        float scale, const std::string& nameForLog);

    int findBone(const std::string& name) const;
    int findSlot(const std::string& name) const;
    const Skin* findSkin(const std::string& name) const;
    const EventData* findEvent(const std::string& name) const;
    const Animation* findAnimation(const std::string& name) const;

    std::vector<BoneData> bones; // parents before children
    std::vector<SlotData> slots; // in draw order
    std::vector<std::unique_ptr<Skin>> skins;
    const Skin* defaultSkin = nullptr;
    std::vector<std::unique_ptr<EventData>> events;
    std::vector<std::unique_ptr<Animation>> animations;
    std::shared_ptr<Atlas> atlas; // keeps the regions of the attachments alive
};

} // namespace spine
