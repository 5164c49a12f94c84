/*
 * Builds menu items from a string by making a label first and handing it to initWithLabel. A
 * MenuItemFont copies the class-wide font name and size when it is initialised, so changing those
 * defaults touches only items initialised later. The per-item setters store the new value and then
 * go through applyFont, which brings the label and the item's size into line. A create function
 * returns an autoreleased item, or null when its label could not be made.
 */
#include "engine/2d/menus/MenuItemFontItems.h"

#include "engine/2d/labels/Label.h"
#include "engine/2d/labels/LabelAtlas.h"
#include "engine/base/Log.h"

namespace cocos2d {

namespace {

constexpr int kDefaultFontSize = 32;

// The static is built on first use, so a call during another file's static initialisation still
// finds a ready value. Getter and setter share it through the returned reference.
int& classFontSize()
{
    static int size = kDefaultFontSize;
    return size;
}

std::string& classFontName()
{
    static std::string name = "Marker Felt";
    return name;
}

// Init has already run by the time this is called. A failed item is not in the autorelease pool
// yet, so it is deleted directly; doing both would free it twice.
template <class Item>
Item* autoreleased(Item* item, bool initialised)
{
    if (!initialised) {
        delete item;
        return nullptr;
    }
    item->autorelease();
    return item;
}

} // namespace

// --- MenuItemFont ----------------------------------------------------------------------------------

MenuItemFont* MenuItemFont::create()
{
    return create("", nullptr);
}

MenuItemFont* MenuItemFont::create(const std::string& value)
{
    return create(value, nullptr);
}

MenuItemFont* MenuItemFont::create(const std::string& value, const ccMenuCallback& callback)
{
    auto* item = new MenuItemFont();
    return autoreleased(item, item->initWithString(value, callback));
}

bool MenuItemFont::initWithString(const std::string& value, const ccMenuCallback& callback)
{
    _fontName = classFontName();
    _fontSize = classFontSize();
    Label* label = Label::createWithSystemFont(value, _fontName, static_cast<float>(_fontSize));
    if (!label)
        return false;
    return initWithLabel(label, callback);
}

void MenuItemFont::setFontSize(int size)
{
    classFontSize() = size;
}

int MenuItemFont::getFontSize()
{
    return classFontSize();
}

void MenuItemFont::setFontName(const std::string& name)
{
    classFontName() = name;
}

// The reference is to the live default, so a later setFontName changes what the caller sees; copy
// it to keep the old name.
const std::string& MenuItemFont::getFontName()
{
    return classFontName();
}

void MenuItemFont::setFontSizeObj(int size)
{
    _fontSize = size;
    applyFont();
}

void MenuItemFont::setFontNameObj(const std::string& name)
{
    _fontName = name;
    applyFont();
}

// The cast gives null both for no label and for another kind of label. The new font then stays
// stored in the item but nothing is redrawn.
void MenuItemFont::applyFont()
{
    auto* label = dynamic_cast<Label*>(_label);
    if (!label)
        return;
    label->setSystemFontName(_fontName);
    label->setSystemFontSize(static_cast<float>(_fontSize));
    // The text's extent depends on the font, so without this the item would keep the size of its
    // old text.
    setContentSize(label->getContentSize());
}

// --- MenuItemAtlasFont -----------------------------------------------------------------------------

MenuItemAtlasFont* MenuItemAtlasFont::create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                             int itemHeight, char startCharMap)
{
    return create(value, charMapFile, itemWidth, itemHeight, startCharMap, nullptr);
}

MenuItemAtlasFont* MenuItemAtlasFont::create(const std::string& value, const std::string& charMapFile, int itemWidth,
                                             int itemHeight, char startCharMap, const ccMenuCallback& callback)
{
    auto* item = new MenuItemAtlasFont();
    return autoreleased(item, item->initWithString(value, charMapFile, itemWidth, itemHeight, startCharMap, callback));
}

bool MenuItemAtlasFont::initWithString(const std::string& value, const std::string& charMapFile, int itemWidth,
                                       int itemHeight, char startCharMap, const ccMenuCallback& callback)
{
    // Plain char may be signed: a start character of 200 arrives as -56, and the cast turns it
    // back into 200 before it is widened.
    LabelAtlas* label = LabelAtlas::create(value, charMapFile, itemWidth, itemHeight,
                                           static_cast<unsigned char>(startCharMap));
    if (!label)
        return false; // LabelAtlas has said why
    return initWithLabel(label, callback);
}

} // namespace cocos2d
