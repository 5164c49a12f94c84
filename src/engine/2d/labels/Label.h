#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/labels/TTFConfig.h"
#include "engine/base/Types.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/text/TextLayout.h"

namespace cocos2d {

class FontAtlas;
class GLProgramState;
class Sprite;
class Texture2D;

enum class LabelEffect { NORMAL, OUTLINE, SHADOW, GLOW, ALL };

// Text in a TrueType font, a system font, a bitmap font or a character map.
// Glyph labels draw their letters' quads from the font atlas's page
// textures, one quad command per page (and one more per page for the
// shadow); system-font labels draw one texture rendered from a font
// definition. The layout (and the atlas's new letters) is redone lazily
// before the next draw or the next question about sizes. Main thread only.
//
// The base class is the engine's batch node; a label manages its own quads
// and draws every child like a plain node.
class Label : public SpriteBatchNode
{
public:
    using Overflow = LabelOverflow;
    enum class LabelType { TTF, BMFONT, CHARMAP, STRING_TEXTURE };

    static constexpr float kDefaultFontSize = 12;
    // The font name labels and the older system-font classes fall back to.
    static const char* const kDefaultSystemFont;

    // An empty system-font label; autoreleased.
    static Label* create();
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                       const Size& dimensions = Size::ZERO,
                                       TextHAlignment hAlignment = TextHAlignment::LEFT,
                                       TextVAlignment vAlignment = TextVAlignment::TOP);
    // Null with one log line when the font file is missing or the size absurd.
    static Label* createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                                const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const TTFConfig& ttfConfig, const std::string& text,
                                TextHAlignment hAlignment = TextHAlignment::LEFT, int maxLineWidth = 0);
    static Label* createWithBMFont(const std::string& bmfontPath, const std::string& text,
                                   TextHAlignment hAlignment = TextHAlignment::LEFT, int maxLineWidth = 0,
                                   const Vec2& imageOffset = Vec2::ZERO);
    static Label* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(const std::string& plistFile);

    Label(TextHAlignment hAlignment = TextHAlignment::LEFT, TextVAlignment vAlignment = TextVAlignment::TOP);
    ~Label() override;
    bool init() override;

    // --- fonts: each setter keeps the label's previous font when it fails ---------
    virtual bool setTTFConfig(const TTFConfig& ttfConfig);
    virtual const TTFConfig& getTTFConfig() const { return _fontConfig; }
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset = Vec2::ZERO);
    const std::string& getBMFontFilePath() const { return _bmFontPath; }
    virtual bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(const std::string& plistFile);
    virtual void setSystemFontName(const std::string& systemFont);
    virtual const std::string& getSystemFontName() const { return _systemFont; }
    virtual void setSystemFontSize(float fontSize);
    virtual float getSystemFontSize() const { return _systemFontSize; }
    // System fonts are looked up again at the next layout.
    virtual void requestSystemFontRefresh() { _contentDirty = true; }
    LabelType getLabelType() const { return _currentLabelType; }
    // The glyph atlas; null for system-font labels.
    FontAtlas* getFontAtlas() { return _layout.getFontAtlas(); }

    // --- text and layout ------------------------------------------------------------
    virtual void setString(const std::string& text);
    virtual const std::string& getString() const { return _utf8Text; }
    int getStringNumLines();
    // Letters, newlines included.
    int getStringLength();

    virtual void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }

    void setAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    TextHAlignment getTextAlignment() const { return _hAlignment; }
    void setHorizontalAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    void setVerticalAlignment(TextVAlignment vAlignment) { setAlignment(_hAlignment, vAlignment); }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }

    void setLineBreakWithoutSpace(bool breakWithoutSpace);
    void setMaxLineWidth(float maxLineWidth);
    float getMaxLineWidth() const { return _maxLineWidth; }
    void setWidth(float width) { setDimensions(width, _labelDimensions.height); }
    float getWidth() const { return _labelDimensions.width; }
    void setHeight(float height) { setDimensions(_labelDimensions.width, height); }
    float getHeight() const { return _labelDimensions.height; }
    void setDimensions(float width, float height);
    const Size& getDimensions() const { return _labelDimensions; }
    void setOverflow(Overflow overflow);
    Overflow getOverflow() const { return _overflow; }
    void enableWrap(bool enable);
    bool isWrapEnabled() const { return _enableWrap; }
    // Not for system fonts (their line height is the font's).
    void setLineHeight(float height);
    float getLineHeight();
    void setLineSpacing(float height) { setLineHeight(height); }
    void setAdditionalKerning(float space);
    float getAdditionalKerning() const { return _additionalKerning; }
    void setClipMarginEnabled(bool clipEnabled) { _clipEnabled = clipEnabled; }
    bool isClipMarginEnabled() const { return _clipEnabled; }

    // --- effects --------------------------------------------------------------------
    // A copy of the text in `shadowColor` moved by `offset` beneath it.
    virtual void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                              int blurRadius = 0);
    // TTF and system fonts: a ring of `outlineSize` pixels around every
    // letter (re-renders the glyphs); a size ≤ 0 keeps the current one.
    virtual void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
    // Distance-field TTF only.
    virtual void enableGlow(const Color4B& glowColor);
    virtual void disableEffect();
    virtual void disableEffect(LabelEffect effect);
    bool isShadowEnabled() const { return _shadowEnabled; }
    Size getShadowOffset() const { return _shadowOffset; }
    int getShadowBlurRadius() const { return _shadowBlurRadius; }
    Color4F getShadowColor() const { return _shadowColor4F; }
    int getOutlineSize() const { return _outlineSize; }
    LabelEffect getLabelEffectType() const { return _currLabelEffect; }
    Color4F getEffectColor() const { return _effectColorF; }

    // The letter at `letterIndex` as a sprite child of the label, made on
    // first request; it shows the letter and follows the text. Null for
    // system-font labels, out-of-range indices and letters without ink.
    virtual Sprite* getLetter(int letterIndex);

    // Lays the text out now (it is done before drawing anyway).
    void updateContent();

    // --- node -----------------------------------------------------------------------
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    std::string getDescription() const override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return _labelBlend; }
    Texture2D* getTexture() const override;
    void setTexture(Texture2D*) override {}
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    // Children of any kind, drawn like a plain node's.
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    using Node::addChild;
    void reorderChild(Node* child, int zOrder) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void sortAllChildren() override;

