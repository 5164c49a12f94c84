/*
 * Draws text as quads cut from font atlas pages or, for system fonts, as one quad over a texture
 * rendered from the whole string. Changes to text, font or layout mark the content dirty, and
 * updateContent does the work when a size, a letter or a drawing is next asked for. Colours have a
 * dirty flag of their own and are written into the finished quads just before drawing. A letter
 * handed out as a sprite leaves the quads and is drawn as a child from then on.
 */
#include "engine/2d/labels/Label.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/2d/Sprite.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/FontAtlasTextures.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/FontAtlasCache.h"
#include "engine/text/FontFreeType.h"
#include "engine/text/TextEncoding.h"
#include "engine/text/TextRenderer.h"

namespace cocos2d {
namespace {

// buildQuads opens another batch for a page once one holds this many quads, which at four corners
// each is 65536 vertices.
constexpr size_t kMaxQuadsPerCommand = 16384;

Vec4 toVec4(const Color4F& c)
{
    return Vec4(c.r, c.g, c.b, c.a);
}

// A shared program state whose text colour is white: the colour travels in
// the vertices, so labels of one atlas page batch together.
GLProgramState* sharedWhiteTextState(const char* programName)
{
    // The state is shared, so a colour set here for one label would show in others.
    // updateQuadColors therefore writes colour uniforms just to states a label owns.
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName(programName);
    if (state)
        state->setUniformVec4("u_textColor", Vec4(1, 1, 1, 1));
    return state;
}

std::u32string glyphCollection(GlyphCollection glyphs, const char* custom)
{
    std::u32string text;
    switch (glyphs) {
    case GlyphCollection::ASCII:
    case GlyphCollection::NEHE:
        // ASCII stops at 126, while NEHE goes one further and includes 127.
        for (char32_t c = 32; c < (glyphs == GlyphCollection::NEHE ? 128 : 127); ++c)
            text.push_back(c);
        break;
    case GlyphCollection::CUSTOM:
        // A null custom string leaves the result empty, as DYNAMIC does, and setTTFConfig then
        // prepares no glyphs in advance.
        if (custom)
            text = text::decodeUtf8(custom, std::strlen(custom));
        break;
    case GlyphCollection::DYNAMIC: break;
    }
    return text;
}

void setQuad(V3F_C4B_T2F_Quad& quad, float x, float y, float w, float h, float u0, float v0, float u1, float v1)
{
    quad.bl.vertices = Vec3(x, y, 0);
    quad.br.vertices = Vec3(x + w, y, 0);
    quad.tl.vertices = Vec3(x, y + h, 0);
    quad.tr.vertices = Vec3(x + w, y + h, 0);
    // Vertices count y upwards, but v grows downwards through the image, so v0 belongs to the top
    // corners and v1 to the bottom ones.
    quad.tl.texCoords = Tex2F{u0, v0};
    quad.tr.texCoords = Tex2F{u1, v0};
    quad.bl.texCoords = Tex2F{u0, v1};
    quad.br.texCoords = Tex2F{u1, v1};
}

void colorQuads(std::vector<V3F_C4B_T2F_Quad>& quads, const Color4B& color)
{
    for (auto& quad : quads)
        quad.tl.colors = quad.bl.colors = quad.tr.colors = quad.br.colors = color;
}

Color4B modulate(const Color4F& color, const Color3B& displayed, uint8_t opacity, bool premultiply)
{
    // Base colour, node tint and opacity are multiplied together, and premultiplying scales the
    // colour by the final alpha as well. Opaque white with no tint at opacity 128 gives alpha 128,
    // with colour channels of 128 when premultiplied and 255 when not.
    const float a = color.a * opacity / 255.0f;
    const float k = premultiply ? a : 1.0f;
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return Color4B(byte(color.r * displayed.r / 255.0f * k), byte(color.g * displayed.g / 255.0f * k),
                   byte(color.b * displayed.b / 255.0f * k), byte(a));
}

} // namespace

const char* const Label::kDefaultSystemFont = "Helvetica";

Label::Label(TextHAlignment hAlignment, TextVAlignment vAlignment)
    : _systemFont(kDefaultSystemFont), _hAlignment(hAlignment), _vAlignment(vAlignment)
{
}

Label::~Label()
{
    // getLetter took a reference to each sprite for this list, apart from adding it as a child.
    // Slots for letters that were not asked for are null.
    for (Sprite* letter : _letters)
        CC_SAFE_RELEASE(letter);
    CC_SAFE_RELEASE(_charMapTexture);
    CC_SAFE_RELEASE(_textTexture);
    CC_SAFE_RELEASE(_programState);
    CC_SAFE_RELEASE(_shadowState);
}

bool Label::init()
{
    // A label keeps its own quads: the batch node's atlas is not made.
    if (!Node::init())
        return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // Letter sprites are children, so cascading is what passes the label's tint and opacity on to
    // them.
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

Label* Label::create()
{
    auto* label = new Label();
    return autoreleaseIfInitialised(label, label->init());
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    // Both checks come before the label exists, so a refusal has nothing to clean up.
    if (!FontFreeType::checkFontSize(fontSize, font) ||
        !acceptFinite("Label createWithSystemFont", {dimensions.width, dimensions.height}))
        return nullptr;
    auto* label = new Label(hAlignment, vAlignment);
    if (!label->init()) {
        delete label;
        return nullptr;
    }
    // The name goes first because setSystemFontSize checks the size against the stored name.
    label->setSystemFontName(font);
    label->setSystemFontSize(fontSize);
    label->setDimensions(dimensions.width, dimensions.height);
    label->setString(text);
    label->autorelease();
    return label;
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    auto* label = new Label(hAlignment, vAlignment);
    const bool made = label->init() && label->setTTFConfig(TTFConfig(fontFilePath, fontSize));
    // Size and text are set after the font has loaded; a label whose font failed is not worth
    // filling.
    if (made) {
        label->setDimensions(dimensions.width, dimensions.height);
        label->setString(text);
    }
    return autoreleaseIfInitialised(label, made);
}

Label* Label::createWithTTF(const TTFConfig& ttfConfig, const std::string& text, TextHAlignment hAlignment,
                            int maxLineWidth)
{
    auto* label = new Label(hAlignment);
    const bool made = label->init() && label->setTTFConfig(ttfConfig);
    if (made) {
        // This works because no dimensions have been set: setMaxLineWidth ignores its value once
        // the label has a width.
        label->setMaxLineWidth(static_cast<float>(maxLineWidth));
        label->setString(text);
    }
    return autoreleaseIfInitialised(label, made);
}

Label* Label::createWithBMFont(const std::string& bmfontPath, const std::string& text, TextHAlignment hAlignment,
                               int maxLineWidth, const Vec2& imageOffset)
{
    if (!acceptFinite("Label createWithBMFont", {imageOffset.x, imageOffset.y}))
        return nullptr;
    auto* label = new Label(hAlignment);
    const bool made = label->init() && label->setBMFontFilePath(bmfontPath, imageOffset);
    if (made) {
        label->setMaxLineWidth(static_cast<float>(maxLineWidth));
        label->setString(text);
    }
    return autoreleaseIfInitialised(label, made);
}

Label* Label::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    auto* label = new Label();
    return autoreleaseIfInitialised(
        label,
        label->init() && label->setCharMap(charMapFile, itemWidth, itemHeight, startCharMap));
}

Label* Label::createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    auto* label = new Label();
    return autoreleaseIfInitialised(
        label,
        label->init() && label->setCharMap(texture, itemWidth, itemHeight, startCharMap));
}

