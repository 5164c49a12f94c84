/*
 * Builds timeline actions from JSON text and keeps one finished action per file name. A load looks
 * in the map first, then parses the text and passes its "timeline" object down through animations,
 * nodes, timelines and frames, each level reading its values through a Fields object. Faults are
 * contained where they occur: a bad frame, timeline, animation or node is left out and the rest is
 * still built. The create functions clone the stored action, so that what runs is separate from
 * what is cached.
 */
#include "engine/cocostudio/timeline/ActionTimelineCache.h"

#include <cmath>
#include <functional>
#include <limits>

#include "engine/base/JsonDocument.h"
#include "engine/cocostudio/ArmatureDatas.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

using namespace cocos2d;

namespace cocostudio {
namespace timeline {

namespace {

// Owned here: made by getInstance and deleted by destroyInstance. The constructor is public, so
// other caches can exist beside it, each with its own map.
ActionTimelineCache* s_sharedCache = nullptr;

// Bounds on what one document may ask for.
constexpr int kMaxFrameIndex = 1000000;
constexpr rapidjson::SizeType kMaxNodes = 10000;
constexpr rapidjson::SizeType kMaxTimelinesPerNode = 64;
constexpr rapidjson::SizeType kMaxAnimations = 1024;
// The node and timeline limits still allow 10000 * 64 = 640000 timelines, and neither bounds the
// frames inside one, so frames are capped by a running total instead.
constexpr size_t kMaxFrames = 1000000; // in the whole document

// Reads the fields of one JSON object; the first field that is present but
// malformed marks the reading failed and is named in `fault`.
class Fields
{
public:
    // Keeps a reference, so the JSON object must outlive this reader. The value must already be
    // known to be an object, because the member lookup requires one.
    explicit Fields(const rapidjson::Value& object) : _object(object) {}

    // A missing field is no fault. Callers can read several fields in a row and check once at the
    // end, since a failed read still returns a usable fallback.
    bool ok() const { return _fault.empty(); }
    const std::string& fault() const { return _fault; }

    float number(const char* key, float fallback)
    {
        const rapidjson::Value* value = find(key);
        if (!value)
            return fallback;
        // 1e39 is a finite double but exceeds the largest float, about 3.4e38, so it is refused
        // here before GetFloat narrows it.
        if (!value->IsNumber() || !std::isfinite(value->GetDouble()) ||
            std::fabs(value->GetDouble()) > std::numeric_limits<float>::max())
            return failed(key, fallback);
        return value->GetFloat();
    }

    // Both bounds are inclusive and apply only to a value that is present. The fallback is not
    // checked, so a caller may pass one outside the range to recognise a missing field.
    int integer(const char* key, int fallback, int low, int high)
    {
        const rapidjson::Value* value = find(key);
        if (!value)
            return fallback;
        // Written as a negated "inside the range" test so that NaN, which fails every comparison,
        // is refused as well. The test must come before the cast, which is undefined for a double
        // that int cannot hold.
        if (!value->IsNumber() || !(value->GetDouble() >= low && value->GetDouble() <= high))
            return failed(key, fallback);
        // Drops the fraction: 2.7 reads as 2. With a low bound of 0, -0.5 has already been refused
        // rather than becoming 0.
        return static_cast<int>(value->GetDouble());
    }

    bool flag(const char* key, bool fallback)
    {
        const rapidjson::Value* value = find(key);
        if (!value)
            return fallback;
        // Only true and false are accepted; the numbers 0 and 1 count as malformed.
        if (!value->IsBool())
            return failed(key, fallback);
        return value->GetBool();
    }

    // Missing and empty text both come back as an empty string; only a value of another type is a
    // fault.
    std::string text(const char* key)
    {
        const rapidjson::Value* value = find(key);
        if (!value)
            return {};
        if (!value->IsString())
            return failed(key, std::string());
        // The explicit length keeps any zero character inside the string, and the copy lets the
        // result outlive the document.
        return std::string(value->GetString(), value->GetStringLength());
    }

