/*
 * Keeps sprite frames by name, filling the store from property lists and handing frames out by
 * name or alias. A list goes from text to dictionary, then through a check of its format and alias
 * count, and then entry by entry into frames that share one texture. Three containers work
 * together: the frames, the aliases that lead to frame names, and the full paths of lists already
 * read, which let a repeated load return early. Removing frames can therefore also mean dropping
 * aliases and forgetting paths, so that a list can be read again.
 */
#include "engine/2d/SpriteFrameCache.h"

#include <cmath>
#include <vector>

#include "engine/2d/PropertyList.h"
#include "engine/base/FiniteValue.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/Director.h"
#include "engine/base/GeometryStrings.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/PlistFormat.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {
namespace {

SpriteFrameCache* s_sharedCache = nullptr;

float number(const ValueMap& map, const char* key)
{
    const float value = valueAt(map, key).asFloat();
    return finiteOr(value, 0.0f);
}

// Zero sizes and negative origins pass; a negative or NaN size fails the first comparisons, and
// isfinite catches infinite values.
bool usableRect(const Rect& r)
{
    return r.size.width >= 0 && r.size.height >= 0 && std::isfinite(r.origin.x) && std::isfinite(r.origin.y) &&
           std::isfinite(r.size.width) && std::isfinite(r.size.height);
}

// The frame a format-0..3 entry describes; false when its format is unknown.
bool readFrame(const ValueMap& entry, int format, Rect* rect, bool* rotated, Vec2* offset, Size* original)
{
    *rotated = false;
    switch (format) {
    case 0:
        *rect = Rect(number(entry, "x"), number(entry, "y"), number(entry, "width"), number(entry, "height"));
        *offset = Vec2(number(entry, "offsetX"), number(entry, "offsetY"));
        // Format 0 keeps the untrimmed size as possibly negative numbers.
        *original = Size(std::fabs(number(entry, "originalWidth")), std::fabs(number(entry, "originalHeight")));
        return true;
    // Formats 1 and 2 share their keys; the rotated flag is read for format 2 and stays false for
    // format 1.
    case 1:
    case 2:
        *rect = RectFromString(valueAt(entry, "frame").asString());
        *rotated = format == 2 && valueAt(entry, "rotated").asBool();
        *offset = PointFromString(valueAt(entry, "offset").asString());
        *original = SizeFromString(valueAt(entry, "sourceSize").asString());
        return true;
    case 3: {
        // spriteSize replaces the size in textureRect when its width is above zero. With
        // textureRect at (2, 2) of 40 by 30 and a spriteSize of 30 by 40, the rect is at (2, 2) of
        // 30 by 40.
        const Size spriteSize = SizeFromString(valueAt(entry, "spriteSize").asString());
        const Rect textureRect = RectFromString(valueAt(entry, "textureRect").asString());
        *rect = Rect(textureRect.origin, spriteSize.width > 0 ? spriteSize : textureRect.size);
        *rotated = valueAt(entry, "textureRotated").asBool();
        *offset = PointFromString(valueAt(entry, "spriteOffset").asString());
        *original = SizeFromString(valueAt(entry, "spriteSourceSize").asString());
        return true;
    }
    default:
        return false;
    }
}

// Keeps the closing slash, so a file name can be appended directly: "ui/menu.plist" gives "ui/",
// and a bare "menu.plist" gives an empty string.
std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The texture the list's metadata names, beside the list; else the list's
// own name with ".png".
std::string textureFileFor(const ValueMap& dictionary, const std::string& fullPlistPath)
{
    const Value& metadata = valueAt(dictionary, "metadata");
    std::string name;
    if (metadata.getType() == Value::Type::MAP)
        name = valueAt(metadata.asValueMap(), "textureFileName").asString();
    if (!name.empty())
        return name[0] == '/' ? name : directoryOf(fullPlistPath) + name;
    // A dot starts an extension if it lies after the last slash. "res/menu.plist" gives
    // "res/menu.png", while "res.v2/menu" has its dot in the directory and gives
    // "res.v2/menu.png".
    const size_t dot = fullPlistPath.find_last_of('.');
    const size_t slash = fullPlistPath.find_last_of('/');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? fullPlistPath.substr(0, dot) : fullPlistPath) + ".png";
}

