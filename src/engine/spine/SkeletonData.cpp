/*
 * Evaluates the keyed timelines of animations and looks up the parts of a skeleton by name.
 * Timelines sort their keys once when built, and applying them relies on that order for a binary
 * search. An animation wraps the time if it loops and then runs its timelines with the same time
 * and alpha. They write a skeleton's local bone values, slot colours and attachments; world
 * transforms are left for the caller to update.
 */
#include "engine/spine/SkeletonData.h"

#include <algorithm>
#include <cmath>

#include "engine/spine/Skeleton.h"

namespace spine {

namespace {

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

// The angle in (-180, 180] that turns `from` onto `to` the short way.
float shortestTurn(float from, float to)
{
    const float turn = to - from;
    // From 170 to -170 the turn is -340; the ceil gives -1, so the result is 20. A half turn
    // either way comes out as +180.
    return turn - 360.0f * std::ceil(turn / 360.0f - 0.5f);
}

// The index of the last key at or before `time`; -1 before the first.
template <class Key>
int keyAt(const std::vector<Key>& keys, float time)
{
    // upper_bound finds the first key later than `time`, so of several keys at the same time the
    // last one counts.
    auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                  [](float t, const Key& key) { return t < key.time; });
    return static_cast<int>(after - keys.begin()) - 1;
}

// How far `time` lies from key `i` to key `i + 1` (0 for a stepped key or the last one).
template <class Key>
float progress(const std::vector<Key>& keys, int i, float time, Curve curve)
{
    // Callers read key i + 1 only when the result is above 0, so returning 0 for the last key also
    // keeps their index in range.
    if (curve == Curve::Stepped || i + 1 >= static_cast<int>(keys.size()))
        return 0;
    const float span = keys[i + 1].time - keys[i].time;
    // For keys at 1 and 3, time 1.5 gives 0.25. The test on the span avoids dividing by zero.
    return span > 0 ? std::min(1.0f, (time - keys[i].time) / span) : 1.0f;
}

template <class Key>
void sortKeys(std::vector<Key>& keys)
{
    // Stable, so keys sharing a time keep their given order and keyAt settles on the one given
    // last.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
}

} // namespace

void RegionAttachment::computeOffsets()
{
    // Scale is applied before rotation, and the offset (x, y) last. With width 20, scaleX 2,
    // height 10, scaleY 1 and rotation 90, the bottom right corner (20, -5) turns to (5, 20). Call
    // this again after changing any of these fields.
    const float halfW = width * scaleX / 2, halfH = height * scaleY / 2;
    const float cosine = std::cos(rotation * kDegreesToRadians), sine = std::sin(rotation * kDegreesToRadians);
    const float corners[8] = {-halfW, -halfH, halfW, -halfH, halfW, halfH, -halfW, halfH};
    for (int i = 0; i < 8; i += 2) {
        offsets[i] = corners[i] * cosine - corners[i + 1] * sine + x;
        offsets[i + 1] = corners[i] * sine + corners[i + 1] * cosine + y;
    }
}

const RegionAttachment* Skin::find(int slot, const std::string& name) const
{
    auto slotIt = attachments.find(slot);
    if (slotIt == attachments.end())
        return nullptr;
    auto it = slotIt->second.find(name);
    return it == slotIt->second.end() ? nullptr : &it->second;
}

BoneTimeline::BoneTimeline(Property property, int bone, std::vector<BoneKey> keys)
    : _property(property), _bone(bone), _keys(std::move(keys))
{
    // Sorting also lets duration() take the last key's time as the length; it needs at least one
    // key.
    sortKeys(_keys);
}

void BoneTimeline::apply(Skeleton& skeleton, float time, float alpha) const
{
    const int i = keyAt(_keys, time);
    if (i < 0)
        return;
    const BoneKey& key = _keys[i];
    const float p = progress(_keys, i, time, key.curve);
    const BoneKey& next = p > 0 ? _keys[i + 1] : key;
    Bone& bone = skeleton.getBones()[_bone];
    const BoneData& setup = *bone.data;
    switch (_property) {
    case Property::Rotate: {
        // Keys are angles relative to the setup pose. Halfway from key 170 to key -170 this adds
        // 10 and gives 180, where plain interpolation would swing back through 0. Below full alpha
        // the bone also turns the short way from its current angle.
        const float angle = setup.rotation + key.x + (p > 0 ? shortestTurn(key.x, next.x) * p : 0.0f);
        bone.rotation = alpha >= 1 ? angle : bone.rotation + shortestTurn(bone.rotation, angle) * alpha;
        break;
    }
    case Property::Translate:
        // Keys are offsets from the setup position, and the bone moves the share `alpha` of the
        // way there. With setup 10, key 5, current x 11 and alpha 0.5, the target is 15 and x
        // becomes 13.
        bone.x += (setup.x + key.x + (next.x - key.x) * p - bone.x) * alpha;
        bone.y += (setup.y + key.y + (next.y - key.y) * p - bone.y) * alpha;
        break;
    case Property::Scale:
        // Scale keys multiply the setup scale: setup 2 with key 1.5 aims at 3.
        bone.scaleX += (setup.scaleX * (key.x + (next.x - key.x) * p) - bone.scaleX) * alpha;
        bone.scaleY += (setup.scaleY * (key.y + (next.y - key.y) * p) - bone.scaleY) * alpha;
        break;
    }
}