    // Null means either missing or not an array; ok() tells the two apart. The pointer leads into
    // the document and is valid only as long as that is.
    const rapidjson::Value* array(const char* key)
    {
        const rapidjson::Value* value = find(key);
        if (value && !value->IsArray())
            return failed(key, nullptr);
        return value;
    }

private:
    const rapidjson::Value* find(const char* key) const
    {
        const auto member = _object.FindMember(key);
        return member == _object.MemberEnd() ? nullptr : &member->value;
    }

    template <class T>
    T failed(const char* key, T fallback)
    {
        // Later faults do not overwrite the first. An empty name stands for "no fault", so keys
        // must not be empty.
        if (_fault.empty())
            _fault = key;
        return fallback;
    }

    const rapidjson::Value& _object;
    std::string _fault;
};

// Fills a frame of one property kind from its JSON object.
using FrameReader = std::function<Frame*(Fields&)>;

// x goes into a local first because the order in which arguments are evaluated is not fixed; this
// way a fault in both coordinates is reported as "x".
Vec2 pair(Fields& fields, float fallback)
{
    const float x = fields.number("x", fallback);
    return Vec2(x, fields.number("y", fallback));
}

// A missing type means looping. Null is returned only for an unknown type, which is logged here;
// other malformed fields are left in `fields` for readFrame to report.
Frame* readInnerAction(Fields& fields)
{
    auto* frame = InnerActionFrame::create();
    const std::string type = fields.text("type");
    if (type == "once")
        frame->setInnerActionType(NoLoopAction);
    else if (type == "single")
        frame->setInnerActionType(SingleFrame);
    else if (!type.empty() && type != "loop") {
        cocos2d::log("-----Timeline: unknown inner action type %s----", type.c_str());
        return nullptr;
    }
    frame->setStartFrameIndex(fields.integer("start", 0, 0, kMaxFrameIndex));
    frame->setEndFrameIndex(fields.integer("end", 0, 0, kMaxFrameIndex));
    frame->setSingleFrameIndex(fields.integer("single", 0, 0, kMaxFrameIndex));
    const std::string animation = fields.text("animation");
    // A name takes the place of the start and end indices when the frame is entered, except for
    // the "single" type, which uses neither.
    frame->setEnterWithName(!animation.empty());
    frame->setAnimationName(animation);
    return frame;
}

// The property names of the document and how each reads its frames.
const FrameReader* readerOf(const std::string& property)
{
    static const std::pair<const char*, FrameReader> readers[] = {
        {"Visible", [](Fields& f) -> Frame* {
             auto* frame = VisibleFrame::create();
             frame->setVisible(f.flag("visible", true));
             return frame;
         }},
        {"Texture", [](Fields& f) -> Frame* {
             auto* frame = TextureFrame::create();
             frame->setTextureName(f.text("texture"));
             return frame;
         }},
        {"Rotation", [](Fields& f) -> Frame* {
             auto* frame = RotationFrame::create();
             frame->setRotation(f.number("rotation", 0));
             return frame;
         }},
        {"Skew", [](Fields& f) -> Frame* {
             auto* frame = SkewFrame::create();
             const Vec2 skew = pair(f, 0);
             frame->setSkewX(skew.x);
             frame->setSkewY(skew.y);
             return frame;
         }},
        {"RotationSkew", [](Fields& f) -> Frame* {
             auto* frame = RotationSkewFrame::create();
             const Vec2 skew = pair(f, 0);
             frame->setSkewX(skew.x);
             frame->setSkewY(skew.y);
             return frame;
         }},
        {"Position", [](Fields& f) -> Frame* {
             auto* frame = PositionFrame::create();
             frame->setPosition(pair(f, 0));
             return frame;
         }},
        {"Scale", [](Fields& f) -> Frame* {
             auto* frame = ScaleFrame::create();
             // The fallback is 1, so an axis that is left out keeps its natural size: {"x": 2}
             // gives the scale (2, 1).
             const Vec2 scale = pair(f, 1);
             frame->setScaleX(scale.x);
             frame->setScaleY(scale.y);
             return frame;
         }},
        {"AnchorPoint", [](Fields& f) -> Frame* {
             auto* frame = AnchorPointFrame::create();
             frame->setAnchorPoint(pair(f, 0));
             return frame;
         }},
        {"InnerAction", readInnerAction},
        {"Color", [](Fields& f) -> Frame* {
             auto* frame = ColorFrame::create();
             // Missing channels default to 255, so an empty colour is white. The range 0 to 255
             // makes the casts to uint8_t lossless.
             const int r = f.integer("r", 255, 0, 255), g = f.integer("g", 255, 0, 255);
             frame->setColor(Color3B(static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                     static_cast<uint8_t>(f.integer("b", 255, 0, 255))));
             return frame;
         }},
        {"Alpha", [](Fields& f) -> Frame* {
             auto* frame = AlphaFrame::create();
             frame->setAlpha(static_cast<uint8_t>(f.integer("alpha", 255, 0, 255)));
             return frame;
         }},
        {"Event", [](Fields& f) -> Frame* {
             auto* frame = EventFrame::create();
             frame->setEvent(f.text("event"));
             return frame;
         }},
        {"ZOrder", [](Fields& f) -> Frame* {
             auto* frame = ZOrderFrame::create();
             frame->setZOrder(f.integer("zOrder", 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
             return frame;
         }},
    };
    // Bound by reference on purpose: a copied pair would make the returned address point at a
    // local.
    for (const auto& [name, reader] : readers)
        if (property == name)
            return &reader;
    return nullptr;
}

// One key frame, or null (logged) when the object is malformed.
Frame* readFrame(const FrameReader& reader, const rapidjson::Value& json, const std::string& property)
{
    if (!json.IsObject()) {
        cocos2d::log("-----Timeline: a %s frame is not an object----", property.c_str());
        return nullptr;
    }
    Fields fields(json);
    // -1 lies outside the accepted range, so it can only mean that the index is missing. An index
    // written as -1 is a fault of its own.
    const int index = fields.integer("index", -1, 0, kMaxFrameIndex);
    const bool tween = fields.flag("tween", true);
    const int easing = fields.integer("easing", 0, 0, TWEEN_EASING_MAX);
    Frame* frame = nullptr;
    // The kind's reader runs only when the common fields are good, so at most one line is logged
    // for each bad frame.
    if (fields.ok() && index >= 0) {
        frame = reader(fields);
        if (!frame) // the reader said why
            return nullptr;
    }
    // Checked again because the reader may have hit a bad field of its own. If no fault is
    // recorded at this point, the index was missing, hence the literal name in the message. A
    // rejected frame is autoreleased and needs no cleanup.
    if (!frame || !fields.ok()) {
        cocos2d::log("-----Timeline: skipped a %s frame: bad \"%s\"----", property.c_str(),
            fields.ok() ? "index" : fields.fault().c_str());
        return nullptr;
    }
    frame->setFrameIndex(static_cast<unsigned int>(index));
    // isTween() still returns what the constructor chose, so a document can switch tweening off
    // but cannot switch it on for a kind that has none.
    frame->setTween(tween && frame->isTween()); // discrete kinds never tween
    frame->setTweenType(easing);
    return frame;
}

// `frameBudget` is shared by all nodes of the document and goes down as frames are accepted, so
// the order of the nodes decides which frames fit.
void readTimelines(ActionTimeline& action, int actionTag, const rapidjson::Value& list, size_t& frameBudget)
{
    rapidjson::SizeType taken = 0;
    for (const auto& json : list.GetArray()) {
        // Counts accepted timelines only; entries with an unknown property do not use up the
        // limit.
        if (taken == kMaxTimelinesPerNode) {
            cocos2d::log("-----Timeline: node %d has more than %u timelines; the rest are skipped----", actionTag,
                kMaxTimelinesPerNode);
            return;
        }
        if (!json.IsObject())
            continue;
        Fields fields(json);
        const std::string property = fields.text("property");
        const FrameReader* reader = readerOf(property);
        const rapidjson::Value* frames = fields.array("frames");
        // Also taken when "property" or "frames" has the wrong type, in which case the text
        // printed may be empty or a known name.
        if (!reader || !fields.ok()) {
            cocos2d::log("-----Timeline: skipped the timeline of unknown property %s----", property.c_str());
            continue;
        }
        // A timeline without "frames" is accepted too: it is added empty and counts towards the
        // limit.
        ++taken;
        Timeline* timeline = Timeline::create();
        timeline->setActionTag(actionTag);
        if (frames)
            for (const auto& frameJson : frames->GetArray()) {
                // Only this frame loop ends here; the timeline is still added below with the
                // frames it already has.
                if (frameBudget == 0) {
                    cocos2d::log("-----Timeline: more than %zu frames; the rest are skipped----", kMaxFrames);
                    break;
                }
                if (Frame* frame = readFrame(*reader, frameJson, property)) {
                    timeline->addFrame(frame);
                    --frameBudget;
                }
            }
        action.addTimeline(timeline);
    }
}

} // namespace

ActionTimeline* ActionTimelineCache::createActionFromTimelineObject(const rapidjson::Value& timeline)
{
    if (!timeline.IsObject())
        return nullptr;
    ActionTimeline* action = ActionTimeline::create();
    Fields fields(timeline);
    action->setDuration(fields.integer("duration", 0, 0, kMaxFrameIndex));
    action->setTimeSpeed(fields.number("speed", 1));
    const rapidjson::Value* animations = fields.array("animations");
    const rapidjson::Value* nodes = fields.array("nodes");
    // Logged but not fatal: each bad field has already been replaced by its fallback (duration 0,
    // speed 1) or, for an array, by null, which skips that section. Only the first fault is named.
    if (!fields.ok())
        cocos2d::log("-----Timeline: bad \"%s\" in the timeline object----", fields.fault().c_str());

    if (animations) {
        rapidjson::SizeType count = 0;
        for (const auto& json : animations->GetArray()) {
            if (!json.IsObject())
                continue;
            // The old value is compared, so objects 1 to 1024 see 0 to 1023 and pass, and the next
            // one stops the loop. Malformed objects count as well, unlike entries that are not
            // objects.
            if (count++ == kMaxAnimations) {
                cocos2d::log("-----Timeline: more than %u animations; the rest are skipped----", kMaxAnimations);
                break;
            }
            Fields info(json);
            const std::string name = info.text("name");
            const int start = info.integer("start", 0, 0, kMaxFrameIndex);
            const int end = info.integer("end", 0, 0, kMaxFrameIndex);
            // Equal start and end are allowed and describe a single frame. A name is required
            // because animations are looked up by it.
            if (!info.ok() || name.empty() || end < start) {
                cocos2d::log("-----Timeline: skipped the animation %s----", name.c_str());
                continue;
            }
            action->addAnimationInfo(AnimationInfo(name, start, end));
        }
    }

    if (nodes) {
        // Set once, outside the node loop, so the limit holds for the whole document and not for
        // each node.
        size_t frameBudget = kMaxFrames;
        rapidjson::SizeType count = 0;
        for (const auto& json : nodes->GetArray()) {
            if (!json.IsObject())
                continue;
            if (count++ == kMaxNodes) {
                cocos2d::log("-----Timeline: more than %u nodes; the rest are skipped----", kMaxNodes);
                break;
            }
            Fields node(json);
            // Any int is a valid tag, negative ones included; a node without the field gets 0.
            const int tag = node.integer("actionTag", 0, std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max());
            const rapidjson::Value* timelines = node.array("timelines");
            if (!node.ok()) {
                cocos2d::log("-----Timeline: skipped a node: bad \"%s\"----", node.fault().c_str());
                continue;
            }
            if (timelines)
                readTimelines(*action, tag, *timelines, frameBudget);
        }
    }
    return action;
}

// --- the cache ---

ActionTimelineCache* ActionTimelineCache::getInstance()
{
    // Also runs after destroyInstance, which leaves the pointer null, so the next call starts with
    // an empty cache.
    if (!s_sharedCache)
        s_sharedCache = new ActionTimelineCache();
    return s_sharedCache;
}

void ActionTimelineCache::destroyInstance() { CC_SAFE_DELETE(s_sharedCache); }

ActionTimelineCache::ActionTimelineCache() = default;

ActionTimelineCache::~ActionTimelineCache() = default;

void ActionTimelineCache::purge() { _actions.clear(); }

void ActionTimelineCache::init() { _actions.clear(); }

// The next load of this name reads the file again, which makes this the way to pick up changed
// content.
void ActionTimelineCache::removeAction(const std::string& fileName) { _actions.erase(fileName); }

ActionTimeline* ActionTimelineCache::createAction(const std::string& fileName)
{
    return getInstance()->createActionFromJson(fileName);
}

ActionTimeline* ActionTimelineCache::createActionFromJson(const std::string& fileName)
{
    ActionTimeline* action = loadAnimationActionWithFile(fileName);
    // The caller gets its own copy to run, so starting, pausing or seeking it does not disturb the
    // cached one or other clones.
    return action ? action->clone() : nullptr;
}

ActionTimeline* ActionTimelineCache::createActionWithFlatBuffersFile(const std::string& fileName)
{
    return createActionFromJson(fileName);
}

ActionTimeline* ActionTimelineCache::createActionWithFlatBuffersForSimulator(const std::string& fileName)
{
    return createActionFromJson(fileName);
}

ActionTimeline* ActionTimelineCache::loadAnimationActionWithFile(const std::string& fileName)
{
    // Asked before the file system, so an action stored by loadAnimationActionWithContent is found
    // even when no file of that name exists.
    if (ActionTimeline* cached = _actions.at(fileName))
        return cached;
    FileUtils* files = FileUtils::getInstance();
    if (fileName.empty() || !files->isFileExist(fileName)) {
        cocos2d::log("-----ActionTimelineCache: no file %s----", fileName.c_str());
        return nullptr;
    }
    return loadAnimationActionWithContent(fileName, files->getStringFromFile(fileName));
}

ActionTimeline* ActionTimelineCache::loadAnimationActionWithFlatBuffersFile(const std::string& fileName)
{
    return loadAnimationActionWithFile(fileName);
}

ActionTimeline* ActionTimelineCache::loadAnimationActionWithContent(const std::string& fileName,
                                                                   const std::string& content)
{
    // With a cached name `content` is not even parsed; call removeAction first to replace the
    // action.
    if (ActionTimeline* cached = _actions.at(fileName))
        return cached;
    // Lives for this call only. That is enough because the text fields are copied out and no
    // pointer into the document is kept in the action.
    rapidjson::Document document;
    const rapidjson::ParseResult parsed = parseJson(document, content);
    // Valid JSON with another top level, such as [], is refused too. It has no parse error, so
    // offset 0 is logged for it.
    if (!parsed || !document.IsObject()) {
        cocos2d::log("-----ActionTimelineCache: %s is not a JSON document (offset %zu)----", fileName.c_str(),
            parsed ? size_t(0) : parsed.Offset());
        return nullptr;
    }
    const auto timeline = document.FindMember("timeline");
    // A document without timelines animates nothing, but is not an error.
    static const rapidjson::Value empty(rapidjson::kObjectType);
    // Without a "timeline" member the result is an action of duration 0 and speed 1 with no
    // timelines, and it is cached like any other. A member that is present but not an object gives
    // null.
    ActionTimeline* action =
        createActionFromTimelineObject(timeline == document.MemberEnd() ? empty : timeline->value);
    if (!action) {
        cocos2d::log("-----ActionTimelineCache: the timeline of %s is not an object----", fileName.c_str());
        return nullptr;
    }
    // Reached only with a finished action, so a failed load leaves the name free and the next call
    // tries again.
    _actions.insert(fileName, action);
    return action;
}

} // namespace timeline
} // namespace cocostudio
