/*
 * Builds a map node from parsed TMX data. The create functions make an object and run one of its
 * init methods, which has TMXMapInfo parse the file or string and hands the result to
 * buildWithMapInfo. That takes over the map's settings, picks one tileset for each visible layer
 * and adds the layer as a child. The virtual makeLayer decides the layer class, so the
 * experimental map goes the same way and replaces that one step. Lookups by name search the
 * children and the object groups.
 */
#include "engine/tilemap/TMXTiledMap.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/tilemap/TMXLayer.h"

namespace cocos2d {

namespace {

// The object is fully constructed before init runs, so the makeLayer call made during init reaches
// the override of the class being created.
template <typename Map, typename Init>
Map* createMap(Init init)
{
    auto* map = new Map();
    return autoreleaseIfInitialised(map, init(map));
}

} // namespace

TMXTiledMap* TMXTiledMap::create(const std::string& tmxFile)
{
    return createMap<TMXTiledMap>([&](TMXTiledMap* m) { return m->initWithTMXFile(tmxFile); });
}

TMXTiledMap* TMXTiledMap::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    return createMap<TMXTiledMap>([&](TMXTiledMap* m) { return m->initWithXML(tmxString, resourcePath); });
}

TMXLayerBase* TMXTiledMap::makeLayer(TMXTilesetInfo* tileset, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    return TMXLayer::create(tileset, layerInfo, mapInfo);
}

bool TMXTiledMap::initWithTMXFile(const std::string& tmxFile)
{
    if (tmxFile.empty())
        return false;
    TMXMapInfo* info = TMXMapInfo::create(tmxFile);
    return info && buildWithMapInfo(info);
}

bool TMXTiledMap::initWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    TMXMapInfo* info = TMXMapInfo::createWithXML(tmxString, resourcePath);
    return info && buildWithMapInfo(info);
}

TMXTilesetInfo* TMXTiledMap::tilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo) const
{
    // The last tileset (highest first GID) that holds any GID of the layer:
    // the last one starting at or below the layer's highest GID.
    const size_t count = static_cast<size_t>(layerInfo->_layerSize.width) * static_cast<size_t>(layerInfo->_layerSize.height);
    uint32_t highest = 0;
    // The flip flags are masked off first: left in, they would raise the GID and could select too
    // late a tileset.
    for (size_t t = 0; t < count; ++t)
        highest = std::max(highest, layerInfo->_tiles[t] & kTMXFlippedMask);
    if (highest == 0)
        return nullptr;
    auto& tilesets = mapInfo->getTilesets();
    // With first GIDs 1 and 101, a highest GID of 150 gives the second tileset and a highest GID
    // of 100 the first. This relies on the tilesets standing in the order of their first GIDs.
    for (ssize_t i = tilesets.size() - 1; i >= 0; --i)
        if (tilesets.at(i)->_firstGid <= highest)
            return tilesets.at(i);
    return nullptr;
}

bool TMXTiledMap::buildWithMapInfo(TMXMapInfo* mapInfo)
{
    _mapSize = mapInfo->getMapSize();
    _tileSize = mapInfo->getTileSize();
    _mapOrientation = mapInfo->getOrientation();
    _objectGroups = mapInfo->getObjectGroups();
    _properties = mapInfo->getProperties();
    _tileProperties = mapInfo->getTileProperties();

    int index = 0;
    Size content;
    for (TMXLayerInfo* layerInfo : mapInfo->getLayers())
    {
        if (layerInfo->_visible)
        {
            TMXTilesetInfo* tileset = layerInfo->_tiles ? tilesetForLayer(layerInfo, mapInfo) : nullptr;
            TMXLayerBase* layer = makeLayer(tileset, layerInfo, mapInfo);
            // One layer that cannot be made fails the whole map, even when earlier layers were
            // already added.
            if (!layer)
                return false;
            addChild(layer, index, index);
            // Width and height grow separately: layers of 320 x 200 and 100 x 400 give a map of
            // 320 x 400. Hidden layers do not count.
            content.width = std::max(content.width, layer->getContentSize().width);
            content.height = std::max(content.height, layer->getContentSize().height);
        }
        // Hidden layers use up an index too, so z order and tag match the place in the file: with
        // the middle one of three hidden, the children get 0 and 2.
        ++index;
    }
    setContentSize(content);
    return true;
}

TMXLayerBase* TMXTiledMap::findLayer(const std::string& layerName) const
{
    // A layer hidden in the file has no child and is not found here. Of several layers with one
    // name, the first in child order is returned.
    for (Node* child : _children)
        if (auto* layer = dynamic_cast<TMXLayerBase*>(child))
            if (layer->getLayerName() == layerName)
                return layer;
    return nullptr;
}

TMXLayer* TMXTiledMap::getLayer(const std::string& layerName) const
{
    // The cast also gives null when a layer of that name exists but is of another class.
    return dynamic_cast<TMXLayer*>(findLayer(layerName));
}

TMXObjectGroup* TMXTiledMap::getObjectGroup(const std::string& groupName) const
{
    for (TMXObjectGroup* group : _objectGroups)
        if (group->getGroupName() == groupName)
            return group;
    return nullptr;
}

Value TMXTiledMap::getProperty(const std::string& propertyName) const
{
    const auto it = _properties.find(propertyName);
    return it == _properties.end() ? Value() : it->second;
}

Value TMXTiledMap::getPropertiesForGID(int GID) const
{
    const auto it = _tileProperties.find(GID);
    return it == _tileProperties.end() ? Value() : it->second;
}

bool TMXTiledMap::getPropertiesForGID(int GID, Value** value)
{
    const auto it = _tileProperties.find(GID);
    if (it == _tileProperties.end())
        return false;
    *value = &it->second;
    return true;
}

std::string TMXTiledMap::getDescription() const
{
    return "<TMXTiledMap | Tag = " + std::to_string(_tag) + ", Layers = " + std::to_string(_children.size()) + ">";
}

namespace experimental {

TMXTiledMap* TMXTiledMap::create(const std::string& tmxFile)
{
    return createMap<TMXTiledMap>([&](TMXTiledMap* m) { return m->initWithTMXFile(tmxFile); });
}

TMXTiledMap* TMXTiledMap::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    return createMap<TMXTiledMap>([&](TMXTiledMap* m) { return m->initWithXML(tmxString, resourcePath); });
}

TMXLayerBase* TMXTiledMap::makeLayer(TMXTilesetInfo* tileset, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    return TMXLayer::create(tileset, layerInfo, mapInfo);
}

TMXLayer* TMXTiledMap::getLayer(const std::string& layerName) const
{
    return dynamic_cast<TMXLayer*>(findLayer(layerName));
}

std::string TMXTiledMap::getDescription() const
{
    return "<experimental::TMXTiledMap | Layers = " + std::to_string(_children.size()) + ">";
}

} // namespace experimental
} // namespace cocos2d
