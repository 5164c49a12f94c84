// The tile-map atlas's TGA reader on untrusted bytes: declared sizes and
// run-length packets must be refused or read, never overrun.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/Log.h"
#include "engine/tilemap/TGAReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        cocos2d::setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    cocos2d::TGAImage image;
    if (image.load(data, size) && image.pixels.size() != static_cast<size_t>(image.width) * image.height)
        __builtin_trap();
    return 0;
}
