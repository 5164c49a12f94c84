/*
 * Reads a TMX document into layer, tileset and object group records. The init methods clear old
 * results and set the folder for relative paths, then parseDocument loads the XML and parseMap
 * walks the root's children in file order. The map's sizes are read first, because layers,
 * tilesets and objects fall back on them or compute with them. Sizes are checked before tiles get
 * any memory, and a tileset or layer that fails ends the parse with false. Results gather in lists
 * that parsing only appends to.
 */
#include "engine/tilemap/TMXXMLParser.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/base/ZipUtils.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {

using tinyxml2::XMLElement;

namespace {

// The query leaves the variable alone when the attribute is missing or is no number, so the
// fallback survives in both cases.
int intAttribute(const XMLElement* e, const char* name, int fallback = 0)
{
    int value = fallback;
    e->QueryIntAttribute(name, &value);
    return value;
}

// A float attribute can be written as nan or inf and still parse, which is why the result goes
// through finiteOr with the same fallback.
float floatAttribute(const XMLElement* e, const char* name, float fallback = 0)
{
    float value = fallback;
    e->QueryFloatAttribute(name, &value);
    return finiteOr(value, fallback);
}

// A missing attribute and an empty one look the same to the caller.
std::string textAttribute(const XMLElement* e, const char* name)
{
    const char* value = e->Attribute(name);
    return value ? value : "";
}

// Reads <properties><property name= value=/>...</properties> below `e` into `out`.
void readProperties(const XMLElement* e, ValueMap* out)
{
    // Values are stored as strings whatever type the file declares. A name that is already in the
    // map is overwritten, so the last of several equal names wins.
    for (const XMLElement* group = e->FirstChildElement("properties"); group;
         group = group->NextSiblingElement("properties"))
        for (const XMLElement* p = group->FirstChildElement("property"); p; p = p->NextSiblingElement("property"))
        {
            const char* name = p->Attribute("name");
            if (!name)
                continue;
            const char* value = p->Attribute("value");
            if (!value)
                value = p->GetText(); // multi-line values are the element's text
            (*out)[name] = Value(std::string(value ? value : ""));
        }
}

// Zero and maxSide itself are both accepted. The tileset's spacing and margin go through the same
// check.
bool sizeIsSane(int width, int height, int maxSide)
{
    return width >= 0 && height >= 0 && width <= maxSide && height <= maxSide;
}

// "x1,y1 x2,y2 ..." into a vector of {x, y} maps; a point written as nan,
// inf or beyond a float's range is left out.
ValueVector readPoints(const char* text)
{
    ValueVector points;
    if (!text)
        return points;
    const char* p = text;
    // The cap bounds the memory one attribute can claim; points after the first 65536 are dropped.
    while (*p && points.size() < 65536)
    {
        char* end = nullptr;
        const float x = std::strtof(p, &end);
        // A number without a comma right behind it ends the list, and the points read so far are
        // kept: "1,2 3" gives the single point 1,2.
        if (end == p || *end != ',')
            break;
        p = end + 1;
        const float y = std::strtof(p, &end);
        if (end == p)
            break;
        p = end;
        while (*p == ' ')
            ++p;
        // The position has already moved past this pair, so skipping it goes on with the next one
        // and cannot loop forever.
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        ValueMap point;
        point["x"] = Value(x);
        point["y"] = Value(y);
        points.emplace_back(std::move(point));
    }
    return points;
}

} // namespace

// --- TMXLayerInfo / TMXTilesetInfo ---------------------------------------------------

TMXLayerInfo::~TMXLayerInfo()
{
    // The array comes from malloc in parseLayerData, hence free and not delete. With the flag off,
    // the array belongs to someone else and stays untouched.
    if (_ownTiles)
        std::free(_tiles);
}