Label* Label::createWithCharMap(const std::string& plistFile)
{
    auto* label = new Label();
    return autoreleaseIfInitialised(label, label->init() && label->setCharMap(plistFile));
}

// --- fonts -------------------------------------------------------------------------------

bool Label::setFontAtlas(FontAtlas* atlas, LabelType type)
{
    // The font setters pass their lookup result straight in. A null atlas is turned away before
    // anything changes, so the label keeps its earlier font.
    if (!atlas)
        return false;
    _layout.setFontAtlas(atlas);
    _currentLabelType = type;
    // The measuring layout and the rendered texture belong to system text and have no use once an
    // atlas is set.
    _systemMeasure.reset();
    CC_SAFE_RELEASE_NULL(_textTexture);
    // For a character map the texture is left alone, because setCharMap swaps it right after this
    // call.
    if (type != LabelType::CHARMAP)
        CC_SAFE_RELEASE_NULL(_charMapTexture);
    if (type != LabelType::TTF) {
        // Image fonts have neither outlined glyphs nor a distance field, so both effects end with
        // the switch.
        _outlineSize = 0;
        if (_currLabelEffect == LabelEffect::OUTLINE || _currLabelEffect == LabelEffect::GLOW)
            _currLabelEffect = LabelEffect::NORMAL;
    }
    _contentDirty = true;
    return true;
}

bool Label::setTTFConfig(const TTFConfig& ttfConfig)
{
    // A distance field and an outline exclude each other here: the outline is requested as 0 and
    // also stored as 0 below. A config that names both gets the distance field.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(ttfConfig.fontFilePath, ttfConfig.fontSize,
                                                       ttfConfig.distanceFieldEnabled ? 0 : ttfConfig.outlineSize,
                                                       ttfConfig.distanceFieldEnabled);
    if (!atlas)
        return false;
    const std::u32string glyphs = glyphCollection(ttfConfig.glyphs, ttfConfig.customGlyphs);
    // Glyphs listed by the config go into the atlas now, ahead of the first layout that uses them.
    if (!glyphs.empty())
        atlas->prepareLetterDefinitions(glyphs);
    setFontAtlas(atlas, LabelType::TTF);
    // The config is stored after the atlas was found, so a failed load leaves the earlier font and
    // its config in step.
    _fontConfig = ttfConfig;
    if (_fontConfig.distanceFieldEnabled)
        _fontConfig.outlineSize = 0;
    _outlineSize = _fontConfig.outlineSize;
    // The effect follows the outline size. Above 0 it becomes OUTLINE, even over a glow; at 0 a
    // left-over OUTLINE is dropped but a GLOW stays.
    if (_outlineSize > 0)
        _currLabelEffect = LabelEffect::OUTLINE;
    else if (_currLabelEffect == LabelEffect::OUTLINE)
        _currLabelEffect = LabelEffect::NORMAL;
    return true;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset)
{
    if (!acceptFinite("Label setBMFontFilePath", {imageOffset.x, imageOffset.y}))
        return false;
    FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(bmfontFilePath, imageOffset);
    if (!atlas)
        return false;
    // Without its page images the font would draw nothing: it is no font.
    for (int page = 0; page < atlas->getPageCount(); ++page) {
        const std::string& image = atlas->getPage(page).imageFile;
        // Pages that name no image are passed over by this check.
        if (!image.empty() && !FileUtils::getInstance()->isFileExist(image)) {
            log("-----Label: page image %s of the bitmap font %s cannot be found-----", image.c_str(),
                bmfontFilePath.c_str());
            // The atlas was obtained above but will not go into the layout, so it is given back
            // before failing. The label's own font has not been touched yet.
            FontAtlasCache::releaseFontAtlas(atlas);
            return false;
        }
    }
    setFontAtlas(atlas, LabelType::BMFONT);
    _bmFontPath = bmfontFilePath;
    _bmImageOffset = imageOffset;
    return true;
}

bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    return setFontAtlas(FontAtlasCache::getFontAtlasCharMap(charMapFile, itemWidth, itemHeight, startCharMap),
                        LabelType::CHARMAP);
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    if (!texture) {
        log("-----Label: no texture for the character map-----");
        return false;
    }
    // The texture itself names the atlas, so labels of one texture share it.
    char key[48];
    std::snprintf(key, sizeof key, "texture:%p", static_cast<void*>(texture));
    const Size pixels(static_cast<float>(texture->getPixelsWide()), static_cast<float>(texture->getPixelsHigh()));
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(key, pixels, itemWidth, itemHeight, startCharMap);
    if (!atlas)
        return false;
    // Ties the texture to the atlas before a layout can ask for its pages, since this atlas has no
    // image file to load from.
    FontAtlasTextures::forAtlas(atlas, texture);
    setFontAtlas(atlas, LabelType::CHARMAP);
    // The new texture is retained before the old one is released. If both are the same, the other
    // order could free it in between.
    texture->retain();
    CC_SAFE_RELEASE(_charMapTexture);
    _charMapTexture = texture;
    return true;
}

bool Label::setCharMap(const std::string& plistFile)
{
    return setFontAtlas(FontAtlasCache::getFontAtlasCharMap(plistFile), LabelType::CHARMAP);
}

void Label::setSystemFontName(const std::string& systemFont)
{
    // The same name still counts as a change when the label uses an atlas font, since the call
    // then switches it to system text.
    if (systemFont == _systemFont && _currentLabelType == LabelType::STRING_TEXTURE)
        return;
    _systemFont = systemFont;
    _currentLabelType = LabelType::STRING_TEXTURE;
    // System text is drawn without glyph quads, so the layout lets go of its atlas. It still holds
    // the string and the settings.
    _layout.setFontAtlas(nullptr);
    _systemMeasure.reset();
    _contentDirty = true;
}

void Label::setSystemFontSize(float fontSize)
{
    if (!acceptFinite("Label setSystemFontSize", {fontSize}))
        return;
    if (!FontFreeType::checkFontSize(fontSize, _systemFont))
        return;
    _systemFontSize = fontSize;
    // Giving a size to a label with an atlas font also turns it into a system font label, under
    // the name stored last.
    if (_currentLabelType != LabelType::STRING_TEXTURE)
        setSystemFontName(_systemFont);
    _systemMeasure.reset();
    _contentDirty = true;
}

// --- text and layout -----------------------------------------------------------------------

void Label::setString(const std::string& text)
{
    if (text == _utf8Text)
        return;
    _utf8Text = text;
    // The layout takes the string at once but arranges it later, in updateContent. That is why
    // getStringLength can answer without a layout.
    _layout.setString(text);
    _contentDirty = true;
}

int Label::getStringNumLines()
{
    // Must come first: it copies the label's settings into the layout, from where they are read
    // below, and drops a measure that no longer fits the text.
    updateContent();
    if (!usesOwnTexture())
        return _layout.getNumberOfLines();
    if (_utf8Text.empty())
        return 0;
    // System text ends up as one image with no line records, so its lines are counted by laying
    // the same string out a second time. The result is kept until the font or the content changes.
    if (!_systemMeasure) {
        FontAtlas* atlas = FontAtlasCache::getFontAtlasSystem(_systemFont, _systemFontSize);
        if (!atlas)
            return 0;
        _systemMeasure = std::make_unique<TextLayout>();
        _systemMeasure->setFontAtlas(atlas);
        _systemMeasure->setString(_utf8Text);
        _systemMeasure->setSettings(_layout.getSettings());
        _systemMeasure->layout();
    }
    return _systemMeasure->getNumberOfLines();
}

int Label::getStringLength()
{
    return _layout.getStringLength();
}

void Label::setTextColor(const Color4B& color)
{
    _textColor = color;
    if (usesOwnTexture())
        _contentDirty = true; // the colour is in the rendered text
    // Atlas text needs just new vertex colours or uniforms for this, not a new layout.
    _colorDirty = true;
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (hAlignment == _hAlignment && vAlignment == _vAlignment)
        return;
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    _contentDirty = true;
}

void Label::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    _lineBreakWithoutSpace = breakWithoutSpace;
    _contentDirty = true;
}