// The dictionary of a frame list's text; empty, with one log line, when it
// does not parse or holds more frames than a list may (counted before any
// value of the list is built).
ValueMap readFrameList(const char* text, size_t length, const std::string& source)
{
    const long frames = plist::countMemberEntries(text, length, "frames");
    // The limit is cast to long because the count can be negative; compared as size_t, -1 would
    // turn into a huge number and be logged as too many frames. A list with exactly the limit is
    // accepted.
    if (frames > static_cast<long>(SpriteFrameCache::kMaxFramesPerList)) {
        log("-----SpriteFrameCache: the list %s holds %ld frames, more than %zu-----", source.c_str(), frames,
            SpriteFrameCache::kMaxFramesPerList);
        return ValueMap();
    }
    ValueMap dictionary = frames < 0 ? ValueMap() : plist::parseDictionary(text, length);
    if (dictionary.empty())
        log("-----SpriteFrameCache: the list %s is empty or malformed-----", source.c_str());
    return dictionary;
}

ValueMap readFrameListFile(const std::string& plist)
{
    // Checked first (silently) so a missing list is reported once.
    if (!FileUtils::getInstance()->isFileExist(plist)) {
        log("-----no property list %s-----", plist.c_str());
        return ValueMap();
    }
    const Data data = FileUtils::getInstance()->getDataFromFile(plist);
    return readFrameList(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()), plist);
}

// The list's frame format, or -1 with one log line when the list is not one
// to read: no frames, an unknown format, or more aliases than a list may hold
// (counted before any is made).
int listFormat(const ValueMap& dictionary, const std::string& source)
{
    const Value& frames = valueAt(dictionary, "frames");
    if (frames.getType() != Value::Type::MAP) {
        log("-----SpriteFrameCache: the list %s has no frames-----", source.c_str());
        return -1;
    }
    // A list without a metadata map is read as format 0.
    int format = 0;
    const Value& metadata = valueAt(dictionary, "metadata");
    if (metadata.getType() == Value::Type::MAP)
        format = valueAt(metadata.asValueMap(), "format").asInt();
    if (format < 0 || format > 3) {
        log("-----SpriteFrameCache: frame format %d of the list %s is not supported-----", format, source.c_str());
        return -1;
    }
    // Adds up the aliases of the whole list, so two frames with 3 and 4 count as 7. Going over the
    // limit refuses the list as a whole, before a frame is added.
    size_t aliasCount = 0;
    if (format == 3)
        for (const auto& item : frames.asValueMap())
            if (item.second.getType() == Value::Type::MAP) {
                const Value& aliases = valueAt(item.second.asValueMap(), "aliases");
                if (aliases.getType() == Value::Type::VECTOR)
                    aliasCount += aliases.asValueVector().size();
            }
    if (aliasCount > SpriteFrameCache::kMaxFramesPerList) {
        log("-----SpriteFrameCache: the list %s holds %zu aliases, more than %zu-----", source.c_str(), aliasCount,
            SpriteFrameCache::kMaxFramesPerList);
        return -1;
    }
    return format;
}

} // namespace

SpriteFrameCache* SpriteFrameCache::getInstance()
{
    if (!s_sharedCache) {
        s_sharedCache = new SpriteFrameCache();
        s_sharedCache->init();
    }
    return s_sharedCache;
}

void SpriteFrameCache::destroyInstance()
{
    CC_SAFE_RELEASE_NULL(s_sharedCache);
}

SpriteFrameCache::~SpriteFrameCache() = default;

bool SpriteFrameCache::init()
{
    _spriteFrames.clear();
    _aliases.clear();
    _loadedFileNames.clear();
    return true;
}