ColorTimeline::ColorTimeline(int slot, std::vector<ColorKey> keys) : _slot(slot), _keys(std::move(keys))
{
    sortKeys(_keys);
}

void ColorTimeline::apply(Skeleton& skeleton, float time, float alpha) const
{
    const int i = keyAt(_keys, time);
    if (i < 0)
        return;
    const float p = progress(_keys, i, time, _keys[i].curve);
    const Color& from = _keys[i].color;
    const Color& to = p > 0 ? _keys[i + 1].color : from;
    Color& color = skeleton.getSlots()[_slot].color;
    // Colour keys are absolute values; the slot's setup colour plays no part.
    color.r += (from.r + (to.r - from.r) * p - color.r) * alpha;
    color.g += (from.g + (to.g - from.g) * p - color.g) * alpha;
    color.b += (from.b + (to.b - from.b) * p - color.b) * alpha;
    color.a += (from.a + (to.a - from.a) * p - color.a) * alpha;
}

AttachmentTimeline::AttachmentTimeline(int slot, std::vector<AttachmentKey> keys)
    : _slot(slot), _keys(std::move(keys))
{
    sortKeys(_keys);
}

// A name cannot be blended, so alpha is ignored and the attachment switches at once, even early in
// a mix.
void AttachmentTimeline::apply(Skeleton& skeleton, float time, float) const
{
    const int i = keyAt(_keys, time);
    if (i >= 0)
        skeleton.setAttachment(_slot, _keys[i].name);
}

Animation::Animation(std::string name, std::vector<std::unique_ptr<Timeline>> timelines, std::vector<Event> events,
                     float duration)
    : _name(std::move(name)), _timelines(std::move(timelines)), _events(std::move(events)), _duration(duration)
{
    sortKeys(_events);
}

void Animation::apply(Skeleton& skeleton, float time, bool loop, float alpha) const
{
    // With duration 1, time 2.5 becomes 0.5, and exactly 1 becomes 0, the start of the pass. A
    // duration of 0 is left out because fmod by zero gives NaN.
    if (loop && _duration > 0)
        time = std::fmod(time, _duration);
    for (const auto& timeline : _timelines)
        timeline->apply(skeleton, time, alpha);
}

void Animation::collectEvents(float from, float to, std::vector<const Event*>* out) const
{
    // Leaving out `from` and taking in `to` keeps successive steps from repeating an event: one at
    // 0.5 falls in (0.2, 0.5] and not in (0.5, 0.8]. Results are appended to `out`, and the
    // pointers lead into this animation.
    for (const Event& event : _events)
        if ((event.time > from || (from < 0 && event.time >= 0)) && event.time <= to)
            out->push_back(&event);
}

// The index also fits the bones of a Skeleton made from this data. For repeated names the first
// match counts.
int SkeletonData::findBone(const std::string& name) const
{
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int SkeletonData::findSlot(const std::string& name) const
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == name)
            return static_cast<int>(i);
    return -1;
}

const Skin* SkeletonData::findSkin(const std::string& name) const
{
    for (const auto& skin : skins)
        if (skin->name == name)
            return skin.get();
    return nullptr;
}

const EventData* SkeletonData::findEvent(const std::string& name) const
{
    for (const auto& event : events)
        if (event->name == name)
            return event.get();
    return nullptr;
}

// Each animation is held by its own unique_ptr, so the pointer stays valid if the vector grows.
// Mix durations are keyed by these pointers, not by name.
const Animation* SkeletonData::findAnimation(const std::string& name) const
{
    for (const auto& animation : animations)
        if (animation->getName() == name)
            return animation.get();
    return nullptr;
}

} // namespace spine