void Label::setMaxLineWidth(float maxLineWidth)
{
    if (!acceptFinite("Label setMaxLineWidth", {maxLineWidth}))
        return;
    // A fixed width takes precedence, as setDimensions stores it as the line width too. With a
    // width of 200, a call with 300 changes nothing.
    if (_labelDimensions.width == 0 && maxLineWidth != _maxLineWidth) {
        _maxLineWidth = maxLineWidth;
        _contentDirty = true;
    }
}

void Label::setDimensions(float width, float height)
{
    if (!acceptFinite("Label setDimensions", {width, height}))
        return;
    // Each side may be anything from 0 to a million. A refused size leaves the earlier one in
    // place.
    if (!(width >= 0) || !(height >= 0) || width > 1e6f || height > 1e6f) {
        log("-----Label: dimensions %g x %g refused-----", width, height);
        return;
    }
    if (width == _labelDimensions.width && height == _labelDimensions.height)
        return;
    _labelDimensions = Size(width, height);
    // A new size with width 0 therefore also clears a line width set before.
    _maxLineWidth = width;
    _contentDirty = true;
}

void Label::setOverflow(Overflow overflow)
{
    _overflow = overflow;
    _contentDirty = true;
}

void Label::enableWrap(bool enable)
{
    _enableWrap = enable;
    _contentDirty = true;
}

void Label::setLineHeight(float height)
{
    if (!acceptFinite("Label setLineHeight", {height}))
        return;
    if (usesOwnTexture()) {
        log("-----Label: system fonts keep their own line height-----");
        return;
    }
    // Zero is not stored because getLineHeight reads it as no height given and asks the layout
    // instead.
    if (!(height > 0) || height > 1e6f)
        return;
    _lineHeight = height;
    _contentDirty = true;
}

float Label::getLineHeight()
{
    // A height set by hand is returned without laying anything out.
    if (_lineHeight > 0 && !usesOwnTexture())
        return _lineHeight;
    updateContent();
    if (!usesOwnTexture())
        return _layout.getLineHeight();
    // Called for its side effect of building the measuring layout. That stays null for an empty
    // string or when no atlas is found, and the height is then 0.
    getStringNumLines();
    return _systemMeasure ? _systemMeasure->getLineHeight() : 0;
}

void Label::setAdditionalKerning(float space)
{
    if (!acceptFinite("Label setAdditionalKerning", {space}))
        return;
    if (usesOwnTexture()) {
        log("-----Label: system fonts take no additional kerning-----");
        return;
    }
    _additionalKerning = space;
    _contentDirty = true;
}

// --- effects ---------------------------------------------------------------------------------

void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int blurRadius)
{
    if (!acceptFinite("Label enableShadow", {offset.width, offset.height}))
        return;
    _shadowEnabled = true;
    _shadowColor4F = Color4F(shadowColor);
    _shadowOffset = offset;
    // Negative radii count as 0. The radius reaches system text alone; an atlas font's shadow is a
    // shifted copy of its quads.
    _shadowBlurRadius = std::max(0, blurRadius);
    // Shadow quads are made while the text quads are built, so turning the shadow on needs a new
    // layout.
    _contentDirty = true;
}

void Label::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    _effectColorF = Color4F(outlineColor);
    // In a TTF font the outline is part of the atlas glyphs, so a new size means another atlas.
    // System text takes the size when it is next rendered. For the remaining fonts just the colour
    // is stored.
    if (_currentLabelType == LabelType::TTF && !_fontConfig.distanceFieldEnabled) {
        if (outlineSize > 0 && outlineSize != _outlineSize) {
            // Works on a copy, so _fontConfig changes only if the atlas for the new size can be
            // had.
            TTFConfig config = _fontConfig;
            config.outlineSize = outlineSize;
            if (!setTTFConfig(config))
                return;
        }
        if (_outlineSize > 0)
            _currLabelEffect = LabelEffect::OUTLINE;
    } else if (usesOwnTexture() && outlineSize > 0) {
        _outlineSize = outlineSize;
        _currLabelEffect = LabelEffect::OUTLINE;
    }
    _contentDirty = true;
}

void Label::enableGlow(const Color4B& glowColor)
{
    if (_currentLabelType != LabelType::TTF)
        return;
    // Glow is drawn from the distance field: the label turns it on itself.
    if (!_fontConfig.distanceFieldEnabled) {
        // This reload also sets the outline size to 0, so a glow takes the place of an outline.
        TTFConfig config = _fontConfig;
        config.distanceFieldEnabled = true;
        if (!setTTFConfig(config))
            return;
    }
    _effectColorF = Color4F(glowColor);
    _currLabelEffect = LabelEffect::GLOW;
    _contentDirty = true;
}

void Label::disableEffect()
{
    disableEffect(LabelEffect::ALL);
}

void Label::disableEffect(LabelEffect effect)
{
    const bool all = effect == LabelEffect::ALL;
    if (all || effect == LabelEffect::SHADOW)
        _shadowEnabled = false;
    // The distance field atlas stays in use after the glow ends; updateProgramState then picks the
    // plain distance field program for it.
    if ((all || effect == LabelEffect::GLOW) && _currLabelEffect == LabelEffect::GLOW)
        _currLabelEffect = LabelEffect::NORMAL;
    if ((all || effect == LabelEffect::OUTLINE) && _outlineSize > 0) {
        if (_currentLabelType == LabelType::TTF) {
            // Outlined glyphs are part of the atlas, so taking the outline away means going back
            // to the atlas without one.
            TTFConfig config = _fontConfig;
            config.outlineSize = 0;
            setTTFConfig(config);
        }
        // System text has no atlas to reload, so its size and effect are cleared here.
        _outlineSize = 0;
        if (_currLabelEffect == LabelEffect::OUTLINE)
            _currLabelEffect = LabelEffect::NORMAL;
    }
    _contentDirty = true;
}

