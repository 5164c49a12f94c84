/*
 * Implements three text widgets built alike: each makes a Label in its constructor, adds it as a
 * protected child and passes text and font on to it. After a change that can alter the measure of
 * the text, the widget calls updateContentSizeWithRenderer, getVirtualRendererSize reports the
 * label's size, and onSizeChanged centres the label. They differ in where the glyphs come from: a
 * font file or system font, a character map, or a bitmap font. Clones are filled by running the
 * model's settings through the ordinary setters, so the label follows along with the fields.
 */
#include "engine/ui/UIText.h"

#include <cctype>

#include "engine/base/Log.h"
#include "engine/2d/labels/Label.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {
namespace ui {

// Counts the bytes that start a sequence and skips the continuation bytes, whose top two bits are
// 10. An "é" stored as C3 A9 counts once: C3 masked gives C0, A9 masked gives 80. A combining mark
// is a sequence of its own and adds one.
ssize_t utf8Length(const std::string& text)
{
    ssize_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

namespace {

// A font file by its extension, in any case ("Serif.TTF"), that exists;
// other names are system fonts.
bool isFontFile(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a folder: "fonts.v2/Serif" has no
    // extension.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    // The cast to unsigned char matters, as tolower is undefined for the negative values a plain
    // char may hold.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != "ttf" && extension != "ttc" && extension != "otf")
        return false;
    // The file system is asked last, only for names with a fitting extension. A missing file makes
    // the name count as a system font.
    return FileUtils::getInstance()->isFileExist(name);
}

} // namespace

// --- Text ---------------------------------------------------------------------------------------

Text* Text::create()
{
    auto* text = new Text();
    return autoreleaseIfInitialised(text, text->init());
}

Text* Text::create(const std::string& textContent, const std::string& fontName, int fontSize)
{
    auto* text = new Text();
    return autoreleaseIfInitialised(text, text->init(textContent, fontName, fontSize));
}

Ref* Text::createInstance()
{
    return create();
}

Text::Text()
{
    _labelRenderer = Label::create();
    // Gives the label the size that _fontSize starts with, so the two agree before a setter is
    // called.
    _labelRenderer->setSystemFontSize(static_cast<float>(_fontSize));
    addProtectedChild(_labelRenderer, -1);
}

Text::~Text() = default;

bool Text::init()
{
    if (!Widget::init())
        return false;
    ignoreContentAdaptWithSize(true);
    return true;
}

bool Text::init(const std::string& textContent, const std::string& fontName, int fontSize)
{
    if (!init())
        return false;
    // The font is settled before the text. setFontName works with the size held so far, the
    // starting 10 in a new widget, and setFontSize then puts the wanted one in place.
    setFontName(fontName);
    setFontSize(fontSize);
    setString(textContent);
    return true;
}

std::string Text::getDescription() const
{
    return "Label";
}

void Text::setString(const std::string& text)
{
    _labelRenderer->setString(text);
    labelChanged();
}

const std::string& Text::getString() const
{
    return _labelRenderer->getString();
}

ssize_t Text::getStringLength() const
{
    return utf8Length(_labelRenderer->getString());
}

void Text::setFontSize(int size)
{
    _fontSize = size;
    if (_type == Type::TTF) {
        // The present configuration is read, changed in one field and written back, so the font
        // path and the other settings stay.
        TTFConfig config = _labelRenderer->getTTFConfig();
        config.fontSize = static_cast<float>(size);
        _labelRenderer->setTTFConfig(config);
    } else {
        _labelRenderer->setSystemFontSize(static_cast<float>(size));
    }
    labelChanged();
}

// Decides the font type anew on each call, so a widget can go from a font file to a system font
// and back.
void Text::setFontName(const std::string& name)
{
    _fontName = name;
    if (isFontFile(name)) {
        TTFConfig config = _labelRenderer->getTTFConfig();
        config.fontFilePath = name;
        config.fontSize = static_cast<float>(_fontSize);
        // A file that exists may still be refused by the label; the name is then used as a system
        // font.
        _type = _labelRenderer->setTTFConfig(config) ? Type::TTF : Type::SYSTEM;
    } else {
        _type = Type::SYSTEM;
    }
    // A separate test and not part of the else above, because a refused font file has to come
    // through here as well.
    if (_type == Type::SYSTEM) {
        _labelRenderer->setSystemFontName(name);
        // While a font file is in use, setFontSize does not touch the system font size. After
        // setFontSize(24) in that mode, a switch to a system font needs the 24 passed on here.
        _labelRenderer->setSystemFontSize(static_cast<float>(_fontSize));
    }
    labelChanged();
}

Size Text::getAutoRenderSize()
{
    return _labelRenderer->getContentSize();
}

void Text::setTextAreaSize(const Size& size)
{
    _labelRenderer->setDimensions(size.width, size.height);
    labelChanged();
}

const Size& Text::getTextAreaSize() const
{
    return _labelRenderer->getDimensions();
}

void Text::setTextHorizontalAlignment(TextHAlignment alignment)
{
    _labelRenderer->setHorizontalAlignment(alignment);
}

TextHAlignment Text::getTextHorizontalAlignment() const
{
    return _labelRenderer->getHorizontalAlignment();
}

void Text::setTextVerticalAlignment(TextVAlignment alignment)
{
    _labelRenderer->setVerticalAlignment(alignment);
}

TextVAlignment Text::getTextVerticalAlignment() const
{
    return _labelRenderer->getVerticalAlignment();
}

void Text::setTextColor(const Color4B& color)
{
    _labelRenderer->setTextColor(color);
}

const Color4B& Text::getTextColor() const
{
    return _labelRenderer->getTextColor();
}

void Text::enableShadow(const Color4B& shadowColor, const Size& offset, int blurRadius)
{
    _labelRenderer->enableShadow(shadowColor, offset, blurRadius);
}

void Text::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    _labelRenderer->enableOutline(outlineColor, outlineSize);
}

void Text::enableGlow(const Color4B& glowColor)
{
    _labelRenderer->enableGlow(glowColor);
}

void Text::disableEffect()
{
    _labelRenderer->disableEffect();
}

Size Text::getVirtualRendererSize() const
{
    return _labelRenderer ? _labelRenderer->getContentSize() : Size();
}

Node* Text::getVirtualRenderer()
{
    return _labelRenderer;
}

// The shared last step of the setters for text, font and text area, which can change the label's
// measure. Alignment, colour and effects do not come through here.
void Text::labelChanged()
{
    updateContentSizeWithRenderer();
}

// Only moves the label to the middle. It does not wrap or stretch the text to the widget; the area
// for that is set by setTextAreaSize.
void Text::onSizeChanged()
{
    if (_labelRenderer)
        centreRenderer(_labelRenderer);
}

void Text::onPressStateChangedToNormal()
{
    if (_labelRenderer && _touchScaleChangeEnabled)
        _labelRenderer->setScale(1.0f);
}

void Text::onPressStateChangedToPressed()
{
    // The scale is set outright, not multiplied, so repeated presses do not add up: the offset of
    // 0.5 gives 1.5 each time. Only the label grows, not the widget's content size.
    if (_labelRenderer && _touchScaleChangeEnabled)
        _labelRenderer->setScale(1.0f + _onSelectedScaleOffset);
}

Widget* Text::createCloneInstance()
{
    return Text::create();
}

void Text::copySpecialProperties(Widget* model)
{
    auto* text = dynamic_cast<Text*>(model);
    if (!text)
        return;
    // Going through setFontName also works out _type for this widget; copying the fields alone
    // would leave the label with its old font.
    setFontName(text->_fontName);
    setFontSize(text->_fontSize);
    setTextColor(text->getTextColor());
    setTextAreaSize(text->getTextAreaSize());
    setTextHorizontalAlignment(text->getTextHorizontalAlignment());
    setTextVerticalAlignment(text->getTextVerticalAlignment());
    setTouchScaleChangeEnabled(text->_touchScaleChangeEnabled);
    // Comes last, when font, area and alignment are already in place for the text.
    setString(text->getString());
}

// --- TextAtlas ----------------------------------------------------------------------------------

TextAtlas* TextAtlas::create()
{
    auto* atlas = new TextAtlas();
    return autoreleaseIfInitialised(atlas, atlas->init());
}

TextAtlas* TextAtlas::create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap)
{
    TextAtlas* atlas = create();
    if (atlas)
        atlas->setProperty(stringValue, charMapFile, itemWidth, itemHeight, startCharMap);
    return atlas;
}

