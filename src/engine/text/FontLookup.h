#pragma once

#include <string>

namespace cocos2d {
namespace text {

// An installed font face: its file and the face's index inside it (.ttc).
struct FontFaceLocation
{
    std::string path;
    int index = 0;
    std::string family;

    bool valid() const { return !path.empty(); }
};

// System font lookup through fontconfig. Thread-safe.
class FontLookup
{
public:
    // The installed face that best serves `family` ("Arial", "微软雅黑", "" ...).
    // A family that is not installed falls back to fontconfig's best match;
    // Chinese family names ask for a face that covers Chinese.
    static FontFaceLocation findFamily(const std::string& family);
    // The face closest to `family` that has a glyph for `c`; invalid when
    // no installed face has one.
    static FontFaceLocation findForCharacter(const std::string& family, char32_t c);
};

} // namespace text
} // namespace cocos2d