// --- layout ----------------------------------------------------------------------------------

void Label::syncLayoutSettings()
{
    // The setters store their values in the label alone. This copy is how they reach the layout,
    // so a new setting must be added here to have an effect.
    TextLayoutSettings& s = _layout.settings();
    s.hAlignment = _hAlignment;
    s.vAlignment = _vAlignment;
    s.dimensions = _labelDimensions;
    s.maxLineWidth = _maxLineWidth;
    s.lineHeight = _lineHeight;
    s.additionalKerning = _additionalKerning;
    s.overflow = _overflow;
    s.enableWrap = _enableWrap;
    s.lineBreakWithoutSpace = _lineBreakWithoutSpace;
}

void Label::updateContent()
{
    if (!_contentDirty)
        return;
    // Cleared before the work starts, so a call that comes back here during the layout, say
    // through getContentSize, returns at once.
    _contentDirty = false;
    syncLayoutSettings();
    if (usesOwnTexture())
        layoutSystemFont();
    else
        layoutGlyphs();
    // Rebuilt quads start without colours and have to be coloured before they are drawn.
    _colorDirty = true;
}

void Label::layoutGlyphs()
{
    // If the layout fails, the earlier size and quads stay as they are.
    if (!_layout.layout())
        return;
    Node::setContentSize(_layout.getContentSize());
    // The state is chosen before the sprites are updated, because updateLetterSprites hands
    // _programState on to them.
    updateProgramState();
    buildQuads();
    updateLetterSprites();
}

void Label::layoutSystemFont()
{
    _systemMeasure.reset();
    // Dropped before rendering, so an empty string or a failure leaves no old picture behind: draw
    // adds nothing while the texture is null.
    CC_SAFE_RELEASE_NULL(_textTexture);
    FontDefinition definition;
    definition._fontName = _systemFont;
    // The definition takes whole sizes, so 17.5 is rendered at 18.
    definition._fontSize = static_cast<int>(std::lround(_systemFontSize));
    definition._alignment = _hAlignment;
    definition._vertAlignment = _vAlignment;
    definition._dimensions = _labelDimensions;
    // The text colour is rendered into the pixels, which is why updateQuadColors tints this quad
    // from white and not from _textColor.
    definition._fontFillColor = Color3B(_textColor);
    definition._fontAlpha = _textColor.a;
    definition._enableWrap = _enableWrap;
    definition._overflow = static_cast<int>(_overflow);
    if (_shadowEnabled) {
        definition._shadow._shadowEnabled = true;
        definition._shadow._shadowOffset = _shadowOffset;
        definition._shadow._shadowBlur = static_cast<float>(_shadowBlurRadius);
        // The definition carries the shadow's opacity, while its colour goes to
        // renderStringToBitmap as a separate argument.
        definition._shadow._shadowOpacity = _shadowColor4F.a;
    }
    if (_outlineSize > 0) {
        definition._stroke._strokeEnabled = true;
        definition._stroke._strokeColor = Color3B(_effectColorF);
        definition._stroke._strokeAlpha = static_cast<uint8_t>(std::lround(_effectColorF.a * 255));
        definition._stroke._strokeSize = static_cast<float>(_outlineSize);
    }

    TextBitmap bitmap;
    if (_utf8Text.empty() || !renderStringToBitmap(_utf8Text, definition, bitmap, Color3B(_shadowColor4F))) {
        // With no picture to measure, the label takes the dimensions it was given.
        Node::setContentSize(_labelDimensions);
        return;
    }
    auto* texture = new Texture2D();
    if (!texture->initWithData(bitmap.rgba.data(), static_cast<ssize_t>(bitmap.rgba.size()),
                               Texture2D::PixelFormat::RGBA8888, bitmap.width, bitmap.height,
                               Size(static_cast<float>(bitmap.width), static_cast<float>(bitmap.height)))) {
        texture->release();
        return;
    }
    texture->setPremultipliedAlpha(bitmap.premultipliedAlpha);
    // The reference from new passes to the label, so no retain is needed here.
    _textTexture = texture;
    Node::setContentSize(Size(static_cast<float>(bitmap.boxWidth), static_cast<float>(bitmap.boxHeight)));
    // The box's bottom-left corner is the label's origin; stroke and shadow reach past it.
    _textOrigin = Vec2(static_cast<float>(-bitmap.boxLeft),
                       static_cast<float>(-(bitmap.height - bitmap.boxTop - bitmap.boxHeight)));
    // The quad covers the whole bitmap, not just the box. If the bitmap is 30 high and a box of 20
    // begins 4 below its top, 6 rows lie under the box and the quad starts at y = -6.
    setQuad(_textQuad, _textOrigin.x, _textOrigin.y, static_cast<float>(bitmap.width),
            static_cast<float>(bitmap.height), 0, 0, 1, 1);
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
}