// Counts the whole tiles that fit into the image, as columns times rows. One spacing is added
// because no gap follows the last tile: an image 102 wide with 32 wide tiles, spacing 2 and margin
// 1 gives (102 - 2 + 2) / 34 = 3 columns, where leaving it out would give 2.
uint32_t TMXTilesetInfo::getTileCount() const
{
    const float step_x = _tileSize.width + static_cast<float>(_spacing);
    const float step_y = _tileSize.height + static_cast<float>(_spacing);
    // Guards the divisions below against tiles without a size.
    if (step_x <= 0 || step_y <= 0)
        return 0;
    const float columns = std::floor((_imageSize.width - 2.0f * _margin + _spacing) / step_x);
    const float rows = std::floor((_imageSize.height - 2.0f * _margin + _spacing) / step_y);
    // Reached when the image size is unknown or smaller than one tile. It also keeps negative
    // numbers out of the unsigned conversion.
    if (columns <= 0 || rows <= 0)
        return 0;
    return static_cast<uint32_t>(columns) * static_cast<uint32_t>(rows);
}

// Turns a GID into its place in the tileset image, counting row by row from the top left. With
// first GID 1, three columns, 32 x 32 tiles, spacing 2 and margin 1, GID 6 has local index 5, so
// column 2 and row 1, which puts the origin at 2 * 34 + 1 = 69 and 1 * 34 + 1 = 35.
Rect TMXTilesetInfo::getRectForGID(uint32_t gid) const
{
    Rect rect(0, 0, _tileSize.width, _tileSize.height);
    gid &= kTMXFlippedMask;
    // A GID below the tileset's first one would wrap around in the unsigned subtraction, so it
    // maps to the first tile instead.
    gid = gid >= _firstGid ? gid - _firstGid : 0;
    const float step = _tileSize.width + static_cast<float>(_spacing);
    int columns = step > 0 ? static_cast<int>((_imageSize.width - 2.0f * _margin + _spacing) / step) : 0;
    // At least one column, since the index is divided by this number below.
    if (columns <= 0)
        columns = 1;
    rect.origin.x = static_cast<float>(gid % static_cast<uint32_t>(columns)) * step + static_cast<float>(_margin);
    rect.origin.y = static_cast<float>(gid / static_cast<uint32_t>(columns)) *
                        (_tileSize.height + static_cast<float>(_spacing)) +
                    static_cast<float>(_margin);
    return rect;
}

// --- TMXMapInfo ----------------------------------------------------------------------

TMXMapInfo* TMXMapInfo::create(const std::string& tmxFile)
{
    auto* info = new TMXMapInfo();
    return autoreleaseIfInitialised(info, info->initWithTMXFile(tmxFile));
}

TMXMapInfo* TMXMapInfo::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    auto* info = new TMXMapInfo();
    return autoreleaseIfInitialised(info, info->initWithXML(tmxString, resourcePath));
}

// Lets one object be initialised again: without it a second parse would add its layers, tilesets
// and groups to those of the first. The file name and resource folder are left to the init
// methods.
void TMXMapInfo::reset()
{
    _orientation = TMXOrientationOrtho;
    _mapSize = Size::ZERO;
    _tileSize = Size::ZERO;
    _layers.clear();
    _tilesets.clear();
    _objectGroups.clear();
    _properties.clear();
    _tileProperties.clear();
    _parentElement = TMXPropertyNone;
    _layerAttribs = TMXLayerAttribNone;
    _currentString.clear();
    _storingCharacters = false;
}

bool TMXMapInfo::initWithTMXFile(const std::string& tmxFile)
{
    reset();
    _TMXFileName = FileUtils::getInstance()->fullPathForFilename(tmxFile);
    // Must be empty here, because resourceFolder prefers it to the folder of the TMX file.
    _resources.clear();
    return parseXMLFile(_TMXFileName);
}

bool TMXMapInfo::initWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    reset();
    // A map given as a string has no file, so relative paths depend on resourcePath alone.
    _TMXFileName.clear();
    _resources = resourcePath;
    return parseXMLString(tmxString);
}

