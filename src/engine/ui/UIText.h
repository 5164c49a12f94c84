/*
 * Declares three text widgets that share no base class of their own but override the same Widget
 * hooks, through which Widget gets the label's size, centres the label and makes clones. Text
 * reads its string back from the label, while TextAtlas and TextBMFont keep a copy beside it. The
 * label pointers are set in the constructors, so the setters can be used on a widget as soon as
 * create() has returned it.
 */
#pragma once

#include <string>

#include "engine/base/Types.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {

class Label;

namespace ui {

// A widget that shows text through a label: a system font by name, or a
// TrueType font when the name is a font file. While its content is adapted
// (the default) its size is the text's.
class Text : public Widget
{
public:
    // Tells which of the label's two font setups is in use, and so where setFontSize has to write
    // the size.
    enum class Type
    {
        SYSTEM,
        TTF
    };

    static Text* create();
    static Text* create(const std::string& textContent, const std::string& fontName, int fontSize);
    static Ref* createInstance();

    Text();
    ~Text() override;

    bool init() override;
    // An overload added here, not an override of Widget's. It runs the plain init() first and
    // stops with false if that fails.
    virtual bool init(const std::string& textContent, const std::string& fontName, int fontSize);
    std::string getDescription() const override;

    void setString(const std::string& text);
    // Refers to the label's own text, as Text holds no second copy.
    const std::string& getString() const;
    // Characters, not bytes.
    ssize_t getStringLength() const;
    void setFontSize(int size);
    int getFontSize() const { return _fontSize; }
    void setFontName(const std::string& name);
    // The name as last set, even if the label could not use it as a font file.
    const std::string& getFontName() const { return _fontName; }
    // TTF only if the name was an existing font file and the label accepted it.
    Type getType() const { return _type; }
    // Stores the flag alone; the label's scale is next set when the press state changes.
    void setTouchScaleChangeEnabled(bool enabled) { _touchScaleChangeEnabled = enabled; }
    bool isTouchScaleChangeEnabled() const { return _touchScaleChangeEnabled; }
    Size getAutoRenderSize();
    void setTextAreaSize(const Size& size);
    const Size& getTextAreaSize() const;
    void setTextHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getTextHorizontalAlignment() const;
    void setTextVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getTextVerticalAlignment() const;
    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const;
    // The default offset puts the shadow to the right and below, since y grows upwards.
    void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                      int blurRadius = 0);
    void enableOutline(const Color4B& outlineColor, int outlineSize = 1);
    void enableGlow(const Color4B& glowColor);
    void disableEffect();

    // Changes made straight on the label bypass labelChanged(), so the widget's size does not
    // follow them until a setter updates it.
    Label* getLabelRenderer() const { return _labelRenderer; }
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;

protected:
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void labelChanged();

    // Kept alive by the node tree as a protected child, which is why the destructor has nothing to
    // release.
    Label* _labelRenderer = nullptr;
    std::string _fontName = "Thonburi";
    int _fontSize = 10;
    Type _type = Type::SYSTEM;
    bool _touchScaleChangeEnabled = false;
    // Added to 1 for the label's scale while pressed, and used only if touch scaling is turned on.
    float _onSelectedScaleOffset = 0.5f;
};

// Text drawn from a character map image: items of a fixed size, the first
// of which is the character `startCharMap`.
class TextAtlas : public Widget
{
public:
    static TextAtlas* create();
    static TextAtlas* create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap);
    static Ref* createInstance();

    TextAtlas();
    ~TextAtlas() override;

    bool init() override;
    std::string getDescription() const override;

    void setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth, int itemHeight,
                     const std::string& startCharMap);
    // Changes the text alone and keeps the character map from the last setProperty.
    void setString(const std::string& value);
    const std::string& getString() const;
    ssize_t getStringLength() const;
    // Sizes the widget to the text again.
    void adaptRenderers();

    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Label* _labelAtlasRenderer = nullptr;
    // This and the fields below hold the last setProperty arguments; setString changes only this
    // one.
    std::string _stringValue;
    std::string _charMapFileName;
    int _itemWidth = 0;
    int _itemHeight = 0;
    // Kept whole for clones, though only its first byte picks the start of the map.
    std::string _startCharMap;
};

// Text in a bitmap font (a BMFont description file).
class TextBMFont : public Widget
{
public:
    static TextBMFont* create();
    static TextBMFont* create(const std::string& text, const std::string& filename);
    static Ref* createInstance();

    TextBMFont();
    ~TextBMFont() override;

    bool init() override;
    std::string getDescription() const override;

    // May come before or after setString, since it sets the stored text again in the new font.
    void setFntFile(const std::string& fileName);
    void setString(const std::string& value);
    const std::string& getString() const { return _stringValue; }
    ssize_t getStringLength() const;

    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Label* _labelBMFontRenderer = nullptr;
    std::string _fntFileName;
    // The text that getString returns, the length is counted from and setFntFile lays out again.
    std::string _stringValue;
};

// Characters (UTF-8 sequences) in a text.
ssize_t utf8Length(const std::string& text);

} // namespace ui
} // namespace cocos2d