void Label::updateProgramState()
{
    // Outline and glow keep two colours in uniforms: states of the label's
    // own. The others share one state per program and colour the vertices.
    const char* name = GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR;
    bool own = false;
    if (_currentLabelType == LabelType::TTF) {
        const bool glow = _fontConfig.distanceFieldEnabled && _currLabelEffect == LabelEffect::GLOW;
        own = _outlineSize > 0 || glow;
        // The outline is tested before the glow. setTTFConfig stores no outline for a distance
        // field font, so in a TTF label the two do not meet.
        if (_outlineSize > 0)
            name = GLProgram::SHADER_NAME_LABEL_OUTLINE;
        else if (glow)
            name = GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
        else
            name = _fontConfig.distanceFieldEnabled ? GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL
                                                    : GLProgram::SHADER_NAME_LABEL_NORMAL;
    }
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(name);
    // Ownership is compared along with the program, since a shared state and one of the label's
    // own can use the same program.
    if (_programState && _programState->getGLProgram() == program && _ownProgramState == own)
        return; // laid out again with the same effects

    CC_SAFE_RELEASE_NULL(_programState);
    CC_SAFE_RELEASE_NULL(_shadowState);
    _ownProgramState = own;
    if (!own) {
        // Only the TTF programs are given a text colour uniform; image fonts take their colour
        // from page and vertices.
        _programState = _currentLabelType == LabelType::TTF ? sharedWhiteTextState(name)
                                                            : GLProgramState::getOrCreateWithGLProgram(program);
    } else {
        _programState = GLProgramState::create(program);
        _shadowState = GLProgramState::create(program); // the shadow's colours in the same program
        CC_SAFE_RETAIN(_shadowState);
    }
    // Retained in both cases, to match the release above at the next change and the one in the
    // destructor.
    CC_SAFE_RETAIN(_programState);
    setGLProgramState(_programState);
}

void Label::buildQuads()
{
    _batches.clear();
    FontAtlas* atlas = _layout.getFontAtlas();
    FontAtlasTextures* textures = FontAtlasTextures::forAtlas(atlas);
    if (!textures)
        return;
    const bool shadow = _shadowEnabled;
    std::vector<int> current(static_cast<size_t>(atlas->getPageCount()), -1); // batch index per page
    const auto& letters = _layout.getLetters();
    for (size_t i = 0; i < letters.size(); ++i) {
        const LetterRecord& letter = letters[i];
        if (!letter.visible || letter.page < 0 || letter.page >= atlas->getPageCount())
            continue;
        // Sprite slots and letter records share one index, so the slot tells whether this letter
        // is already drawn elsewhere.
        if (i < _letters.size() && _letters[i])
            continue; // drawn by its sprite
        int& index = current[static_cast<size_t>(letter.page)];
        // Opens a batch at a page's first letter and again when the current one is full. Letters
        // on pages 0, 1, 0 give two batches: page 0 with two quads and page 1 with one.
        if (index < 0 || _batches[static_cast<size_t>(index)].quads.size() >= kMaxQuadsPerCommand) {
            index = static_cast<int>(_batches.size());
            _batches.emplace_back();
            _batches.back().page = letter.page;
        }
        // Taken after emplace_back, which may move the batches and would leave an earlier
        // reference dangling.
        PageBatch& batch = _batches[static_cast<size_t>(index)];
        const FontAtlas::Page& page = atlas->getPage(letter.page);
        // At least 1, so that a page without a size does not divide by zero below.
        const float pw = static_cast<float>(std::max(page.width, 1)), ph = static_cast<float>(std::max(page.height, 1));
        const Rect& r = letter.rectInPage;
        V3F_C4B_T2F_Quad quad{};
        // Dividing by the page size turns pixels into texture coordinates: x 64 on a page 256 wide
        // becomes 0.25.
        setQuad(quad, letter.position.x, letter.position.y, letter.size.width, letter.size.height, r.origin.x / pw,
                r.origin.y / ph, (r.origin.x + r.size.width) / pw, (r.origin.y + r.size.height) / ph);
        // Stored before the shadow shift, because the same quad is then moved and stored again as
        // the shadow.
        batch.quads.push_back(quad);
        if (shadow) {
            for (V3F_C4B_T2F* v : {&quad.tl, &quad.bl, &quad.tr, &quad.br}) {
                v->vertices.x += _shadowOffset.width;
                v->vertices.y += _shadowOffset.height;
            }
            batch.shadowQuads.push_back(quad);
        }
    }
}

