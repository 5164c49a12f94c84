/*
 * Keeps animations under their names in one shared cache and fills it from animation lists.
 * addAnimationsWithFile reads a list and passes its dictionary to addAnimationsWithDictionary,
 * which loads the sprite sheets the list names and then picks the parser for its format. The
 * sheets must come first, because both parsers look up their frames by name in the
 * SpriteFrameCache. An entry that cannot be used is skipped and the others still load.
 */
#include "engine/2d/AnimationCache.h"

#include "engine/2d/Animation.h"
#include "engine/2d/PropertyList.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {
namespace {

AnimationCache* s_sharedAnimationCache = nullptr;

} // namespace

AnimationCache* AnimationCache::getInstance()
{
    // Created on first use and without a lock, so calls must come from one thread.
    if (!s_sharedAnimationCache) {
        s_sharedAnimationCache = new AnimationCache();
        s_sharedAnimationCache->init();
    }
    return s_sharedAnimationCache;
}

void AnimationCache::destroyInstance()
{
    // The pointer is also set to null, so the next getInstance makes a new, empty cache and the
    // lists have to be loaded again.
    CC_SAFE_RELEASE_NULL(s_sharedAnimationCache);
}

AnimationCache::~AnimationCache() = default;

bool AnimationCache::init()
{
    return true;
}

void AnimationCache::addAnimation(Animation* animation, const std::string& name)
{
    if (animation)
        _animations.insert(name, animation);
}

void AnimationCache::removeAnimation(const std::string& name)
{
    if (!name.empty())
        _animations.erase(name);
}

Animation* AnimationCache::getAnimation(const std::string& name)
{
    return _animations.at(name);
}

// Format 1: "frames" is a plain list of sprite frame names, each shown for one unit, and "delay"
// is the seconds per unit. Four names with a delay of 0.1 make one loop of 0.4 seconds.
void AnimationCache::parseVersion1(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& item : animations) {
        if (item.second.getType() != Value::Type::MAP)
            continue;
        const ValueMap& description = item.second.asValueMap();
        const Value& names = valueAt(description, "frames");
        if (names.getType() != Value::Type::VECTOR) {
            log("-----AnimationCache: animation %s has no frames-----", item.first.c_str());
            continue;
        }
        Vector<AnimationFrame*> frames;
        for (const Value& name : names.asValueVector()) {
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(name.asString());
            // An unknown name is left out and the animation gets shorter: four names with one
            // unknown, at 0.1 seconds each, last 0.3 seconds.
            if (spriteFrame)
                frames.pushBack(AnimationFrame::create(spriteFrame, 1.0f, ValueMap()));
        }
        // Nothing is inserted in this case, so an animation already stored under the name stays.
        if (frames.empty()) {
            log("-----AnimationCache: animation %s has no usable frames-----", item.first.c_str());
            continue;
        }
        _animations.insert(item.first, Animation::create(frames, valueAt(description, "delay").asFloat(), 1));
    }
}

// Format 2: each frame is a map with its own length and optional user information. Frames of 1 and
// 3 delay units at 0.1 seconds per unit last 0.4 seconds a loop.
void AnimationCache::parseVersion2(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& item : animations) {
        if (item.second.getType() != Value::Type::MAP)
            continue;
        const ValueMap& description = item.second.asValueMap();
        const Value& entries = valueAt(description, "frames");
        if (entries.getType() != Value::Type::VECTOR) {
            log("-----AnimationCache: animation %s has no frames-----", item.first.c_str());
            continue;
        }
        Vector<AnimationFrame*> frames;
        for (const Value& entry : entries.asValueVector()) {
            if (entry.getType() != Value::Type::MAP)
                continue;
            const ValueMap& frameDescription = entry.asValueMap();
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(valueAt(frameDescription, "spriteframe").asString());
            if (!spriteFrame)
                continue;
            const Value& notification = valueAt(frameDescription, "notification");
            // A notification that is missing or not a map becomes empty user information; the
            // frame itself is still used.
            const ValueMap userInfo =
                notification.getType() == Value::Type::MAP ? notification.asValueMap() : ValueMap();
            frames.pushBack(AnimationFrame::create(spriteFrame, valueAt(frameDescription, "delayUnits").asFloat(),
                                                   userInfo));
        }
        if (frames.empty()) {
            log("-----AnimationCache: animation %s has no usable frames-----", item.first.c_str());
            continue;
        }
        const Value& loops = valueAt(description, "loops");
        // A missing entry means one loop. Negative counts become 0 before the cast, which would
        // otherwise turn -1 into 4294967295.
        const int loopCount = loops.isNull() ? 1 : loops.asInt();
        Animation* animation = Animation::create(frames, valueAt(description, "delayPerUnit").asFloat(),
                                                 static_cast<unsigned int>(loopCount < 0 ? 0 : loopCount));
        animation->setRestoreOriginalFrame(valueAt(description, "restoreOriginalFrame").asBool());
        _animations.insert(item.first, animation);
    }
}

void AnimationCache::addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist)
{
    const Value& animations = valueAt(dictionary, "animations");
    if (animations.getType() != Value::Type::MAP) {
        log("-----AnimationCache: no animations found in %s-----", plist.c_str());
        return;
    }
    // Holds only for a list without a properties map; where there is one, its "format" entry
    // decides.
    int version = 1;
    const Value& properties = valueAt(dictionary, "properties");
    if (properties.getType() == Value::Type::MAP) {
        const ValueMap& props = properties.asValueMap();
        version = valueAt(props, "format").asInt();
        const Value& sheets = valueAt(props, "spritesheets");
        if (sheets.getType() == Value::Type::VECTOR) {
            // Sheets are named relative to the animation list.
            const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
            // The slash is kept so that a sheet name can be appended directly: "anim/hero.plist"
            // gives "anim/". A path without a slash gives an empty directory.
            const size_t slash = fullPath.find_last_of('/');
            const std::string directory = slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
            for (const Value& sheet : sheets.asValueVector()) {
                const std::string name = sheet.asString();
                if (name.empty())
                    continue;
                const std::string beside = directory + name;
                // A sheet beside the list wins. If there is none, or the name begins with a slash,
                // the name is passed on as written. Reading name[0] relies on the check for empty
                // names above.
                SpriteFrameCache::getInstance()->addSpriteFramesWithFile(
                    name[0] != '/' && FileUtils::getInstance()->isFileExist(beside) ? beside : name);
            }
        }
    }
    switch (version) {
    case 1:
        parseVersion1(animations.asValueMap());
        break;
    case 2:
        parseVersion2(animations.asValueMap());
        break;
    // No animation is added for another format, but the sheets named by the list have been
    // requested by then.
    default:
        log("-----AnimationCache: animation format %d is not supported-----", version);
        break;
    }
}

void AnimationCache::addAnimationsWithFile(const std::string& plist)
{
    if (plist.empty()) {
        log("-----AnimationCache: blank list name-----");
        return;
    }
    const ValueMap dictionary = readList(plist);
    // An empty dictionary stops here, so the "no animations found" line is logged only for lists
    // that have some content.
    if (!dictionary.empty())
        addAnimationsWithDictionary(dictionary, plist);
}

} // namespace cocos2d
