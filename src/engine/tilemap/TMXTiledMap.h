/*
 * Declares the map node and its experimental variant, which share loading, object groups and
 * property tables and differ in the layer class they build. The init methods parse and then build
 * through the private buildWithMapInfo, which calls the protected makeLayer for each visible
 * layer. The setters replace stored values only and do not touch layers that are already built.
 */
#pragma once

#include <string>

#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/tilemap/TMXObjectGroup.h"
#include "engine/tilemap/TMXXMLParser.h"

namespace cocos2d {

class TMXLayer;
class TMXLayerBase;
namespace experimental {
class TMXLayer;
}

// A TMX map: one TMXLayer child per visible tile layer (in file order), its
// object groups and properties.
class TMXTiledMap : public Node
{
public:
    static TMXTiledMap* create(const std::string& tmxFile);
    static TMXTiledMap* createWithXML(const std::string& tmxString, const std::string& resourcePath);

    TMXTiledMap() = default;

    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);

    // Not virtual: the static type of the map pointer picks this version or the experimental one,
    // and each casts to its own layer class.
    TMXLayer* getLayer(const std::string& layerName) const;
    TMXObjectGroup* getObjectGroup(const std::string& groupName) const;
    Value getProperty(const std::string& propertyName) const;
    // The properties of a tile GID; a value of kind none when it has none.
    Value getPropertiesForGID(int GID) const;
    // On success the pointer leads into the map's own table, so writing through it changes what
    // later lookups return. On failure *value is left as it was.
    bool getPropertiesForGID(int GID, Value** value);

    const Size& getMapSize() const { return _mapSize; }
    void setMapSize(const Size& size)
    {
        if (acceptFinite("TMXTiledMap setMapSize", {size.width, size.height}))
            _mapSize = size;
    }
    const Size& getTileSize() const { return _tileSize; }
    void setTileSize(const Size& size)
    {
        if (acceptFinite("TMXTiledMap setTileSize", {size.width, size.height}))
            _tileSize = size;
    }
    int getMapOrientation() const { return _mapOrientation; }
    void setMapOrientation(int orientation) { _mapOrientation = orientation; }
    Vector<TMXObjectGroup*>& getObjectGroups() { return _objectGroups; }
    const Vector<TMXObjectGroup*>& getObjectGroups() const { return _objectGroups; }
    void setObjectGroups(const Vector<TMXObjectGroup*>& groups) { _objectGroups = groups; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }

    std::string getDescription() const override;

protected:
    // The layer class a map builds.
    virtual TMXLayerBase* makeLayer(TMXTilesetInfo* tileset, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    TMXLayerBase* findLayer(const std::string& layerName) const;

private:
    bool buildWithMapInfo(TMXMapInfo* mapInfo);
    // Reads the layer's tile array without a check, so the caller must make sure there is one.
    // Null means that every GID is empty or below all tilesets.
    TMXTilesetInfo* tilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo) const;

    Size _mapSize;
    Size _tileSize;
    int _mapOrientation = TMXOrientationOrtho;
    Vector<TMXObjectGroup*> _objectGroups;
    ValueMap _properties;
    // Keyed by the tileset's first GID plus the tile's id, without flip flags, so a raw GID must
    // have its flags stripped before a lookup.
    ValueMapIntKey _tileProperties;
};

namespace experimental {

// The map of the faster layers (experimental::TMXLayer), read by the same parser.
class TMXTiledMap : public cocos2d::TMXTiledMap
{
public:
    static TMXTiledMap* create(const std::string& tmxFile);
    static TMXTiledMap* createWithXML(const std::string& tmxString, const std::string& resourcePath);

    TMXTiledMap() = default;

    // TMXLayer means experimental::TMXLayer in this namespace, and this method hides the inherited
    // one.
    TMXLayer* getLayer(const std::string& layerName) const;
    std::string getDescription() const override;

protected:
    TMXLayerBase* makeLayer(TMXTilesetInfo* tileset, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo) override;
};

} // namespace experimental
} // namespace cocos2d