void Label::updateQuadColors()
{
    _colorDirty = false;
    if (usesOwnTexture()) {
        const bool pre = _textTexture && _textTexture->hasPremultipliedAlpha();
        const Color4B c = modulate(Color4F::WHITE, _displayedColor, _displayedOpacity, pre);
        _textQuad.tl.colors = _textQuad.bl.colors = _textQuad.tr.colors = _textQuad.br.colors = c;
        return;
    }
    const Color3B& shown = _displayedColor;
    const uint8_t opacity = _displayedOpacity;
    Color4B text, shadow;
    if (_currentLabelType != LabelType::TTF) {
        // Image pages: the texture holds the colours; premultiplied as loaded.
        FontAtlasTextures* textures = FontAtlasTextures::forAtlas(_layout.getFontAtlas());
        Texture2D* page0 = textures ? textures->getTexture(0) : nullptr;
        // A page whose texture is not to be had counts as premultiplied.
        const bool pre = !page0 || page0->hasPremultipliedAlpha();
        text = modulate(Color4F(_textColor), shown, opacity, pre);
        shadow = modulate(_shadowColor4F, shown, opacity, pre);
    } else if (_shadowState) {
        // Outline and glow programs: colours in the uniforms, the node's tint
        // in the vertices (a text colour there would tint the glow too).
        text = shadow = modulate(Color4F::WHITE, shown, opacity, false);
        // _shadowState exists only together with a _programState of the label's own, so these
        // colours do not reach other labels.
        _programState->setUniformVec4("u_textColor", toVec4(Color4F(_textColor)));
        _programState->setUniformVec4("u_effectColor", toVec4(_effectColorF));
        // Both uniforms get the shadow's colour, so a letter and its outline or glow cast one
        // shadow in a single colour.
        _shadowState->setUniformVec4("u_textColor", toVec4(_shadowColor4F));
        _shadowState->setUniformVec4("u_effectColor", toVec4(_shadowColor4F));
    } else {
        // The shared state's text colour is white, so the label's colour has to travel in the
        // vertices. TTF colours are not premultiplied, which matches the blending chosen in draw.
        text = modulate(Color4F(_textColor), shown, opacity, false);
        shadow = modulate(_shadowColor4F, shown, opacity, false);
    }
    for (PageBatch& batch : _batches) {
        colorQuads(batch.quads, text);
        colorQuads(batch.shadowQuads, shadow);
    }
    for (Sprite* letter : _letters)
        if (letter) {
            // Sprites get the bare text colour. The label's tint and opacity reach them by
            // cascading from the parent and would count twice if mixed in here.
            letter->setColor(Color3B(_textColor));
            letter->setOpacity(_textColor.a);
        }
}

// --- letters ---------------------------------------------------------------------------------

Sprite* Label::getLetter(int letterIndex)
{
    // The index refers to the layout's letters, so these must be up to date before it is checked.
    updateContent();
    if (usesOwnTexture() || letterIndex < 0 || letterIndex >= static_cast<int>(_layout.getLetters().size()))
        return nullptr;
    const LetterRecord& letter = _layout.getLetters()[static_cast<size_t>(letterIndex)];
    if (!letter.visible || letter.page < 0)
        return nullptr;
    // The list grows just as far as needed, with null for letters nobody asked for: index 5 on an
    // empty list makes six slots.
    if (_letters.size() <= static_cast<size_t>(letterIndex))
        _letters.resize(static_cast<size_t>(letterIndex) + 1, nullptr);
    Sprite*& slot = _letters[static_cast<size_t>(letterIndex)];
    if (slot)
        return slot;
    FontAtlasTextures* textures = FontAtlasTextures::forAtlas(_layout.getFontAtlas());
    Texture2D* texture = textures ? textures->getTexture(letter.page) : nullptr;
    if (!texture)
        return nullptr;
    Sprite* sprite = Sprite::createWithTexture(texture, letter.rectInPage);
    if (!sprite)
        return nullptr;
    // This reference is for the letter list. removeChild, removeAllChildrenWithCleanup or the
    // destructor gives it back.
    sprite->retain();
    // The slot must be filled before buildQuads runs, or the letter would be drawn both as a quad
    // and as a sprite.
    slot = sprite;
    addChild(sprite);
    _colorDirty = true;
    // The layout is already clean and will not run again by itself, so the new sprite is placed
    // and scaled here.
    updateLetterSprites();
    buildQuads(); // the sprite draws the letter from now on
    _colorDirty = true;
    return sprite;
}

void Label::updateLetterSprites()
{
    const auto& records = _layout.getLetters();
    for (size_t i = 0; i < _letters.size(); ++i) {
        Sprite* sprite = _letters[i];
        if (!sprite)
            continue;
        // When the text gets shorter, the extra sprites are hidden and not removed. They show
        // again once a visible letter stands at their index.
        if (i >= records.size() || !records[i].visible || records[i].page < 0) {
            sprite->setVisible(false);
            continue;
        }
        const LetterRecord& letter = records[i];
        FontAtlasTextures* textures = FontAtlasTextures::forAtlas(_layout.getFontAtlas());
        // The letter at this index may have changed and may now lie on another page, so texture
        // and rectangle are both set anew.
        if (Texture2D* texture = textures ? textures->getTexture(letter.page) : nullptr)
            sprite->setTexture(texture);
        sprite->setTextureRect(letter.rectInPage);
        sprite->setVisible(true);
        // The record holds the letter's bottom-left corner, and half its size is added to reach
        // the centre, where the sprite is placed.
        sprite->setPosition(letter.position + Vec2(letter.size.width / 2, letter.size.height / 2));
        const float rw = letter.rectInPage.size.width, rh = letter.rectInPage.size.height;
        // Fits the page rectangle to the laid-out size: 40 pixels shown 20 wide give a scale of
        // 0.5. An empty rectangle gets 1 in place of a division by zero.
        sprite->setScale(rw > 0 ? letter.size.width / rw : 1, rh > 0 ? letter.size.height / rh : 1);
        if (_programState)
            sprite->setGLProgramState(_programState);
        sprite->setBlendFunc(_currentLabelType == LabelType::TTF ? BlendFunc::ALPHA_NON_PREMULTIPLIED
                                                                 : BlendFunc::ALPHA_PREMULTIPLIED);
    }
}