Ref* TextAtlas::createInstance()
{
    return create();
}

TextAtlas::TextAtlas()
{
    _labelAtlasRenderer = Label::create();
    addProtectedChild(_labelAtlasRenderer, -1);
}

TextAtlas::~TextAtlas() = default;

bool TextAtlas::init()
{
    if (!Widget::init())
        return false;
    ignoreContentAdaptWithSize(true);
    return true;
}

std::string TextAtlas::getDescription() const
{
    return "LabelAtlas";
}

// Sets the whole atlas in one go and keeps the arguments, from which copySpecialProperties builds
// a clone.
void TextAtlas::setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                            int itemHeight, const std::string& startCharMap)
{
    _stringValue = stringValue;
    _charMapFileName = charMapFile;
    _itemWidth = itemWidth;
    _itemHeight = itemHeight;
    _startCharMap = startCharMap;
    // Only the first byte counts. The cast keeps bytes above 127 from turning negative. For "0"
    // the first code is 48, so '5', code 53, stands five items after the start of the map.
    const int first = startCharMap.empty() ? 0 : static_cast<unsigned char>(startCharMap[0]);
    // An empty name is skipped without a message, as when an atlas that was never set up is
    // cloned. After a failed load the text is still stored and passed on.
    if (!charMapFile.empty() && !_labelAtlasRenderer->setCharMap(charMapFile, itemWidth, itemHeight, first))
        log("-----TextAtlas: no character map %s-----", charMapFile.c_str());
    _labelAtlasRenderer->setString(stringValue);
    adaptRenderers();
}

