// The scene loader on untrusted bytes, in either form (the binary one when
// the input starts with its magic): classes, properties, numbers, counts,
// nesting and resource names must be refused or read, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/cocostudio/CSLoader.h"
#include "engine/text/FontAtlasCache.h"

using namespace cocos2d;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CSLoader* loader = [] {
        setLogSink([](const std::string&) {});
        // Labels in the system font are the costly part of a scene: the cache
        // drops an atlas with its last label, and the next input would find
        // the face and fill a new page again. Holding one reference to the
        // widgets' default fonts at the usual sizes keeps them between inputs.
        static std::vector<FontAtlas*>& held = *new std::vector<FontAtlas*>();
        for (const char* family : {"", "Thonburi"})
            for (float size : {10.0f, 12.0f, 14.0f, 16.0f, 18.0f, 20.0f, 24.0f})
                held.push_back(FontAtlasCache::getFontAtlasSystem(family, size));
        return new CSLoader();
    }();
    Node* root = loader->loadNodeWithContent(std::string(reinterpret_cast<const char*>(data), size));
    if (root) {
        root->onEnter();
        root->onExit();
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
