#pragma once

#include <map>
#include <string>

#include "engine/3d/ModelData.h"

namespace cocos2d {

// Model data by key (a model's full path): sprites, animations and
// createAsync share one read of each file. Main thread only.
class Sprite3DCache
{
public:
    static Sprite3DCache* getInstance();
    static void destroyInstance();

    ModelDataPtr getSpriteData(const std::string& key) const;
    void addSpriteData(const std::string& key, const ModelDataPtr& data);
    // The cached data of the model file, reading it on a miss; null when
    // the file cannot be read.
    ModelDataPtr loadModel(const std::string& path);
    void removeSprite3DData(const std::string& key);
    void removeAllSprite3DData();
    size_t size() const { return _data.size(); }

private:
    Sprite3DCache() = default;
    std::map<std::string, ModelDataPtr> _data;
};

} // namespace cocos2d
