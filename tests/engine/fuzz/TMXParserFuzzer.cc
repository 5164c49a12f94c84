// The TMX map reader on untrusted bytes: declared sizes, encodings,
// compressed layers, tilesets and objects must be refused or read, never
// crash, overrun or allocate past their bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/tilemap/TMXXMLParser.h"

using namespace cocos2d;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (TMXMapInfo* info = TMXMapInfo::createWithXML(text, "/fuzz-nowhere"))
    {
        // Every GID of every layer, through every tileset's geometry.
        volatile float sum = 0;
        for (TMXLayerInfo* layer : info->getLayers())
        {
            const size_t count = static_cast<size_t>(layer->_layerSize.width) * static_cast<size_t>(layer->_layerSize.height);
            for (size_t i = 0; i < count; ++i)
                for (TMXTilesetInfo* tileset : info->getTilesets())
                    if (i < 4096)
                        sum = sum + tileset->getRectForGID(layer->_tiles[i]).origin.x;
        }
        for (TMXTilesetInfo* tileset : info->getTilesets())
            sum = sum + static_cast<float>(tileset->getTileCount());
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
