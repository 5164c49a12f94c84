// The scene loader on untrusted bytes, in either form (the binary one when
// the input starts with its magic): classes, properties, numbers, counts,
// nesting and resource names must be refused or read, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/cocostudio/CSLoader.h"

using namespace cocos2d;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CSLoader* loader = [] {
        setLogSink([](const std::string&) {});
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