// --- node ------------------------------------------------------------------------------------

const Size& Label::getContentSize() const
{
    // The layout is put off until someone needs it, so even this const getter may change the
    // label.
    const_cast<Label*>(this)->updateContent();
    return _contentSize;
}

Rect Label::getBoundingBox() const
{
    // The box depends on the content size, which has to be current before the node works it out.
    const_cast<Label*>(this)->updateContent();
    return Node::getBoundingBox();
}

std::string Label::getDescription() const
{
    char text[96];
    // At most 40 bytes of the text are printed, and snprintf cuts the whole at the buffer's end.
    std::snprintf(text, sizeof text, "<Label | Tag = %d, Label = '%.40s'>", _tag, _utf8Text.c_str());
    return text;
}

void Label::setBlendFunc(const BlendFunc& blendFunc)
{
    _labelBlend = blendFunc;
    // From now on draw uses this function and no longer chooses one by the texture's alpha.
    _blendFuncDirty = true;
}

Texture2D* Label::getTexture() const
{
    // No layout is done here: for system text this is the texture of the last layout, or null if
    // there is none.
    if (usesOwnTexture())
        return _textTexture;
    FontAtlasTextures* textures = FontAtlasTextures::forAtlas(_layout.getFontAtlas());
    return textures ? textures->getTexture(0) : nullptr;
}

void Label::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    Node::setOpacityModifyRGB(isOpacityModifyRGB);
    _colorDirty = true;
}

void Label::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // The content size places the anchor point: it must be known before the transform.
    updateContent();
    Node::visit(renderer, parentTransform, parentFlags);
}

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!renderer)
        return;
    updateContent();
    // Colours come after the content, because updateContent may have replaced the quads and marked
    // them for colouring.
    if (_colorDirty)
        updateQuadColors();
    if (usesOwnTexture()) {
        if (!_textTexture)
            return;
        const BlendFunc blend = _blendFuncDirty ? _labelBlend
                                : _textTexture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                                        : BlendFunc::ALPHA_NON_PREMULTIPLIED;
        // The renderer is given the command's address, so the command is a member and not a local
        // that would end with this call.
        _textCommand.init(_globalZOrder, _textTexture->getName(), getGLProgramState(), blend, &_textQuad, 1, transform,
                          flags);
        renderer->addCommand(&_textCommand);
        return;
    }
    FontAtlasTextures* textures = FontAtlasTextures::forAtlas(_layout.getFontAtlas());
    if (!textures)
        return;
    // Without a state of its own the shadow is drawn with the text's, which works because its
    // colour is then in the vertices.
    GLProgramState* shadowState = _shadowState ? _shadowState : _programState;
    for (PageBatch& batch : _batches) {
        Texture2D* texture = textures->getTexture(batch.page);
        if (!texture)
            continue;
        // A blend set by the caller wins. Otherwise the choice follows how updateQuadColors made
        // the vertex colours, which are premultiplied for image pages and not for TTF.
        BlendFunc blend = _labelBlend;
        if (!_blendFuncDirty)
            blend = _currentLabelType != LabelType::TTF && texture->hasPremultipliedAlpha()
                        ? BlendFunc::ALPHA_PREMULTIPLIED
                        : BlendFunc::ALPHA_NON_PREMULTIPLIED;
        // Added before the text of the same batch, so that the text is drawn over its shadow.
        if (!batch.shadowQuads.empty()) {
            batch.shadowCommand.init(_globalZOrder, texture->getName(), shadowState, blend, batch.shadowQuads.data(),
                                     static_cast<ssize_t>(batch.shadowQuads.size()), transform, flags);
            renderer->addCommand(&batch.shadowCommand);
        }
        batch.command.init(_globalZOrder, texture->getName(), _programState, blend, batch.quads.data(),
                           static_cast<ssize_t>(batch.quads.size()), transform, flags);
        renderer->addCommand(&batch.command);
    }
}

void Label::addChild(Node* child, int zOrder, int tag)
{
    Node::addChild(child, zOrder, tag);
}

void Label::addChild(Node* child, int zOrder, const std::string& name)
{
    Node::addChild(child, zOrder, name);
}

void Label::reorderChild(Node* child, int zOrder)
{
    Node::reorderChild(child, zOrder);
}

void Label::removeChild(Node* child, bool cleanup)
{
    // If the child is a letter sprite, the list's reference is given back and the slot emptied, so
    // that buildQuads makes a quad for it again. Other children pass through untouched.
    for (Sprite*& letter : _letters)
        if (letter == child) {
            letter->release();
            letter = nullptr;
            _contentDirty = true; // the label draws the letter again
        }
    Node::removeChild(child, cleanup);
}

void Label::removeAllChildrenWithCleanup(bool cleanup)
{
    // Empties the slots but keeps their number; null slots are skipped wherever the list is read.
    for (Sprite*& letter : _letters)
        CC_SAFE_RELEASE_NULL(letter);
    // The letters that were sprites need quads again, which the next layout makes.
    _contentDirty = true;
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Label::sortAllChildren()
{
    Node::sortAllChildren();
}

} // namespace cocos2d