bool TMXMapInfo::parseXMLFile(const std::string& xmlFilename)
{
    const std::string text = FileUtils::getInstance()->getStringFromFile(xmlFilename);
    if (text.empty())
    {
        log("-----TMX file empty or unreadable: %s-----", xmlFilename.c_str());
        return false;
    }
    return parseDocument(text.data(), text.size());
}

bool TMXMapInfo::parseXMLString(const std::string& xmlString)
{
    return parseDocument(xmlString.data(), xmlString.size());
}

// The result is empty or ends in a slash, so callers can append a relative path directly.
// "maps/a/level.tmx" gives "maps/a/", a bare "level.tmx" gives an empty string, and a resource
// path "res" gives "res/".
std::string TMXMapInfo::resourceFolder() const
{
    if (!_resources.empty())
        return _resources.back() == '/' ? _resources : _resources + "/";
    const size_t slash = _TMXFileName.rfind('/');
    return slash == std::string::npos ? std::string() : _TMXFileName.substr(0, slash + 1);
}

bool TMXMapInfo::parseDocument(const char* text, size_t length)
{
    // Elements and attribute texts belong to this local document and die with it, so the parse
    // methods must copy whatever they keep.
    tinyxml2::XMLDocument document;
    if (document.Parse(text, length) != tinyxml2::XML_SUCCESS)
    {
        log("-----TMX: not well-formed XML: %s-----", document.ErrorStr());
        return false;
    }
    const XMLElement* root = document.RootElement();
    if (!root)
        return false;
    if (std::strcmp(root->Name(), "map") == 0)
        return parseMap(root);
    log("-----TMX: the root element is not a map: %s-----", root->Name());
    return false;
}

// The order matters: orientation and sizes are settled before the children are visited, as layers
// default to the map's size, tilesets to its tile size, and objects need its height to flip their
// y.
bool TMXMapInfo::parseMap(const XMLElement* map)
{
    const std::string version = textAttribute(map, "version");
    if (!version.empty() && version != "1.0" && version.compare(0, 2, "1.") != 0)
        log("-----TMX: unsupported map version %s, reading it anyway-----", version.c_str());
    const std::string orientation = textAttribute(map, "orientation");
    if (orientation == "orthogonal" || orientation.empty())
        _orientation = TMXOrientationOrtho;
    else if (orientation == "isometric")
        _orientation = TMXOrientationIso;
    else if (orientation == "hexagonal")
        _orientation = TMXOrientationHex;
    else if (orientation == "staggered")
        _orientation = TMXOrientationStaggered;
    else
    {
        log("-----TMX: unsupported orientation: %s-----", orientation.c_str());
        return false;
    }
    // Any value other than "x", including a missing attribute, means the y axis.
    _staggerAxis = textAttribute(map, "staggeraxis") == "x" ? TMXStaggerAxis_X : TMXStaggerAxis_Y;
    // Maps written before the attribute existed shift their odd rows or columns.
    _staggerIndex = textAttribute(map, "staggerindex") == "even" ? TMXStaggerIndex_Even : TMXStaggerIndex_Odd;
    _hexSideLength = intAttribute(map, "hexsidelength");

    const int width = intAttribute(map, "width"), height = intAttribute(map, "height");
    const int tileWidth = intAttribute(map, "tilewidth"), tileHeight = intAttribute(map, "tileheight");
    // Each side is checked first and the product is taken in 64 bits, so a large width and height
    // cannot wrap round to a small tile count.
    if (!sizeIsSane(width, height, kMaxSide) || !sizeIsSane(tileWidth, tileHeight, kMaxSide) ||
        static_cast<int64_t>(width) * height > kMaxTiles)
    {
        log("-----TMX: map size out of range: %d x %d tiles of %d x %d-----", width, height, tileWidth, tileHeight);
        return false;
    }
    _mapSize.setSize(static_cast<float>(width), static_cast<float>(height));
    _tileSize.setSize(static_cast<float>(tileWidth), static_cast<float>(tileHeight));
    _parentElement = TMXPropertyMap;
    readProperties(map, &_properties);

    // Only direct children with these three names are read; other elements are skipped without
    // failing the map.
    for (const XMLElement* e = map->FirstChildElement(); e; e = e->NextSiblingElement())
    {
        const char* name = e->Name();
        bool ok = true;
        if (std::strcmp(name, "tileset") == 0)
            ok = parseTileset(e, false);
        else if (std::strcmp(name, "layer") == 0)
            ok = parseLayer(e);
        else if (std::strcmp(name, "objectgroup") == 0)
            ok = parseObjectGroup(e);
        if (!ok)
            return false;
    }
    return true;
}

