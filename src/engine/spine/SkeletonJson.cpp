// The reader of the JSON skeleton form (README, "Skeletal animation files").
// Input is untrusted: every value is type-checked, counts are bounded and
// every failure is one log line and a null result.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/spine/SkeletonData.h"

namespace spine {

namespace {

// Checked against the array's size before memory is reserved for the bones.
constexpr size_t kMaxBones = 4096;
// Four vertices per slot must stay within 16-bit indices.
constexpr size_t kMaxSlots = 4096;
constexpr size_t kMaxNamed = 65536; // skins, attachments, events, animations, keys
// Bounds both key times and an animation's final duration.
constexpr float kMaxTime = 1e6f;

using Value = rapidjson::Value;

// Fills one SkeletonData from a parsed document. The read methods return true on success. On
// failure they return false, with the reason in _error, and whatever was already added stays in
// the data, so the caller has to throw the whole object away.
class Reader
{
public:
    // The data is held by reference and must outlive the reader. Its atlas has to be set before
    // read(), because attachments look up their regions while they are being read.
    Reader(SkeletonData& data, float scale) : _data(data), _scale(scale) {}

    bool read(const Value& root);
    const std::string& error() const { return _error; }

private:
    // Returns false so that a caller can write "return fail(...)". The first message is kept: a
    // later, more general failure on the way out does not hide the precise cause.
    bool fail(std::string what)
    {
        if (_error.empty())
            _error = std::move(what);
        return false;
    }

    bool number(const Value& object, const char* key, float fallback, float* out);
    bool text(const Value& object, const char* key, const std::string& fallback, std::string* out);
    bool color(const Value& object, const char* key, Color* out);
    bool time(const Value& key, float* out);
    bool curve(const Value& key, Curve* out);
    const Value* member(const Value& object, const char* key, bool (Value::*is)() const, const char* kind);

    bool readBones(const Value& bones);
    bool readSlots(const Value& slots);
    bool readSkins(const Value& skins);
    bool readAttachment(const std::string& name, const Value& spec, RegionAttachment* out);
    bool readEvents(const Value& events);
    bool readAnimation(const std::string& name, const Value& spec);
    bool readBoneTimelines(const Value& bones, std::vector<std::unique_ptr<Timeline>>* out);
    bool readSlotTimelines(const Value& slots, std::vector<std::unique_ptr<Timeline>>* out);
    bool readEventKeys(const Value& keys, std::vector<Event>* out);