void TextAtlas::setString(const std::string& value)
{
    _stringValue = value;
    _labelAtlasRenderer->setString(value);
    adaptRenderers();
}

const std::string& TextAtlas::getString() const
{
    return _stringValue;
}

ssize_t TextAtlas::getStringLength() const
{
    return utf8Length(_stringValue);
}

// Call it once the label has its new text, since the size is read from the label.
void TextAtlas::adaptRenderers()
{
    updateContentSizeWithRenderer();
}

Size TextAtlas::getVirtualRendererSize() const
{
    return _labelAtlasRenderer ? _labelAtlasRenderer->getContentSize() : Size();
}

Node* TextAtlas::getVirtualRenderer()
{
    return _labelAtlasRenderer;
}

void TextAtlas::onSizeChanged()
{
    if (_labelAtlasRenderer)
        centreRenderer(_labelAtlasRenderer);
}

Widget* TextAtlas::createCloneInstance()
{
    return TextAtlas::create();
}

void TextAtlas::copySpecialProperties(Widget* model)
{
    // One call hands over all five values, so the label never mixes the model's map with this
    // widget's item size.
    if (auto* atlas = dynamic_cast<TextAtlas*>(model))
        setProperty(atlas->_stringValue, atlas->_charMapFileName, atlas->_itemWidth, atlas->_itemHeight,
                    atlas->_startCharMap);
}

// --- TextBMFont ---------------------------------------------------------------------------------

TextBMFont* TextBMFont::create()
{
    auto* text = new TextBMFont();
    return autoreleaseIfInitialised(text, text->init());
}

TextBMFont* TextBMFont::create(const std::string& text, const std::string& filename)
{
    TextBMFont* widget = create();
    if (widget) {
        // Font first, so that the text is measured in it.
        widget->setFntFile(filename);
        widget->setString(text);
    }
    return widget;
}

Ref* TextBMFont::createInstance()
{
    return create();
}

TextBMFont::TextBMFont()
{
    _labelBMFontRenderer = Label::create();
    addProtectedChild(_labelBMFontRenderer, -1);
}

TextBMFont::~TextBMFont() = default;

bool TextBMFont::init()
{
    if (!Widget::init())
        return false;
    ignoreContentAdaptWithSize(true);
    return true;
}

std::string TextBMFont::getDescription() const
{
    return "TextBMFont";
}

void TextBMFont::setFntFile(const std::string& fileName)
{
    _fntFileName = fileName;
    if (!fileName.empty() && !_labelBMFontRenderer->setBMFontFilePath(fileName))
        log("-----TextBMFont: no bitmap font %s-----", fileName.c_str());
    // The same text is set again so that the label lays it out in the new font before the size is
    // read.
    _labelBMFontRenderer->setString(_stringValue);
    updateContentSizeWithRenderer();
}

void TextBMFont::setString(const std::string& value)
{
    _stringValue = value;
    _labelBMFontRenderer->setString(value);
    updateContentSizeWithRenderer();
}

ssize_t TextBMFont::getStringLength() const
{
    return utf8Length(_stringValue);
}

Size TextBMFont::getVirtualRendererSize() const
{
    return _labelBMFontRenderer ? _labelBMFontRenderer->getContentSize() : Size();
}

Node* TextBMFont::getVirtualRenderer()
{
    return _labelBMFontRenderer;
}

void TextBMFont::onSizeChanged()
{
    if (_labelBMFontRenderer)
        centreRenderer(_labelBMFontRenderer);
}

Widget* TextBMFont::createCloneInstance()
{
    return TextBMFont::create();
}

void TextBMFont::copySpecialProperties(Widget* model)
{
    if (auto* text = dynamic_cast<TextBMFont*>(model)) {
        // This sets the widget's own old text once more; the next call replaces it with the
        // model's.
        setFntFile(text->_fntFileName);
        setString(text->_stringValue);
    }
}

} // namespace ui
} // namespace cocos2d