// Handles both a tileset written inside the map and the root of an external tileset file. For an
// external one it calls itself once with external set; that second call ignores any source
// attribute, so a tileset file cannot lead on to another.
bool TMXMapInfo::parseTileset(const XMLElement* element, bool external)
{
    // The first GID stands in the map and not in the external file, so the outer call passes it on
    // through _parentGID.
    const int firstGid = external ? _parentGID : intAttribute(element, "firstgid", 1);
    if (firstGid < 0)
    {
        log("-----TMX: tileset first GID out of range: %d-----", firstGid);
        return false;
    }
    const char* source = element->Attribute("source");
    if (source && !external)
    {
        // Stored before the nested call, which needs the tileset file's folder to find the image.
        _externalTilesetFilename = source;
        const std::string path = FileUtils::getInstance()->fullPathForFilename(resourceFolder() + source);
        const std::string text = FileUtils::getInstance()->getStringFromFile(path);
        tinyxml2::XMLDocument document;
        if (text.empty() || document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS ||
            !document.RootElement() || std::strcmp(document.RootElement()->Name(), "tileset") != 0)
        {
            log("-----TMX: external tileset unreadable: %s-----", source);
            return false;
        }
        _parentGID = firstGid;
        return parseTileset(document.RootElement(), true);
    }

    // A tileset that gives no tile size takes the map's, which parseMap has already set.
    const int tileWidth = intAttribute(element, "tilewidth", static_cast<int>(_tileSize.width));
    const int tileHeight = intAttribute(element, "tileheight", static_cast<int>(_tileSize.height));
    const int spacing = intAttribute(element, "spacing"), margin = intAttribute(element, "margin");
    if (!sizeIsSane(tileWidth, tileHeight, kMaxSide) || !sizeIsSane(spacing, margin, kMaxSide))
    {
        log("-----TMX: tileset geometry out of range-----");
        return false;
    }
    auto* tileset = new TMXTilesetInfo();
    tileset->autorelease();
    tileset->_name = textAttribute(element, "name");
    tileset->_firstGid = static_cast<uint32_t>(firstGid);
    tileset->_tileSize.setSize(static_cast<float>(tileWidth), static_cast<float>(tileHeight));
    tileset->_spacing = spacing;
    tileset->_margin = margin;
    if (const XMLElement* offset = element->FirstChildElement("tileoffset"))
        tileset->_tileOffset.set(floatAttribute(offset, "x"), floatAttribute(offset, "y"));
    if (const XMLElement* image = element->FirstChildElement("image"))
    {
        tileset->_originSourceImage = textAttribute(image, "source");
        // An external tileset's image is relative to the tileset file.
        std::string folder = resourceFolder();
        // With a map in "maps/", a tileset "sets/town.tsx" and an image "town.png", the path
        // becomes "maps/sets/town.png".
        if (external)
        {
            const size_t slash = _externalTilesetFilename.rfind('/');
            if (slash != std::string::npos)
                folder += _externalTilesetFilename.substr(0, slash + 1);
        }
        tileset->_sourceImage = folder + tileset->_originSourceImage;
        const int w = intAttribute(image, "width"), h = intAttribute(image, "height");
        // An image size out of range does not refuse the tileset; the size is just not taken over.
        if (sizeIsSane(w, h, kMaxSide))
            tileset->_imageSize.setSize(static_cast<float>(w), static_cast<float>(h));
    }
    for (const XMLElement* tile = element->FirstChildElement("tile"); tile; tile = tile->NextSiblingElement("tile"))
    {
        const int id = intAttribute(tile, "id", -1);
        // A tile without an id reads as -1 and is skipped. The sum is checked in 64 bits because
        // the GID is kept as an int below.
        if (id < 0 || static_cast<int64_t>(firstGid) + id > INT32_MAX)
            continue;
        ValueMap properties;
        readProperties(tile, &properties);
        _parentGID = firstGid + id;
        // In a tileset with first GID 101, tile id 4 is stored under 105. A tile element without
        // properties still gets an entry, with an empty map.
        _tileProperties[_parentGID] = Value(properties);
    }
    _tilesets.pushBack(tileset);
    _parentElement = TMXPropertyNone;
    return true;
}

