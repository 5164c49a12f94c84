#pragma once

#include <cstdint>
#include <string>

#include "engine/base/FiniteValue.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/math/Geometry.h"
#include "engine/tilemap/TMXObjectGroup.h"

namespace tinyxml2 {
class XMLElement;
}

namespace cocos2d {

// Map orientations, as the map file names them.
enum
{
    TMXOrientationOrtho = 0,
    TMXOrientationHex = 1,
    TMXOrientationIso = 2,
    TMXOrientationStaggered = 3,
};

enum
{
    TMXStaggerAxis_X = 0,
    TMXStaggerAxis_Y = 1,
    TMXStaggerIndex_Odd = 0,
    TMXStaggerIndex_Even = 1,
};

// The flip flags in a GID's highest bits.
enum TMXTileFlags_ : uint32_t
{
    kTMXTileHorizontalFlag = 0x80000000u,
    kTMXTileVerticalFlag = 0x40000000u,
    kTMXTileDiagonalFlag = 0x20000000u,
    kTMXFlipedAll = kTMXTileHorizontalFlag | kTMXTileVerticalFlag | kTMXTileDiagonalFlag,
    kTMXFlippedMask = ~kTMXFlipedAll,
};
typedef TMXTileFlags_ TMXTileFlags;

// One tile layer: its name, size in tiles and GIDs, rows top first. The
// GID array is allocated with malloc and owned when `_ownTiles` is set.
class TMXLayerInfo : public Ref
{
public:
    TMXLayerInfo() = default;
    ~TMXLayerInfo() override;

    void setProperties(ValueMap properties) { _properties = std::move(properties); }
    ValueMap& getProperties() { return _properties; }

    ValueMap _properties;
    std::string _name;
    Size _layerSize;
    uint32_t* _tiles = nullptr;
    bool _visible = true;
    unsigned char _opacity = 255;
    bool _ownTiles = true;
    Vec2 _offset;
};

// One tileset: the first GID it holds, its tile geometry and its image.
class TMXTilesetInfo : public Ref
{
public:
    TMXTilesetInfo() = default;

    // The tile's rectangle in the image (pixels, origin top left); flags are ignored.
    Rect getRectForGID(uint32_t gid) const;
    // How many tiles the image holds (0 before its size is known).
    uint32_t getTileCount() const;

    std::string _name;
    uint32_t _firstGid = 0;
    Size _tileSize;
    int _spacing = 0;
    int _margin = 0;
    Vec2 _tileOffset;
    std::string _sourceImage; // full path
    Size _imageSize;
    std::string _originSourceImage; // as written in the file
};

// The parsed description of a TMX map: map attributes, tilesets, layers,
// object groups and properties. Input is untrusted: a map whose sizes and
// data do not agree is refused with a log line.
class TMXMapInfo : public Ref
{
public:
    // Largest map and tileset sizes accepted: a layer (and the map) of at
    // most 1,048,576 tiles (1024 x 1024), and at most 4,194,304 tiles in all
    // layers together (16 MB of GIDs).
    static constexpr int kMaxTiles = 1 << 20;
    static constexpr int kMaxTilesInAllLayers = 1 << 22;
    static constexpr int kMaxSide = 1 << 16;

    static TMXMapInfo* create(const std::string& tmxFile);
    static TMXMapInfo* createWithXML(const std::string& tmxString, const std::string& resourcePath);

    TMXMapInfo() = default;
    ~TMXMapInfo() override = default;

    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);
    bool parseXMLFile(const std::string& xmlFilename);
    bool parseXMLString(const std::string& xmlString);