protected:
    struct PageBatch
    {
        int page = 0;
        std::vector<V3F_C4B_T2F_Quad> quads;
        std::vector<V3F_C4B_T2F_Quad> shadowQuads;
        QuadCommand command;
        QuadCommand shadowCommand;
    };

    void updateColor() override { _colorDirty = true; }
    // Takes over one reference of `atlas` (null: refused, nothing changes).
    bool setFontAtlas(FontAtlas* atlas, LabelType type);
    void layoutGlyphs();
    void layoutSystemFont();
    void buildQuads();
    void updateQuadColors();
    void updateProgramState();
    void syncLayoutSettings();
    void updateLetterSprites();
    void makeSystemFontMeasurer();
    bool usesOwnTexture() const { return _currentLabelType == LabelType::STRING_TEXTURE; }

    TextLayout _layout;
    LabelType _currentLabelType = LabelType::STRING_TEXTURE;
    std::string _utf8Text;
    TTFConfig _fontConfig;
    std::string _bmFontPath;
    Vec2 _bmImageOffset;
    std::string _systemFont;
    float _systemFontSize = kDefaultFontSize;
    Texture2D* _charMapTexture = nullptr; // retained: draws page 0 of a texture char map

    TextHAlignment _hAlignment;
    TextVAlignment _vAlignment;
    Size _labelDimensions;
    float _maxLineWidth = 0;
    float _lineHeight = 0; // 0: the font's
    float _additionalKerning = 0;
    Overflow _overflow = Overflow::NONE;
    bool _enableWrap = true;
    bool _lineBreakWithoutSpace = false;
    bool _clipEnabled = false;

    Color4B _textColor = Color4B::WHITE;
    LabelEffect _currLabelEffect = LabelEffect::NORMAL;
    Color4F _effectColorF = Color4F::BLACK;
    int _outlineSize = 0;
    bool _shadowEnabled = false;
    Size _shadowOffset;
    int _shadowBlurRadius = 0;
    Color4F _shadowColor4F = Color4F::BLACK;

    mutable bool _contentDirty = true;
    bool _colorDirty = true;
    Size _layoutSize;
    std::vector<PageBatch> _batches;
    GLProgramState* _programState = nullptr; // retained
    GLProgramState* _shadowState = nullptr;  // retained; outline labels only
    bool _ownProgramState = false;
    BlendFunc _labelBlend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    bool _blendFuncDirty = false; // set by the user: kept

    // System fonts: the rendered text and its quad.
    Texture2D* _textTexture = nullptr; // retained
    V3F_C4B_T2F_Quad _textQuad{};
    QuadCommand _textCommand;
    Vec2 _textOrigin; // the texture's bottom-left corner in the label
    std::unique_ptr<TextLayout> _systemMeasure; // lines of a system-font label, on request

    std::vector<Sprite*> _letters; // per letter index, retained; null where none asked
};

} // namespace cocos2d
