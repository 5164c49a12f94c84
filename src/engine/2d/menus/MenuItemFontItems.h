#pragma once
// The text items made from a string: a system-font label, or a character map.

#include <string>

#include "engine/2d/menus/MenuItem.h"

namespace cocos2d {

class Label;

// A label item whose label is a system-font text. New items take the
// class-wide font name and size; each item can change its own afterwards.
class MenuItemFont : public MenuItemLabel
{
public:
    static MenuItemFont* create();
    static MenuItemFont* create(const std::string& value);
    static MenuItemFont* create(const std::string& value, const ccMenuCallback& callback);

    bool initWithString(const std::string& value, const ccMenuCallback& callback);

    static void setFontSize(int size);
    static int getFontSize();
    static void setFontName(const std::string& name);
    static const std::string& getFontName();

    void setFontSizeObj(int size);
    int getFontSizeObj() const { return _fontSize; }
    void setFontNameObj(const std::string& name);
    const std::string& getFontNameObj() const { return _fontName; }

    MenuItemFont() = default;

protected:
    // The label shown, rebuilt in the item's font (the item keeps its text).
    void applyFont();

    int _fontSize = 0;
    std::string _fontName;
};

// A label item whose label is a character-map text (LabelAtlas).
class MenuItemAtlasFont : public MenuItemLabel
{
public:
    static MenuItemAtlasFont* create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                     int itemHeight, char startCharMap);
    static MenuItemAtlasFont* create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                     int itemHeight, char startCharMap, const ccMenuCallback& callback);

    bool initWithString(const std::string& value, const std::string& charMapFile, int itemWidth, int itemHeight,
                        char startCharMap, const ccMenuCallback& callback);

    MenuItemAtlasFont() = default;
};

} // namespace cocos2d