    int getOrientation() const { return _orientation; }
    void setOrientation(int orientation) { _orientation = orientation; }
    int getStaggerAxis() const { return _staggerAxis; }
    void setStaggerAxis(int axis) { _staggerAxis = axis; }
    int getStaggerIndex() const { return _staggerIndex; }
    void setStaggerIndex(int index) { _staggerIndex = index; }
    int getHexSideLength() const { return _hexSideLength; }
    void setHexSideLength(int length) { _hexSideLength = length; }
    const Size& getMapSize() const { return _mapSize; }
    void setMapSize(const Size& size)
    {
        if (acceptFinite("TMXMapInfo setMapSize", {size.width, size.height}))
            _mapSize = size;
    }
    const Size& getTileSize() const { return _tileSize; }
    void setTileSize(const Size& size)
    {
        if (acceptFinite("TMXMapInfo setTileSize", {size.width, size.height}))
            _tileSize = size;
    }
    Vector<TMXLayerInfo*>& getLayers() { return _layers; }
    void setLayers(const Vector<TMXLayerInfo*>& layers) { _layers = layers; }
    Vector<TMXTilesetInfo*>& getTilesets() { return _tilesets; }
    void setTilesets(const Vector<TMXTilesetInfo*>& tilesets) { _tilesets = tilesets; }
    Vector<TMXObjectGroup*>& getObjectGroups() { return _objectGroups; }
    void setObjectGroups(const Vector<TMXObjectGroup*>& groups) { _objectGroups = groups; }
    int getParentElement() const { return _parentElement; }
    void setParentElement(int element) { _parentElement = element; }
    int getParentGID() const { return _parentGID; }
    void setParentGID(int gid) { _parentGID = gid; }
    int getLayerAttribs() const { return _layerAttribs; }
    void setLayerAttribs(int attribs) { _layerAttribs = attribs; }
    bool isStoringCharacters() const { return _storingCharacters; }
    void setStoringCharacters(bool storing) { _storingCharacters = storing; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    ValueMapIntKey& getTileProperties() { return _tileProperties; }
    void setTileProperties(const ValueMapIntKey& properties) { _tileProperties = properties; }
    const std::string& getCurrentString() const { return _currentString; }
    void setCurrentString(const std::string& text) { _currentString = text; }
    const std::string& getTMXFileName() const { return _TMXFileName; }
    void setTMXFileName(const std::string& fileName) { _TMXFileName = fileName; }
    const std::string& getExternalTilesetFileName() const { return _externalTilesetFilename; }

    // Layer data encodings, as the parser records them while reading.
    enum
    {
        TMXLayerAttribNone = 1 << 0,
        TMXLayerAttribBase64 = 1 << 1,
        TMXLayerAttribGzip = 1 << 2,
        TMXLayerAttribZlib = 1 << 3,
        TMXLayerAttribCSV = 1 << 4,
    };
    // What the parser is inside of.
    enum
    {
        TMXPropertyNone,
        TMXPropertyMap,
        TMXPropertyLayer,
        TMXPropertyObjectGroup,
        TMXPropertyObject,
        TMXPropertyTile,
    };

private:
    void reset();
    bool parseDocument(const char* text, size_t length);
    bool parseMap(const tinyxml2::XMLElement* map);
    bool parseTileset(const tinyxml2::XMLElement* element, bool external);
    bool parseLayer(const tinyxml2::XMLElement* element);
    bool parseLayerData(const tinyxml2::XMLElement* data, TMXLayerInfo* layer);
    bool parseObjectGroup(const tinyxml2::XMLElement* element);
    std::string resourceFolder() const;

    int _orientation = TMXOrientationOrtho;
    int _staggerAxis = TMXStaggerAxis_Y;
    int _staggerIndex = TMXStaggerIndex_Even;
    int _hexSideLength = 0;
    Size _mapSize;
    Size _tileSize;
    Vector<TMXLayerInfo*> _layers;
    Vector<TMXTilesetInfo*> _tilesets;
    Vector<TMXObjectGroup*> _objectGroups;
    int _parentElement = TMXPropertyNone;
    int _parentGID = 0;
    int _layerAttribs = TMXLayerAttribNone;
    bool _storingCharacters = false;
    ValueMap _properties;
    ValueMapIntKey _tileProperties;
    std::string _currentString;
    std::string _TMXFileName;
    std::string _resources;
    std::string _externalTilesetFilename;
};

} // namespace cocos2d
