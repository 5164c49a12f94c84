#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/cocostudio/ArmatureDatas.h"

namespace cocostudio {

struct ArmatureFile;

// Keeps armature, animation and texture data by name, read from armature
// files (the JSON form described in the README) at once or on a worker.
class ArmatureDataManager : public cocos2d::Ref
{
public:
    static ArmatureDataManager* getInstance();
    static void destroyInstance();
    ~ArmatureDataManager() override;
    bool init() { return true; }

    void addArmatureData(const std::string& id, ArmatureData* data, const std::string& configFilePath = "");
    ArmatureData* getArmatureData(const std::string& id) const { return _armatureDatas.at(id); }
    void removeArmatureData(const std::string& id) { _armatureDatas.erase(id); }
    void addAnimationData(const std::string& id, AnimationData* data, const std::string& configFilePath = "");
    AnimationData* getAnimationData(const std::string& id) const { return _animationDatas.at(id); }
    void removeAnimationData(const std::string& id) { _animationDatas.erase(id); }
    void addTextureData(const std::string& id, TextureData* data, const std::string& configFilePath = "");
    TextureData* getTextureData(const std::string& id) const { return _textureDatas.at(id); }
    void removeTextureData(const std::string& id) { _textureDatas.erase(id); }

    // A file that does not parse or names missing images is refused with a
    // log line and leaves the manager unchanged.
    bool addArmatureFileInfo(const std::string& configFilePath);
    bool addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                             const std::string& configFilePath);
    // Reads the file on a worker; on the main thread `selector` of `target`
    // (held until then) hears 0 when the load starts, then the share of the
    // pending loads done when this one is in. A refused file reports no more;
    // when it is the last of the pending loads, the load that succeeded last
    // hears 1 after its share, so a batch with a file in ends with 1.
    void addArmatureFileInfoAsync(const std::string& configFilePath, cocos2d::Ref* target,
                                  cocos2d::SEL_SCHEDULE selector);
    void addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                  const std::string& configFilePath, cocos2d::Ref* target,
                                  cocos2d::SEL_SCHEDULE selector);
    void removeArmatureFileInfo(const std::string& configFilePath);
    void addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                const std::string& configFilePath = "");
    bool isAutoLoadSpriteFile() const { return _autoLoadSpriteFile; }

    const cocos2d::Map<std::string, ArmatureData*>& getArmatureDatas() const { return _armatureDatas; }
    const cocos2d::Map<std::string, AnimationData*>& getAnimationDatas() const { return _animationDatas; }
    const cocos2d::Map<std::string, TextureData*>& getTextureDatas() const { return _textureDatas; }

private:
    // Where an asynchronous load reports its progress.
    struct ProgressListener
    {
        cocos2d::Ref* target = nullptr;
        cocos2d::SEL_SCHEDULE selector = nullptr;
        void report(float percent) const
        {
            if (target && selector)
                (target->*selector)(percent);
        }
    };

    ArmatureDataManager();
    bool commit(ArmatureFile& file);
    void finishAsyncLoad(ArmatureFile& file, const ProgressListener& listener);
    void remember(const std::string& configFilePath, char kind, const std::string& id);

    cocos2d::Map<std::string, ArmatureData*> _armatureDatas;
    cocos2d::Map<std::string, AnimationData*> _animationDatas;
    cocos2d::Map<std::string, TextureData*> _textureDatas;
    // What each file added: kind ('r'mature, 'n'imation, 't'exture) and name.
    std::unordered_map<std::string, std::vector<std::pair<char, std::string>>> _fileContents;
    bool _autoLoadSpriteFile = true;
    int _asyncTotal = 0;
    int _asyncDone = 0;
    // The pending loads' latest one that succeeded, while the batch goes on;
    // its target is retained.
    ProgressListener _asyncLastSucceeded;
    std::shared_ptr<bool> _alive;
};

} // namespace cocostudio