// A name already in the cache keeps its present frame and texture, and the new entry is skipped
// together with its aliases. An entry with an unknown format or unusable rect is logged and
// skipped while the rest of the list goes in.
void SpriteFrameCache::addSpriteFramesWithDictionary(const ValueMap& dictionary, int format, Texture2D* texture)
{
    const Value& frames = valueAt(dictionary, "frames");
    for (const auto& item : frames.asValueMap()) {
        if (item.second.getType() != Value::Type::MAP || _spriteFrames.at(item.first))
            continue;
        const ValueMap& entry = item.second.asValueMap();
        Rect rect;
        bool rotated = false;
        Vec2 offset;
        Size original;
        if (!readFrame(entry, format, &rect, &rotated, &offset, &original) || !usableRect(rect)) {
            log("-----SpriteFrameCache: frame %s is malformed-----", item.first.c_str());
            continue;
        }
        if (format == 3) {
            const Value& aliases = valueAt(entry, "aliases");
            if (aliases.getType() == Value::Type::VECTOR)
                for (const Value& alias : aliases.asValueVector()) {
                    const std::string name = alias.asString();
                    if (_aliases.count(name))
                        log("-----SpriteFrameCache: alias %s is already in use-----", name.c_str());
                    _aliases[name] = item.first;
                }
        }
        auto* frame = new SpriteFrame();
        frame->initWithTexture(texture, rect, rotated, offset, original);
        _spriteFrames.insert(item.first, frame);
        // The map holds its own reference, so releasing the one from new leaves the cache as sole
        // owner. removeUnusedSpriteFrames relies on that count of 1.
        frame->release();
    }
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist)
{
    // Paths are compared in full, so two relative names for one file count as the same list. A
    // missing file gives an empty path and is reported by readFrameListFile.
    const std::string fullPath = FileUtils::getInstance()->isFileExist(plist)
                                     ? FileUtils::getInstance()->fullPathForFilename(plist)
                                     : std::string();
    if (!fullPath.empty() && _loadedFileNames.count(fullPath))
        return;
    const ValueMap dictionary = readFrameListFile(plist);
    if (dictionary.empty())
        return;
    const int format = listFormat(dictionary, plist);
    if (format < 0)
        return;
    const std::string textureFile = textureFileFor(dictionary, fullPath);
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(textureFile);
    if (!texture) {
        log("-----SpriteFrameCache: could not load texture %s-----", textureFile.c_str());
        return;
    }
    addSpriteFramesWithDictionary(dictionary, format, texture);
    // Recorded last, so that after a failure above the path stays unknown and the list can be
    // tried again.
    _loadedFileNames.insert(fullPath);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName)
{
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(textureFileName);
    if (!texture) {
        log("-----SpriteFrameCache: could not load texture %s-----", textureFileName.c_str());
        return;
    }
    addSpriteFramesWithFile(plist, texture);
}

// For a list read before, the call returns without using the texture given, so its frames keep the
// one they have.
void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture)
{
    const std::string fullPath = FileUtils::getInstance()->isFileExist(plist)
                                     ? FileUtils::getInstance()->fullPathForFilename(plist)
                                     : std::string();
    if (!fullPath.empty() && _loadedFileNames.count(fullPath))
        return;
    const ValueMap dictionary = readFrameListFile(plist);
    if (dictionary.empty())
        return;
    const int format = listFormat(dictionary, plist);
    if (format < 0)
        return;
    addSpriteFramesWithDictionary(dictionary, format, texture);
    _loadedFileNames.insert(fullPath);
}

// Content has no path to record, so the same text is parsed again on each call; entries whose
// names are present are then skipped.
void SpriteFrameCache::addSpriteFramesWithFileContent(const std::string& plistContent, Texture2D* texture)
{
    const ValueMap dictionary = readFrameList(plistContent.data(), plistContent.size(), "content");
    if (dictionary.empty())
        return;
    const int format = listFormat(dictionary, "content");
    if (format < 0)
        return;
    addSpriteFramesWithDictionary(dictionary, format, texture);
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& frameName)
{
    if (frame)
        _spriteFrames.insert(frameName, frame);
}

// Answers from the recorded paths, not from the frames, and is false for a list whose file no
// longer exists.
bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const
{
    return FileUtils::getInstance()->isFileExist(plist) &&
           _loadedFileNames.count(FileUtils::getInstance()->fullPathForFilename(plist)) > 0;
}

