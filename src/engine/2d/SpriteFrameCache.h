#pragma once

#include <set>
#include <string>
#include <unordered_map>

#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace cocos2d {

class SpriteFrame;
class Texture2D;

// The shared frames by name, read from property lists of the formats 0 to 3
// (rotated and trimmed frames, aliases in format 3). The texture is the one
// the list's metadata names (beside the list), else the list's name with
// ".png". A missing list, texture or frame gives a log line, never a crash.
class SpriteFrameCache : public Ref
{
public:
    // Frames, and aliases, one list may hold: far more than a texture of the
    // largest size holds usable frames, so only a hostile list is refused
    // (with one log line, before any frame is made).
    static constexpr size_t kMaxFramesPerList = 65536;

    static SpriteFrameCache* getInstance();
    static void destroyInstance();

    SpriteFrameCache() = default;
    ~SpriteFrameCache() override;

    bool init();

    void addSpriteFramesWithFile(const std::string& plist);
    void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName);
    void addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
    void addSpriteFramesWithFileContent(const std::string& plistContent, Texture2D* texture);
    void addSpriteFrame(SpriteFrame* frame, const std::string& frameName);
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;

    // Frames and aliases are dropped; frames in use stay alive with their users.
    void removeSpriteFrames();
    // Drops the frames nobody else holds.
    void removeUnusedSpriteFrames();
    void removeSpriteFrameByName(const std::string& name);
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFramesFromFileContent(const std::string& plistContent);
    void removeSpriteFramesFromTexture(Texture2D* texture);

    // The frame of that name or alias; null (and a log line) when there is none.
    SpriteFrame* getSpriteFrameByName(const std::string& name);
    ssize_t getSpriteFrameCount() const { return _spriteFrames.size(); }

private:
    // The frames of a list whose format and counts were checked (listFormat).
    void addSpriteFramesWithDictionary(const ValueMap& dictionary, int format, Texture2D* texture);
    void removeSpriteFramesFromDictionary(const ValueMap& dictionary);

    Map<std::string, SpriteFrame*> _spriteFrames;
    std::unordered_map<std::string, std::string> _aliases; // alias -> frame name
    std::set<std::string> _loadedFileNames;
};

} // namespace cocos2d
