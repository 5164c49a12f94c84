#include "engine/tilemap/TMXTiledMap.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/tilemap/TMXLayer.h"

namespace cocos2d {

TMXTiledMap* TMXTiledMap::create(const std::string& tmxFile)
{
    auto* map = new TMXTiledMap();
    if (map->initWithTMXFile(tmxFile))
    {
        map->autorelease();
        return map;
    }
    delete map;
    return nullptr;
}

TMXTiledMap* TMXTiledMap::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    auto* map = new TMXTiledMap();
    if (map->initWithXML(tmxString, resourcePath))
    {
        map->autorelease();
        return map;
    }
    delete map;
    return nullptr;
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
    // The last tileset (highest first GID) that holds any GID of the layer.
    const size_t count = static_cast<size_t>(layerInfo->_layerSize.width) * static_cast<size_t>(layerInfo->_layerSize.height);
    auto& tilesets = mapInfo->getTilesets();
    for (ssize_t i = tilesets.size() - 1; i >= 0; --i)
    {
        TMXTilesetInfo* tileset = tilesets.at(i);
        for (size_t t = 0; t < count; ++t)
        {
            const uint32_t gid = layerInfo->_tiles[t] & kTMXFlippedMask;
            if (gid != 0 && gid >= tileset->_firstGid)
                return tileset;
        }
    }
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
            TMXLayer* layer = TMXLayer::create(tileset, layerInfo, mapInfo);
            if (!layer)
                return false;
            addChild(layer, index, index);
            content.width = std::max(content.width, layer->getContentSize().width);
            content.height = std::max(content.height, layer->getContentSize().height);
        }
        ++index;
    }
    setContentSize(content);
    return true;
}

TMXLayer* TMXTiledMap::getLayer(const std::string& layerName) const
{
    for (Node* child : _children)
        if (auto* layer = dynamic_cast<TMXLayer*>(child))
            if (layer->getLayerName() == layerName)
                return layer;
    return nullptr;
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

} // namespace cocos2d
