#pragma once

#include <string>

#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace cocos2d {

class Animation;

// Named animations, added by code or read from property lists:
// format 1 ("animations": name -> {"frames": [frame names], "delay"}) and
// format 2 ("animations": name -> {"frames": [{"spriteframe", "delayUnits",
// "notification"}], "delayPerUnit", "loops", "restoreOriginalFrame"}, with
// "properties" -> {"spritesheets": [lists for the sprite frame cache]}).
// Frame names must be in the sprite frame cache; a missing one is skipped
// with a log line.
class AnimationCache : public Ref
{
public:
    static AnimationCache* getInstance();
    static void destroyInstance();

    AnimationCache() = default;
    ~AnimationCache() override;

    bool init();
    void addAnimation(Animation* animation, const std::string& name);
    void removeAnimation(const std::string& name);
    // Null when there is none of that name.
    Animation* getAnimation(const std::string& name);
    void addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist);
    void addAnimationsWithFile(const std::string& plist);

private:
    void parseVersion1(const ValueMap& animations);
    void parseVersion2(const ValueMap& animations);

    Map<std::string, Animation*> _animations;
};

} // namespace cocos2d