void SpriteFrameCache::removeSpriteFrames()
{
    _spriteFrames.clear();
    _aliases.clear();
    _loadedFileNames.clear();
}

// A count of 1 means that the cache's own reference is the last one. The names are collected first
// because erasing from the map inside the loop over it would invalidate the iteration; each erased
// frame takes its aliases with it.
void SpriteFrameCache::removeUnusedSpriteFrames()
{
    std::vector<std::string> unused;
    for (const auto& item : _spriteFrames)
        if (item.second->getReferenceCount() == 1)
            unused.push_back(item.first);
    for (const std::string& name : unused) {
        _spriteFrames.erase(name);
        for (auto it = _aliases.begin(); it != _aliases.end();)
            it = it->second == name ? _aliases.erase(it) : std::next(it);
    }
    if (!unused.empty())
        _loadedFileNames.clear(); // a list may be read again to restore its frames
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name)
{
    if (name.empty())
        return;
    auto alias = _aliases.find(name);
    if (alias != _aliases.end()) {
        // Uses alias->second before the alias is erased, since erasing makes the iterator invalid.
        // An alias thus removes the frame it leads to, not just itself.
        _spriteFrames.erase(alias->second);
        _aliases.erase(alias);
    } else {
        _spriteFrames.erase(name);
    }
    // The cache does not record which list a frame came from, so all paths are forgotten. Reading
    // a list again then adds back the frames that are absent.
    _loadedFileNames.clear();
}

void SpriteFrameCache::removeSpriteFramesFromDictionary(const ValueMap& dictionary)
{
    const Value& frames = valueAt(dictionary, "frames");
    if (frames.getType() != Value::Type::MAP)
        return;
    for (const auto& item : frames.asValueMap())
        _spriteFrames.erase(item.first);
    // Drops each alias whose frame is gone; erase returns the following iterator, so the walk goes
    // on without touching the erased one.
    for (auto it = _aliases.begin(); it != _aliases.end();)
        it = _spriteFrames.at(it->second) ? std::next(it) : _aliases.erase(it);
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist)
{
    const ValueMap dictionary = readList(plist);
    if (dictionary.empty())
        return;
    removeSpriteFramesFromDictionary(dictionary);
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
    _loadedFileNames.erase(fullPath);
}

void SpriteFrameCache::removeSpriteFramesFromFileContent(const std::string& plistContent)
{
    const ValueMap dictionary =
        FileUtils::getInstance()->getValueMapFromData(plistContent.data(), static_cast<int>(plistContent.size()));
    if (dictionary.empty()) {
        log("-----SpriteFrameCache: the list content does not parse-----");
        return;
    }
    removeSpriteFramesFromDictionary(dictionary);
}

// getTexture loads the image of a frame that has a file name but no texture yet, so this search
// can trigger loads for frames put in through addSpriteFrame.
void SpriteFrameCache::removeSpriteFramesFromTexture(Texture2D* texture)
{
    std::vector<std::string> names;
    for (const auto& item : _spriteFrames)
        if (item.second->getTexture() == texture)
            names.push_back(item.first);
    for (const std::string& name : names)
        _spriteFrames.erase(name);
    for (auto it = _aliases.begin(); it != _aliases.end();)
        it = _spriteFrames.at(it->second) ? std::next(it) : _aliases.erase(it);
}

// Looks for a frame of that name first, so it wins over an alias spelled the same, and follows an
// alias one step. The result is null, with a log line, when neither leads to a frame. The frame is
// not retained for the caller, who must do so to keep it beyond its removal from the cache.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name)
{
    SpriteFrame* frame = _spriteFrames.at(name);
    if (!frame) {
        auto alias = _aliases.find(name);
        if (alias != _aliases.end())
            frame = _spriteFrames.at(alias->second);
    }
    if (!frame)
        log("-----SpriteFrameCache: frame %s not found-----", name.c_str());
    return frame;
}

} // namespace cocos2d
