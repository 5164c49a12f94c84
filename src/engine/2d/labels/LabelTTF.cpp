/*
 * Keeps a font definition as the master copy of the style and pushes it into a child Label that
 * draws the text. The style setters change one part of _definition and then call applyDefinition,
 * which sends the whole definition again. The text and blend function are not part of it and go
 * straight to the label. Size and flips are settled late, by place, when the node is measured or
 * visited. init must succeed before the setters that reach the label are used.
 */
#include "engine/2d/labels/LabelTTF.h"

#include <cstdio>

#include "engine/2d/labels/Label.h"
#include "engine/base/FiniteValue.h"
#include "engine/math/MathUtil.h"
#include "engine/text/FontFreeType.h"

namespace cocos2d {

namespace {
// A blur or stroke in pixels beyond any a label could draw.
constexpr float kMostPixels = 1e6f;
} // namespace

// Only fills in the definition. Nothing reaches a label until init creates one and applies these
// defaults.
LabelTTF::LabelTTF()
{
    _definition._fontName = Label::kDefaultSystemFont;
    _definition._fontSize = static_cast<int>(Label::kDefaultFontSize);
    _definition._alignment = TextHAlignment::CENTER;
}

LabelTTF::~LabelTTF()
{
    CC_SAFE_RELEASE(_renderLabel);
}

LabelTTF* LabelTTF::create()
{
    auto* label = new LabelTTF();
    return autoreleaseIfInitialised(label, label->init());
}

LabelTTF* LabelTTF::create(const std::string& string, const std::string& fontName, float fontSize,
                           const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    auto* label = new LabelTTF();
    return autoreleaseIfInitialised(
        label,
        label->initWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment));
}

LabelTTF* LabelTTF::createWithFontDefinition(const std::string& string, const FontDefinition& textDefinition)
{
    auto* label = new LabelTTF();
    return autoreleaseIfInitialised(label, label->initWithStringAndTextDefinition(string, textDefinition));
}

bool LabelTTF::init()
{
    // A second call keeps the existing label, so the initialisers below can be used on a node made
    // by create().
    if (_renderLabel)
        return true;
    if (!Node::init())
        return false;
    _renderLabel = Label::create();
    if (!_renderLabel)
        return false;
    // This node's own reference, given back in the destructor, keeps the pointer valid apart from
    // the child list.
    _renderLabel->retain();
    _renderLabel->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    addChild(_renderLabel);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    // Brings the new label into line with the definition, so both agree even when no text is ever
    // set.
    applyDefinition();
    return true;
}

bool LabelTTF::initWithString(const std::string& string, const std::string& fontName, float fontSize,
                              const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    // The size and dimensions are checked before init, so a rejected call creates no label and
    // leaves the definition as it was.
    if (!FontFreeType::checkFontSize(fontSize, fontName) ||
        !acceptFinite("LabelTTF", {dimensions.width, dimensions.height}) || !init())
        return false;
    // Starts from the current definition, so fill, shadow, stroke and wrapping survive; only the
    // font, dimensions and alignment are replaced.
    FontDefinition definition = _definition;
    definition._fontName = fontName;
    // Rounds to the nearest whole size: 12.4 becomes 12 and 12.5 becomes 13.
    definition._fontSize = static_cast<int>(fontSize + 0.5f);
    definition._dimensions = dimensions;
    definition._alignment = hAlignment;
    definition._vertAlignment = vAlignment;
    _definition = definition;
    applyDefinition();
    setString(string);
    return true;
}

bool LabelTTF::initWithStringAndTextDefinition(const std::string& string, const FontDefinition& textDefinition)
{
    if (!FontFreeType::checkFontSize(static_cast<float>(textDefinition._fontSize), textDefinition._fontName) ||
        !init())
        return false;
    _definition = textDefinition;
    applyDefinition();
    setString(string);
    return true;
}

// Sends the complete definition each time, so setters need not know which parts depend on each
// other. It uses _renderLabel directly and so needs init to have succeeded.
void LabelTTF::applyDefinition()
{
    Label* label = _renderLabel;
    const FontDefinition& d = _definition;
    label->setSystemFontName(d._fontName);
    label->setSystemFontSize(static_cast<float>(d._fontSize));
    label->setDimensions(d._dimensions.width, d._dimensions.height);
    label->setAlignment(d._alignment, d._vertAlignment);
    label->setTextColor(Color4B(d._fontFillColor.r, d._fontFillColor.g, d._fontFillColor.b, d._fontAlpha));
    label->enableWrap(d._enableWrap);
    // The definition has no shadow colour: the one set on the label stays.
    const Color3B shadowColor(label->getShadowColor());
    // Clearing the effects and adding back just the enabled ones is what makes disableShadow and
    // disableStroke work. The shadow colour is copied before this call. Shadow values are cut to
    // whole numbers: an opacity of 0.5 becomes 127 and a blur of 2.9 becomes 2.
    label->disableEffect();
    // An opacity, blur or stroke of any finite size (1e38, -5) is held in
    // the range its whole number can take: converting one beyond it is
    // undefined.
    if (d._shadow._shadowEnabled)
        label->enableShadow(Color4B(shadowColor.r, shadowColor.g, shadowColor.b,
                                    static_cast<uint8_t>(clampf(d._shadow._shadowOpacity, 0.0f, 1.0f) * 255)),
                            d._shadow._shadowOffset, static_cast<int>(clampf(d._shadow._shadowBlur, 0.0f, kMostPixels)));
    // A size of zero or less draws no outline. Other sizes are rounded, so 1.5 becomes 2.
    if (d._stroke._strokeEnabled && d._stroke._strokeSize > 0)
        label->enableOutline(Color4B(d._stroke._strokeColor.r, d._stroke._strokeColor.g, d._stroke._strokeColor.b,
                                     d._stroke._strokeAlpha),
                             static_cast<int>(clampf(d._stroke._strokeSize, 0.0f, kMostPixels) + 0.5f));
}

