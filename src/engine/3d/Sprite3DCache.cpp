/*
 * Maps a model's full path to its data, so that one read serves every later load until the entry
 * is removed. A sprite keeps its own pointer to the data, so removing an entry only makes the next
 * load read the file again.
 */
#include "engine/3d/Sprite3DCache.h"

#include "engine/platform/FileUtils.h"

namespace cocos2d {

namespace {
Sprite3DCache* s_cache = nullptr;
}

Sprite3DCache* Sprite3DCache::getInstance()
{
    if (!s_cache)
        s_cache = new Sprite3DCache();
    return s_cache;
}

void Sprite3DCache::destroyInstance()
{
    delete s_cache;
    s_cache = nullptr;
}

ModelDataPtr Sprite3DCache::getSpriteData(const std::string& key) const
{
    auto found = _data.find(key);
    return found != _data.end() ? found->second : nullptr;
}

void Sprite3DCache::addSpriteData(const std::string& key, const ModelDataPtr& data)
{
    // Null is never stored, so a failed read is tried again on the next load.
    if (data)
        _data[key] = data;
}

ModelDataPtr Sprite3DCache::loadModel(const std::string& path)
{
    // Resolved first, so that different spellings of one path share an entry.
    const std::string key = FileUtils::getInstance()->fullPathForFilename(path);
    if (ModelDataPtr cached = getSpriteData(key))
        return cached;
    ModelDataPtr data = loadModelFile(key, path);
    addSpriteData(key, data);
    return data;
}

void Sprite3DCache::removeSprite3DData(const std::string& key)
{
    // Scripts pass the path they loaded with as well as the full one.
    if (_data.erase(key) == 0)
        _data.erase(FileUtils::getInstance()->fullPathForFilename(key));
}

void Sprite3DCache::removeAllSprite3DData()
{
    _data.clear();
}

} // namespace cocos2d
