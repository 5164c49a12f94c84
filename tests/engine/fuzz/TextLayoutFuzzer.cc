// UTF-8 text layout on untrusted bytes: the first four bytes choose the
// settings, the rest is the text, laid out in the installed CJK face.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/text/FontAtlasCache.h"
#include "engine/text/FontLookup.h"
#include "engine/text/TextLayout.h"

using namespace cocos2d;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One atlas for the whole run: loading the face and starting an atlas
    // costs far more than a layout, and the cache drops an atlas with its
    // last holder. This reference keeps it; each layout takes one more.
    static const std::string face = [] {
        setLogSink([](const std::string&) {});
        return text::FontLookup::findForCharacter("", U'你').path;
    }();
    static FontAtlas* const kept = face.empty() ? FontAtlasCache::getFontAtlasSystem("", 12)
                                                : FontAtlasCache::getFontAtlasTTF(face, 12);
    if (size < 4 || !kept)
        return 0;
    TextLayout layout;
    layout.setFontAtlas(face.empty() ? FontAtlasCache::getFontAtlasSystem("", 12)
                                     : FontAtlasCache::getFontAtlasTTF(face, 12));
    TextLayoutSettings& settings = layout.settings();
    settings.hAlignment = static_cast<TextHAlignment>(data[0] % 3);
    settings.vAlignment = static_cast<TextVAlignment>((data[0] / 3) % 3);
    settings.overflow = static_cast<LabelOverflow>((data[0] / 9) % 4);
    settings.enableWrap = (data[0] & 0x80) == 0;
    settings.dimensions = Size(data[1], data[2] / 2);
    settings.maxLineWidth = data[3] & 0x7F;
    settings.lineBreakWithoutSpace = (data[3] & 0x80) != 0;
    settings.additionalKerning = static_cast<float>(static_cast<int8_t>(data[2])) / 16;
    layout.setString(std::string(reinterpret_cast<const char*>(data + 4), size - 4));
    layout.layout();
    // Every letter record belongs to a line that exists.
    for (const LetterRecord& letter : layout.getLetters())
        if (letter.line < 0 || letter.line >= layout.getNumberOfLines())
            __builtin_trap();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