bool TMXMapInfo::parseLayer(const XMLElement* element)
{
    auto* layer = new TMXLayerInfo();
    // Autoreleased right away, so the early returns below need no cleanup of their own.
    layer->autorelease();
    layer->_name = textAttribute(element, "name");
    // A layer without its own size takes the map's.
    const int width = intAttribute(element, "width", static_cast<int>(_mapSize.width));
    const int height = intAttribute(element, "height", static_cast<int>(_mapSize.height));
    if (!sizeIsSane(width, height, kMaxSide) || static_cast<int64_t>(width) * height > kMaxTiles)
    {
        log("-----TMX: layer size out of range: %d x %d-----", width, height);
        return false;
    }
    // Each layer may pass its own limit while many of them together take too much memory, so the
    // sum over the layers read so far is limited as well. Hidden layers count too.
    int64_t tilesBefore = 0;
    for (const TMXLayerInfo* other : _layers)
        tilesBefore += static_cast<int64_t>(other->_layerSize.width) * static_cast<int64_t>(other->_layerSize.height);
    if (tilesBefore + static_cast<int64_t>(width) * height > kMaxTilesInAllLayers)
    {
        log("-----TMX: layers hold more than %d tiles in all-----", kMaxTilesInAllLayers);
        return false;
    }
    layer->_layerSize.setSize(static_cast<float>(width), static_cast<float>(height));
    layer->_visible = intAttribute(element, "visible", 1) != 0;
    // Clamped to 0..1 before scaling, so the conversion cannot leave the byte's range. The
    // fraction is cut off: 0.5 gives 127.
    layer->_opacity = static_cast<unsigned char>(255.0f * std::min(1.0f, std::max(0.0f, floatAttribute(element, "opacity", 1))));
    // offsetx and offsety win over x and y, and 0 is used when neither is given.
    layer->_offset.set(floatAttribute(element, "offsetx", floatAttribute(element, "x")),
                       floatAttribute(element, "offsety", floatAttribute(element, "y")));
    _parentElement = TMXPropertyLayer;
    readProperties(element, &layer->_properties);
    const XMLElement* data = element->FirstChildElement("data");
    if (!data)
    {
        log("-----TMX: layer without data: %s-----", layer->_name.c_str());
        return false;
    }
    // Checked before the data is decoded, so the log gives the real reason and not a wrong tile
    // count.
    if (data->FirstChildElement("chunk"))
    {
        log("-----TMX: layer data refused: %s: its tiles come in chunks, and infinite maps are not read-----",
            layer->_name.c_str());
        return false;
    }
    if (!parseLayerData(data, layer))
    {
        log("-----TMX: layer data refused: %s-----", layer->_name.c_str());
        return false;
    }
    // Added only after its tiles were read in full, so the list holds no layer without a tile
    // array.
    _layers.pushBack(layer);
    _parentElement = TMXPropertyNone;
    return true;
}