    SkeletonData& _data;
    float _scale;
    // Empty as long as nothing has failed. Callers of member() test it to tell a missing key from
    // one of the wrong type.
    std::string _error;
};

// A null result has two meanings: the key is absent, which is no error, or its value has the wrong
// type, which sets _error. A caller that treats the key as optional must look at _error before it
// carries on. The object itself must already be known to be a JSON object.
const Value* Reader::member(const Value& object, const char* key, bool (Value::*is)() const, const char* kind)
{
    auto found = object.FindMember(key);
    if (found == object.MemberEnd())
        return nullptr;
    if (!(found->value.*is)()) {
        fail(std::string("\"") + key + "\" is not " + kind);
        return nullptr;
    }
    return &found->value;
}

// An absent key is a success and yields the fallback. A key that is present with the wrong type
// fails instead of falling back.
bool Reader::number(const Value& object, const char* key, float fallback, float* out)
{
    auto found = object.FindMember(key);
    if (found == object.MemberEnd()) {
        *out = fallback;
        return true;
    }
    // The test is made on the double, before narrowing. A value such as 1e300 is finite as a
    // double but does not fit a float, whose largest value is about 3.4e38; the 1e30 limit keeps
    // the cast in range.
    if (!found->value.IsNumber() || !std::isfinite(found->value.GetDouble()) ||
        std::fabs(found->value.GetDouble()) > 1e30)
        return fail(std::string("\"") + key + "\" is not a number");
    *out = static_cast<float>(found->value.GetDouble());
    return true;
}

bool Reader::text(const Value& object, const char* key, const std::string& fallback, std::string* out)
{
    auto found = object.FindMember(key);
    if (found == object.MemberEnd()) {
        *out = fallback;
        return true;
    }
    if (!found->value.IsString())
        return fail(std::string("\"") + key + "\" is not a string");
    // Copied by length, so a zero character inside the JSON string does not cut the value short.
    out->assign(found->value.GetString(), found->value.GetStringLength());
    return true;
}

// "rrggbbaa" in hexadecimal.
bool Reader::color(const Value& object, const char* key, Color* out)
{
    // A missing key reads as "ffffffff", opaque white. For "ff800040" the pairs give 255, 128, 0
    // and 64, so r is 1, g about 0.502, b 0 and a about 0.251.
    std::string hex;
    if (!text(object, key, "ffffffff", &hex))
        return false;
    // The digits are checked here because strtol would also take blanks, signs or a "0x" prefix,
    // and would answer 0 for text it can't read.
    if (hex.size() != 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return fail(std::string("\"") + key + "\" is not a colour rrggbbaa");
    float* channels[] = {&out->r, &out->g, &out->b, &out->a};
    for (int i = 0; i < 4; ++i)
        *channels[i] = static_cast<float>(std::strtol(hex.substr(i * 2, 2).c_str(), nullptr, 16)) / 255.0f;
    return true;
}

// Has to be the first call made on a key: it checks that the key is an object, which the curve,
// number, text and color lookups that follow rely on. A key without "time" is at 0.
bool Reader::time(const Value& key, float* out)
{
    if (!key.IsObject())
        return fail("a key is not an object");
    if (!number(key, "time", 0, out))
        return false;
    // number() has already refused values that are not finite, so these two comparisons cover what
    // is left.
    if (*out < 0 || *out > kMaxTime)
        return fail("a key's time is out of range");
    return true;
}

// A missing curve means linear. A curve given as an array is refused by text(), as it is not a
// string.
bool Reader::curve(const Value& key, Curve* out)
{
    std::string name;
    if (!text(key, "curve", "linear", &name))
        return false;
    if (name != "linear" && name != "stepped")
        return fail("\"curve\" is neither linear nor stepped");
    *out = name == "stepped" ? Curve::Stepped : Curve::Linear;
    return true;
}

// The order of the sections matters, since names are resolved to indices or pointers at once:
// slots name bones, skins name slots, and animations name bones, slots and events. Only the bones
// are required.
bool Reader::read(const Value& root)
{
    if (!root.IsObject())
        return fail("the document is not an object");
    const Value* bones = member(root, "bones", &Value::IsArray, "an array");
    // Reached for a missing key and for a wrong type. With "bones": 5 the message from member()
    // was stored first and is the one that gets logged.
    if (!bones)
        return fail("no \"bones\" array");
    if (!readBones(*bones))
        return false;
    if (const Value* slots = member(root, "slots", &Value::IsArray, "an array")) {
        if (!readSlots(*slots))
            return false;
    } else if (!_error.empty()) {
        // Null with an error set means the key exists but is not an array. Null without one means
        // there are no slots, which is allowed; skins and events below work the same way.
        return false;
    }
    if (const Value* skins = member(root, "skins", &Value::IsObject, "an object")) {
        if (!readSkins(*skins))
            return false;
    } else if (!_error.empty()) {
        return false;
    }
    if (const Value* events = member(root, "events", &Value::IsObject, "an object")) {
        if (!readEvents(*events))
            return false;
    } else if (!_error.empty()) {
        return false;
    }
    if (const Value* animations = member(root, "animations", &Value::IsObject, "an object")) {
        if (animations->MemberCount() > kMaxNamed)
            return fail("too many animations");
        for (auto it = animations->MemberBegin(); it != animations->MemberEnd(); ++it)
            if (!readAnimation(it->name.GetString(), it->value))
                return false;
    }
    // Catches an "animations" value that is not an object, for which the block above is skipped.
    return _error.empty();
}

// Bones keep the order of the array, and their position in it is the index that slots, children
// and timelines refer to.
bool Reader::readBones(const Value& bones)
{
    if (bones.Size() == 0 || bones.Size() > kMaxBones)
        return fail("the bone count is out of range");
    _data.bones.reserve(bones.Size());
    for (const Value& spec : bones.GetArray()) {
        if (!spec.IsObject())
            return fail("a bone is not an object");
        BoneData bone;
        std::string parent;
        if (!text(spec, "name", "", &bone.name) || !text(spec, "parent", "", &parent) ||
            !number(spec, "x", 0, &bone.x) || !number(spec, "y", 0, &bone.y) ||
            !number(spec, "rotation", 0, &bone.rotation) || !number(spec, "scaleX", 1, &bone.scaleX) ||
            !number(spec, "scaleY", 1, &bone.scaleY) || !number(spec, "length", 0, &bone.length))
            return false;
        // The lookup sees only the bones already added, so a second use of a name is found before
        // the bone goes in.
        if (bone.name.empty() || _data.findBone(bone.name) >= 0)
            return fail("a bone without a name or with a name taken");
        if (!parent.empty()) {
            // A parent has to come earlier in the array, so its index is smaller than the child's.
            // That rules out cycles and a bone that is its own parent, and lets a single forward
            // pass meet parents before children. A bone without a parent name keeps the default
            // index.
            bone.parent = _data.findBone(parent);
            if (bone.parent < 0)
                return fail("bone " + bone.name + ": parent " + parent + " is not an earlier bone");
        }
        // Only places and lengths are scaled; rotation and the scale factors have no length unit.
        // At a scale of 0.5, an x of 40 is stored as 20.
        bone.x *= _scale;
        bone.y *= _scale;
        bone.length *= _scale;
        _data.bones.push_back(std::move(bone));
    }
    return true;
}

// Slots keep the order of the array, and a slot's position is the index used by skins and
// timelines.
bool Reader::readSlots(const Value& slots)
{
    if (slots.Size() > kMaxSlots)
        return fail("too many slots");
    for (const Value& spec : slots.GetArray()) {
        if (!spec.IsObject())
            return fail("a slot is not an object");
        SlotData slot;
        std::string bone;
        // The attachment name is stored without a lookup, because the skins that hold the
        // attachments are read after the slots.
        if (!text(spec, "name", "", &slot.name) || !text(spec, "bone", "", &bone) ||
            !color(spec, "color", &slot.color) || !text(spec, "attachment", "", &slot.attachment))
            return false;
        if (slot.name.empty() || _data.findSlot(slot.name) >= 0)
            return fail("a slot without a name or with a name taken");
        // A slot without "bone" fails here too: it looks for the empty name, which readBones()
        // does not accept for a bone.
        slot.bone = _data.findBone(bone);
        if (slot.bone < 0)
            return fail("slot " + slot.name + ": no bone " + bone);
        _data.slots.push_back(std::move(slot));
    }
    return true;
}

// Reads one image placed on a slot. The name of the atlas region defaults to the attachment's own
// name.
bool Reader::readAttachment(const std::string& name, const Value& spec, RegionAttachment* out)
{
    if (!spec.IsObject())
        return fail("attachment " + name + " is not an object");
    std::string region;
    out->name = name;
    if (!text(spec, "region", name, &region) || !number(spec, "x", 0, &out->x) || !number(spec, "y", 0, &out->y) ||
        !number(spec, "rotation", 0, &out->rotation) || !number(spec, "scaleX", 1, &out->scaleX) ||
        !number(spec, "scaleY", 1, &out->scaleY))
        return false;
    // Without an atlas no region can be found, so the first attachment fails the load; a skeleton
    // that has no attachments can still be read.
    out->region = _data.atlas ? _data.atlas->findRegion(region) : nullptr;
    if (!out->region)
        return fail("attachment " + name + ": the atlas has no region " + region);
    // Needs the region found above, as its size is the fallback. Either size is scaled afterwards:
    // at 0.5, a region 100 wide gives 50, and an explicit "width" of 80 gives 40.
    if (!number(spec, "width", static_cast<float>(out->region->width), &out->width) ||
        !number(spec, "height", static_cast<float>(out->region->height), &out->height))
        return false;
    out->x *= _scale;
    out->y *= _scale;
    out->width *= _scale;
    out->height *= _scale;
    // Comes last, when the place and size are final. The renderer takes the corners from offsets
    // and not from these fields, so a later change to a field would not show by itself.
    out->computeOffsets();
    return true;
}

bool Reader::readSkins(const Value& skins)
{
    if (skins.MemberCount() > kMaxNamed)
        return fail("too many skins");
    // Runs across the skins, slots and attachments of the whole document, so many small skins
    // can't add up to more than the limit. The 65536th attachment is still accepted, the next one
    // is not.
    size_t attachments = 0;
    for (auto skinIt = skins.MemberBegin(); skinIt != skins.MemberEnd(); ++skinIt) {
        if (!skinIt->value.IsObject())
            return fail("a skin is not an object");
        auto skin = std::make_unique<Skin>();
        skin->name = skinIt->name.GetString();
        // A parsed JSON object can hold the same key twice, so repeated names have to be looked
        // for.
        if (_data.findSkin(skin->name))
            return fail("skin " + skin->name + " twice");
        for (auto slotIt = skinIt->value.MemberBegin(); slotIt != skinIt->value.MemberEnd(); ++slotIt) {
            const int slot = _data.findSlot(slotIt->name.GetString());
            if (slot < 0)
                return fail(std::string("skin ") + skin->name + ": no slot " + slotIt->name.GetString());
            if (!slotIt->value.IsObject())
                return fail("a skin's slot entry is not an object");
            for (auto it = slotIt->value.MemberBegin(); it != slotIt->value.MemberEnd(); ++it) {
                if (++attachments > kMaxNamed)
                    return fail("too many attachments");
                RegionAttachment attachment;
                if (!readAttachment(it->name.GetString(), it->value, &attachment))
                    return false;
                // std::move is only a cast here; the name is still intact when it serves as the
                // key, and the contents move in the assignment. If a name is repeated within a
                // slot, the later attachment replaces the earlier one.
                skin->attachments[slot][attachment.name] = std::move(attachment);
            }
        }
        // The pointer stays valid after the push below: moving the unique_ptr hands over ownership
        // but leaves the Skin at its address.
        if (skin->name == "default")
            _data.defaultSkin = skin.get();
        _data.skins.push_back(std::move(skin));
    }
    return true;
}

// The values read here are the defaults for event keys that leave them out, see readEventKeys().
bool Reader::readEvents(const Value& events)
{
    if (events.MemberCount() > kMaxNamed)
        return fail("too many events");
    for (auto it = events.MemberBegin(); it != events.MemberEnd(); ++it) {
        if (!it->value.IsObject())
            return fail("an event is not an object");
        auto event = std::make_unique<EventData>();
        event->name = it->name.GetString();
        float intValue = 0;
        if (!number(it->value, "int", 0, &intValue) || !number(it->value, "float", 0, &event->floatValue) ||
            !text(it->value, "string", "", &event->stringValue))
            return false;
        // Converting a float outside the range of int is undefined, so the magnitude must be below
        // 2 to the power 31 before the cast. The cast drops fractions: 2.9 becomes 2 and -2.9
        // becomes -2.
        if (!(std::fabs(intValue) < 2147483648.0f))
            return fail("event " + event->name + ": \"int\" is out of range");
        event->intValue = static_cast<int>(intValue);
        if (_data.findEvent(event->name))
            return fail("event " + event->name + " twice");
        _data.events.push_back(std::move(event));
    }
    return true;
}

// Adds one timeline for each kind of key list a bone has. The bone is stored by index, so the
// bones must have been read before.
bool Reader::readBoneTimelines(const Value& bones, std::vector<std::unique_ptr<Timeline>>* out)
{
    // One row for each kind of timeline: its JSON key, the names of its values, the value used
    // when one is missing, and whether lengths are scaled. Rotation has a single value, "angle",
    // kept in x. A missing scale axis is 1, not 0, which would flatten the bone.
    static const struct
    {
        const char* key;
        BoneTimeline::Property property;
        const char* xName;
        const char* yName;
        float fallback;
        bool scaled;
    } kinds[] = {{"rotate", BoneTimeline::Property::Rotate, "angle", nullptr, 0, false},
                 {"translate", BoneTimeline::Property::Translate, "x", "y", 0, true},
                 {"scale", BoneTimeline::Property::Scale, "x", "y", 1, false}};
    for (auto boneIt = bones.MemberBegin(); boneIt != bones.MemberEnd(); ++boneIt) {
        const int bone = _data.findBone(boneIt->name.GetString());
        if (bone < 0)
            return fail(std::string("animation keys an unknown bone ") + boneIt->name.GetString());
        if (!boneIt->value.IsObject())
            return fail("a bone's timelines are not an object");
        for (const auto& kind : kinds) {
            const Value* keys = member(boneIt->value, kind.key, &Value::IsArray, "an array");
            // An absent list just moves on to the next kind; a list of the wrong type ends the
            // load.
            if (!keys) {
                if (!_error.empty())
                    return false;
                continue;
            }
            // An empty list is refused, so a timeline is built with at least one key.
            if (keys->Size() == 0 || keys->Size() > kMaxNamed)
                return fail(std::string("a ") + kind.key + " timeline's key count is out of range");
            std::vector<BoneKey> frames(keys->Size());
            for (rapidjson::SizeType i = 0; i < keys->Size(); ++i) {
                const Value& key = (*keys)[i];
                BoneKey& frame = frames[i];
                // time() goes first because it checks that the key is an object. For rotation
                // yName is null and y keeps its default.
                if (!time(key, &frame.time) || !curve(key, &frame.curve) ||
                    !number(key, kind.xName, kind.fallback, &frame.x) ||
                    (kind.yName && !number(key, kind.yName, kind.fallback, &frame.y)))
                    return false;
                // True for translation only. The offsets must be in the same scaled units as the
                // bone places from readBones().
                if (kind.scaled) {
                    frame.x *= _scale;
                    frame.y *= _scale;
                }
            }
            out->push_back(std::make_unique<BoneTimeline>(kind.property, bone, std::move(frames)));
        }
    }
    return true;
}

// Works like readBoneTimelines(), for attachment changes and colours. The attachment keys have no
// curve, since a name can't be blended.
bool Reader::readSlotTimelines(const Value& slots, std::vector<std::unique_ptr<Timeline>>* out)
{
    for (auto slotIt = slots.MemberBegin(); slotIt != slots.MemberEnd(); ++slotIt) {
        const int slot = _data.findSlot(slotIt->name.GetString());
        if (slot < 0)
            return fail(std::string("animation keys an unknown slot ") + slotIt->name.GetString());
        if (!slotIt->value.IsObject())
            return fail("a slot's timelines are not an object");
        if (const Value* keys = member(slotIt->value, "attachment", &Value::IsArray, "an array")) {
            if (keys->Size() == 0 || keys->Size() > kMaxNamed)
                return fail("an attachment timeline's key count is out of range");
            std::vector<AttachmentKey> frames(keys->Size());
            // A key without a name yields the empty string. Names are not compared with the skins
            // here.
            for (rapidjson::SizeType i = 0; i < keys->Size(); ++i)
                if (!time((*keys)[i], &frames[i].time) || !text((*keys)[i], "name", "", &frames[i].name))
                    return false;
            out->push_back(std::make_unique<AttachmentTimeline>(slot, std::move(frames)));
        }
        if (const Value* keys = member(slotIt->value, "color", &Value::IsArray, "an array")) {
            if (keys->Size() == 0 || keys->Size() > kMaxNamed)
                return fail("a colour timeline's key count is out of range");
            std::vector<ColorKey> frames(keys->Size());
            for (rapidjson::SizeType i = 0; i < keys->Size(); ++i)
                if (!time((*keys)[i], &frames[i].time) || !curve((*keys)[i], &frames[i].curve) ||
                    !color((*keys)[i], "color", &frames[i].color))
                    return false;
            out->push_back(std::make_unique<ColorTimeline>(slot, std::move(frames)));
        }
        // One test for both lookups above. A wrong type in "attachment" does not stop the colour
        // keys from being read, but the slot still ends in failure with the first message.
        if (!_error.empty())
            return false;
    }
    return true;
}

// An empty list is accepted here, unlike for timelines: an animation without events is ordinary.
bool Reader::readEventKeys(const Value& keys, std::vector<Event>* out)
{
    if (keys.Size() > kMaxNamed)
        return fail("too many event keys");
    for (const Value& key : keys.GetArray()) {
        Event event;
        std::string name;
        if (!time(key, &event.time) || !text(key, "name", "", &name))
            return false;
        // Tested before use, as the defaults below are read through this pointer.
        event.data = _data.findEvent(name);
        if (!event.data)
            return fail("an event key names no event: " + name);
        float intValue = 0;
        // Values missing from the key come from the event's definition. If the event defines
        // "float" as 0.5 and the key has none, the key gets 0.5.
        if (!number(key, "int", static_cast<float>(event.data->intValue), &intValue) ||
            !number(key, "float", event.data->floatValue, &event.floatValue) ||
            !text(key, "string", event.data->stringValue, &event.stringValue))
            return false;
        if (!(std::fabs(intValue) < 2147483648.0f))
            return fail("an event key's \"int\" is out of range");
        event.intValue = static_cast<int>(intValue);
        out->push_back(std::move(event));
    }
    return true;
}

// Collects timelines and events in local lists and adds the animation to the data only after the
// last check, so a failed one leaves nothing behind.
bool Reader::readAnimation(const std::string& name, const Value& spec)
{
    if (!spec.IsObject())
        return fail("animation " + name + " is not an object");
    std::vector<std::unique_ptr<Timeline>> timelines;
    std::vector<Event> events;
    // A wrong type gives null here and reading goes on; the test of _error after the duration
    // catches it, for the slots and events as well.
    if (const Value* bones = member(spec, "bones", &Value::IsObject, "an object"))
        if (!readBoneTimelines(*bones, &timelines))
            return false;
    if (const Value* slots = member(spec, "slots", &Value::IsObject, "an object"))
        if (!readSlotTimelines(*slots, &timelines))
            return false;
    if (const Value* keys = member(spec, "events", &Value::IsArray, "an array"))
        if (!readEventKeys(*keys, &events))
            return false;
    // The default duration is the latest end among the timelines and events, so an event after the
    // last pose key still falls inside the animation. An explicit "duration" replaces it:
    // timelines ending at 1.5 and an event at 2 give 2, but "duration": 3 gives 3.
    float duration = 0;
    for (const auto& timeline : timelines)
        duration = std::max(duration, timeline->duration());
    for (const Event& event : events)
        duration = std::max(duration, event.time);
    if (!number(spec, "duration", duration, &duration) || !_error.empty())
        return false;
    // number() alone would let through an explicit duration that is negative or far too long.
    if (duration < 0 || duration > kMaxTime)
        return fail("animation " + name + ": \"duration\" is out of range");
    if (_data.findAnimation(name))
        return fail("animation " + name + " twice");
    _data.animations.push_back(
        std::make_unique<Animation>(name, std::move(timelines), std::move(events), duration));
    return true;
}

} // namespace

std::shared_ptr<SkeletonData> SkeletonData::createFromJson(const std::string& json,
                                                           const std::shared_ptr<Atlas>& atlas, float scale,
                                                           const std::string& nameForLog)
{
    rapidjson::Document document;
    const rapidjson::ParseResult parsed = cocos2d::parseJson(document, json, 64);
    if (!parsed) {
        cocos2d::log("-----spine skeleton %s: not JSON (offset %zu)-----", nameForLog.c_str(), parsed.Offset());
        return nullptr;
    }
    auto data = std::make_shared<SkeletonData>();
    // Set before reading, since readAttachment() looks for regions in it.
    data->atlas = atlas;
    Reader reader(*data, scale);
    // On failure the half-filled data is released with its only owner, so callers get either a
    // complete skeleton or null.
    if (!reader.read(document)) {
        cocos2d::log("-----spine skeleton %s: %s-----", nameForLog.c_str(), reader.error().c_str());
        return nullptr;
    }
    return data;
}

std::shared_ptr<SkeletonData> SkeletonData::createFromFile(const std::string& jsonFile,
                                                           const std::shared_ptr<Atlas>& atlas, float scale)
{
    auto* files = cocos2d::FileUtils::getInstance();
    // An empty name is not passed to the path search and is reported as not found.
    const std::string fullPath = jsonFile.empty() ? std::string() : files->fullPathForFilename(jsonFile);
    if (fullPath.empty() || !files->isFileExist(fullPath)) {
        cocos2d::log("-----spine skeleton file not found: %s-----", jsonFile.c_str());
        return nullptr;
    }
    // The name is logged as the caller gave it, not as the resolved path.
    return createFromJson(files->getStringFromFile(fullPath), atlas, scale, jsonFile);
}

} // namespace spine
