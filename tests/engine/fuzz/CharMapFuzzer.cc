// The character-map property list (read by the character-map fonts and by
// LabelAtlas's file form) on untrusted bytes: it is read without a crash,
// a map is taken only with cells that fit its image, and the image it names
// always lies in the list's own folder, whatever the name says.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/FontCharMap.h"
#include "engine/text/TextLayout.h"
#include "support/PngHeader.h"
#include "support/fuzz/FuzzSupport.h"

using namespace cocos2d;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& maps = *new std::string([] {
        setLogSink([](const std::string&) {});
        const std::string folder = fuzz_support::ScratchFolder() + "/maps";
        std::filesystem::create_directories(folder + "/sub");
        // Images in the folder, below it, and beside it (which a list may not name).
        std::ofstream(folder + "/digits.png", std::ios::binary) << test_support::PngHeader(100, 32);
        std::ofstream(folder + "/sub/digits.png", std::ios::binary) << test_support::PngHeader(64, 64);
        std::ofstream(fuzz_support::ScratchFolder() + "/outside.png", std::ios::binary) << test_support::PngHeader(100, 32);
        return folder + "/";
    }());
    if (size > 65536)
        return 0;
    const std::string list = fuzz_support::WriteInput("maps/map.plist", data, size);
    FileUtils::getInstance()->purgeCachedEntries();
    FontCharMap* font = FontCharMap::create(list);
    if (font) {
        const std::string& image = font->getImageFile();
        if (image.compare(0, maps.size(), maps) != 0 || image.find("/../") != std::string::npos)
            fuzz_support::Fail("a character map took an image outside its folder");
        if (font->getItemWidth() <= 0 || font->getItemHeight() <= 0 || font->getItemWidth() > font->getImageWidth() ||
            font->getItemHeight() > font->getImageHeight())
            fuzz_support::Fail("a character map took cells that do not fit its image");
        TextLayout layout;
        layout.setFontAtlas(font->newFontAtlas()); // not cached: the layout gives it back to no one else
        layout.setText(U"0123456789:;AZ\n az");
        layout.layout();
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