// Replaces everything, including shadow and stroke settings made earlier through their own
// setters.
void LabelTTF::setTextDefinition(const FontDefinition& theDefinition)
{
    _definition = theDefinition;
    applyDefinition();
}

// Stores the values as given; limits are applied only on the way to the label. An opacity of 2
// stays 2 in getTextDefinition but draws as fully opaque.
void LabelTTF::enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool)
{
    if (!acceptFinite("LabelTTF enableShadow", {shadowOffset.width, shadowOffset.height, shadowOpacity, shadowBlur}))
        return;
    _definition._shadow._shadowEnabled = true;
    _definition._shadow._shadowOffset = shadowOffset;
    _definition._shadow._shadowOpacity = shadowOpacity;
    _definition._shadow._shadowBlur = shadowBlur;
    applyDefinition();
}

void LabelTTF::disableShadow(bool)
{
    _definition._shadow._shadowEnabled = false;
    applyDefinition();
}

void LabelTTF::enableStroke(const Color3B& strokeColor, float strokeSize, bool)
{
    // A NaN or infinite size is refused before the definition is touched, so the previous stroke
    // stays. The stroke's alpha is not a parameter here and keeps its value in the definition.
    if (!acceptFinite("LabelTTF enableStroke", {strokeSize}))
        return;
    _definition._stroke._strokeEnabled = true;
    _definition._stroke._strokeColor = strokeColor;
    _definition._stroke._strokeSize = strokeSize;
    applyDefinition();
}

void LabelTTF::disableStroke(bool)
{
    _definition._stroke._strokeEnabled = false;
    applyDefinition();
}

void LabelTTF::setFontFillColor(const Color3B& tintColor, bool)
{
    // Changes the colour only; the text's alpha comes from _fontAlpha in the definition.
    _definition._fontFillColor = tintColor;
    applyDefinition();
}

void LabelTTF::setString(const std::string& label)
{
    _renderLabel->setString(label);
}

const std::string& LabelTTF::getString() const
{
    return _renderLabel->getString();
}

void LabelTTF::setHorizontalAlignment(TextHAlignment alignment)
{
    _definition._alignment = alignment;
    applyDefinition();
}

void LabelTTF::setVerticalAlignment(TextVAlignment verticalAlignment)
{
    _definition._vertAlignment = verticalAlignment;
    applyDefinition();
}

void LabelTTF::setDimensions(const Size& dim)
{
    if (!acceptFinite("LabelTTF setDimensions", {dim.width, dim.height}))
        return;
    _definition._dimensions = dim;
    applyDefinition();
}

void LabelTTF::setFontSize(float fontSize)
{
    if (!acceptFinite("LabelTTF setFontSize", {fontSize}))
        return;
    // The check takes the font name as well as the size. On refusal the old size stays in both the
    // definition and the label.
    if (!FontFreeType::checkFontSize(fontSize, _definition._fontName))
        return;
    // Since the rounded size is what is stored, getFontSize returns 13 after setFontSize(12.6f).
    _definition._fontSize = static_cast<int>(fontSize + 0.5f);
    applyDefinition();
}

void LabelTTF::setFontName(const std::string& fontName)
{
    _definition._fontName = fontName;
    applyDefinition();
}

void LabelTTF::setFlippedX(bool flippedX)
{
    // Just records the flag; place turns it into a scale and position at the next measurement or
    // visit.
    _flippedX = flippedX;
}

void LabelTTF::setFlippedY(bool flippedY)
{
    _flippedY = flippedY;
}

void LabelTTF::setBlendFunc(const BlendFunc& blendFunc)
{
    _renderLabel->setBlendFunc(blendFunc);
}

const BlendFunc& LabelTTF::getBlendFunc() const
{
    return _renderLabel->getBlendFunc();
}

// The inner label fills this node; a flip mirrors it about the centre.
void LabelTTF::place() const
{
    const Size& size = _renderLabel->getContentSize();
    if (size.width != _contentSize.width || size.height != _contentSize.height)
        const_cast<LabelTTF*>(this)->Node::setContentSize(size);
    // A negative scale mirrors the label about its bottom-left corner and would put it outside the
    // node, so it is moved by its full size. At a width of 100, its left edge lands at 100 and its
    // right edge at 0, which covers the same box.
    _renderLabel->setScale(_flippedX ? -1.0f : 1.0f, _flippedY ? -1.0f : 1.0f);
    _renderLabel->setPosition(_flippedX ? size.width : 0, _flippedY ? size.height : 0);
}

const Size& LabelTTF::getContentSize() const
{
    place();
    return _contentSize;
}

Rect LabelTTF::getBoundingBox() const
{
    place();
    return Node::getBoundingBox();
}

std::string LabelTTF::getDescription() const
{
    char text[160];
    // The font name has no length cap of its own, so a long one can push out the label text;
    // snprintf still keeps the result within the buffer.
    std::snprintf(text, sizeof text, "<LabelTTF | FontName = %s, FontSize = %d, Label = '%.40s'>",
                  _definition._fontName.c_str(), _definition._fontSize, getString().c_str());
    return text;
}

void LabelTTF::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Settles size and flips before drawing, so changes made since the last frame show in this
    // one.
    place();
    Node::visit(renderer, parentTransform, parentFlags);
}

} // namespace cocos2d