// Decodes the tiles into a vector by encoding, compares their number with the layer's size, then
// copies them into a malloc array the layer owns. The layer's size must be set before the call. On
// failure the layer gets no array.
bool TMXMapInfo::parseLayerData(const XMLElement* data, TMXLayerInfo* layer)
{
    const size_t count = static_cast<size_t>(layer->_layerSize.width) * static_cast<size_t>(layer->_layerSize.height);
    const std::string encoding = textAttribute(data, "encoding");
    const std::string compression = textAttribute(data, "compression");
    std::vector<uint32_t> gids;
    gids.reserve(count);

    if (encoding == "base64")
    {
        _layerAttribs = TMXLayerAttribBase64;
        const char* text = data->GetText();
        std::vector<unsigned char> bytes;
        // A data element without text counts as empty input, which suits a layer of zero tiles.
        if (!ZipUtils::base64Decode(text ? text : "", text ? std::strlen(text) : 0, &bytes))
        {
            log("-----TMX: layer data is not base64-----");
            return false;
        }
        if (compression == "gzip" || compression == "zlib")
        {
            _layerAttribs |= compression == "gzip" ? TMXLayerAttribGzip : TMXLayerAttribZlib;
            std::vector<unsigned char> inflated;
            // Bounded by the declared layer size.
            if (!ZipUtils::inflateBounded(bytes.data(), bytes.size(), count * 4, &inflated))
                return false;
            bytes.swap(inflated);
        }
        else if (!compression.empty())
        {
            log("-----TMX: unsupported compression: %s-----", compression.c_str());
            return false;
        }
        // The loop below reads four bytes per tile without further checks, so the length must
        // match exactly: a 2 x 3 layer needs 24 bytes.
        if (bytes.size() != count * 4)
        {
            log("-----TMX: layer holds %zu bytes, its size asks for %zu-----", bytes.size(), count * 4);
            return false;
        }
        for (size_t i = 0; i < count; ++i)
        {
            // GIDs are stored lowest byte first and put together by shifts, so the result does not
            // depend on the machine's byte order. Bytes 5, 1, 0, 0 give 5 + 256 = 261.
            const unsigned char* b = &bytes[i * 4];
            gids.push_back(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        }
    }
    else if (encoding == "csv")
    {
        _layerAttribs = TMXLayerAttribCSV;
        const char* p = data->GetText();
        while (p && *p)
        {
            // Runs of separators count as one, so an empty field is not read as GID 0: "1,,2"
            // gives two GIDs, and the count check at the end notices the missing one.
            while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t' || *p == ',')
                ++p;
            if (!*p)
                break;
            char* end = nullptr;
            // strtoull sets errno on overflow but does not clear it on success, so an old error
            // would refuse good data.
            errno = 0;
            const unsigned long long value = std::strtoull(p, &end, 10);
            // The minus sign needs its own test because strtoull accepts it and wraps the value:
            // "-18446744073709551615" would come out as 1. The size test stops at the first GID
            // too many.
            if (end == p || errno != 0 || value > UINT32_MAX || *p == '-' || gids.size() >= count)
            {
                log("-----TMX: bad CSV layer data-----");
                return false;
            }
            gids.push_back(static_cast<uint32_t>(value));
            p = end;
        }
    }
    else if (encoding.empty())
    {
        _layerAttribs = TMXLayerAttribNone;
        for (const XMLElement* tile = data->FirstChildElement("tile"); tile; tile = tile->NextSiblingElement("tile"))
        {
            if (gids.size() >= count)
            {
                log("-----TMX: more tiles than the layer size-----");
                return false;
            }
            // A tile element without a gid keeps this 0 and counts as an empty tile, so the ones
            // after it stay in place.
            unsigned int gid = 0;
            tile->QueryUnsignedAttribute("gid", &gid);
            gids.push_back(gid);
        }
    }
    else
    {
        log("-----TMX: unsupported encoding: %s-----", encoding.c_str());
        return false;
    }
    // Catches CSV and tile element data that ends too early; too many tiles were refused while
    // reading.
    if (gids.size() != count)
    {
        log("-----TMX: layer holds %zu tiles, its size asks for %zu-----", gids.size(), count);
        return false;
    }
    // At least one element is requested, because malloc(0) may return null and a layer of zero
    // tiles would then look like a failed allocation.
    auto* tiles = static_cast<uint32_t*>(std::malloc(std::max<size_t>(count, 1) * sizeof(uint32_t)));
    if (!tiles)
        return false;
    if (count)
        std::memcpy(tiles, gids.data(), count * sizeof(uint32_t));
    // From here on the layer owns the array, and its destructor frees it while _ownTiles is set.
    layer->_tiles = tiles;
    layer->_ownTiles = true;
    return true;
}

bool TMXMapInfo::parseObjectGroup(const XMLElement* element)
{
    auto* group = new TMXObjectGroup();
    group->autorelease();
    group->setGroupName(textAttribute(element, "name"));
    group->setPositionOffset(Vec2(floatAttribute(element, "offsetx", floatAttribute(element, "x")),
                                  floatAttribute(element, "offsety", floatAttribute(element, "y"))));
    _parentElement = TMXPropertyObjectGroup;
    readProperties(element, &group->getProperties());
    // The map's height in the units of the object coordinates, for example 10 rows of 32 = 320. An
    // object at y 100 with height 20 then gets 320 - 100 - 20 = 200, its lower edge counted from
    // the bottom.
    const float mapHeight = _mapSize.height * _tileSize.height;
    for (const XMLElement* o = element->FirstChildElement("object"); o; o = o->NextSiblingElement("object"))
    {
        ValueMap object;
        // These keys exist only when the attribute does, as do id, gid and rotation. Position,
        // size and visible are set for each object.
        for (const char* key : {"name", "type"})
            if (const char* value = o->Attribute(key))
                object[key] = Value(std::string(value));
        if (o->Attribute("id"))
            object["id"] = Value(intAttribute(o, "id"));
        // Stored as an int with the same bits, so a GID above INT32_MAX, as flip flags can make
        // it, reads as negative and must be cast back to unsigned before masking.
        if (o->Attribute("gid"))
            object["gid"] = Value(static_cast<int>(o->UnsignedAttribute("gid")));
        const float x = floatAttribute(o, "x"), y = floatAttribute(o, "y");
        const float width = floatAttribute(o, "width"), height = floatAttribute(o, "height");
        object["x"] = Value(x);
        // The engine's y grows upwards from the map's bottom.
        object["y"] = Value(mapHeight - y - height);
        object["width"] = Value(width);
        object["height"] = Value(height);
        if (o->Attribute("rotation"))
            object["rotation"] = Value(floatAttribute(o, "rotation"));
        object["visible"] = Value(intAttribute(o, "visible", 1) != 0);
        // The points keep the numbers of the file: unlike the object's own y, theirs are not
        // flipped.
        if (const XMLElement* polygon = o->FirstChildElement("polygon"))
            object["points"] = Value(readPoints(polygon->Attribute("points")));
        if (const XMLElement* polyline = o->FirstChildElement("polyline"))
            object["polylinePoints"] = Value(readPoints(polyline->Attribute("points")));
        // A type given in the file is kept; "ellipse" is filled in only when there is none.
        if (o->FirstChildElement("ellipse"))
            object["type"] = Value(object.count("type") ? object["type"].asString() : std::string("ellipse"));
        _parentElement = TMXPropertyObject;
        // Read last, so a custom property named like an attribute, such as "x", replaces the value
        // set above.
        readProperties(o, &object);
        group->getObjects().emplace_back(std::move(object));
    }
    _objectGroups.pushBack(group);
    _parentElement = TMXPropertyNone;
    return true;
}

} // namespace cocos2d
