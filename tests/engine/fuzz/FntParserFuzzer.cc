// The BMFont text parser on untrusted bytes, then a layout with whatever
// letters survived: sizes, counts and ids must never crash or overrun.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/text/BMFontConfiguration.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/FontFNT.h"
#include "engine/text/TextLayout.h"

using namespace cocos2d;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    BMFontConfiguration* config = BMFontConfiguration::parse(text, "/fuzz/font.fnt");
    if (!config)
        return 0;
    FontFNT* font = FontFNT::createWithConfiguration(config);
    config->release();
    TextLayout layout;
    layout.setFontAtlas(font->newFontAtlas()); // not cached: the layout gives it back to no one else
    std::u32string sample;
    for (const auto& entry : config->getFontDefDictionary())
        if (sample.size() < 64)
            sample += entry.first;
    sample += U"\n AV";
    layout.setText(sample);
    layout.settings().dimensions = Size(120, 0);
    layout.layout();
    layout.settings().overflow = LabelOverflow::SHRINK;
    layout.settings().dimensions = Size(50, 30);
    layout.layout();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
