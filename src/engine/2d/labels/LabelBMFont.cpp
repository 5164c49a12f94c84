/*
 * Wraps a Label that does the text work and forwards the text, font, alignment and blend calls to
 * it. init creates that label as a child, so it has to succeed before any forwarding call is made.
 * This node keeps its own content size, which goes stale when the label's text or font changes.
 * The size getter, the bounding box and visit therefore call place first to copy the label's size
 * across.
 */
#include "engine/2d/labels/LabelBMFont.h"

#include <cstdio>

#include "engine/2d/labels/Label.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {

LabelBMFont::LabelBMFont() = default;

LabelBMFont::~LabelBMFont()
{
    // Gives back the reference taken in init, which is separate from the one the child list holds.
    CC_SAFE_RELEASE(_label);
}

LabelBMFont* LabelBMFont::create()
{
    auto* label = new LabelBMFont();
    return autoreleaseIfInitialised(label, label->init());
}

LabelBMFont* LabelBMFont::create(const std::string& str, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset)
{
    auto* label = new LabelBMFont();
    return autoreleaseIfInitialised(label, label->initWithString(str, fntFile, width, alignment, imageOffset));
}

bool LabelBMFont::init()
{
    // Lets initWithString run on a node that create() has already set up without adding a second
    // label.
    if (_label)
        return true;
    if (!Node::init())
        return false;
    _label = Label::create();
    if (!_label)
        return false;
    _label->retain();
    // With its corner at this node's origin, the label covers exactly the box that place copies
    // from it.
    _label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    addChild(_label);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // Colour and opacity set on this node reach the text only by cascading to the child.
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

bool LabelBMFont::initWithString(const std::string& str, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset)
{
    // The order matters: bad numbers are turned away before anything is created, and init must
    // have made _label before the font is loaded into it.
    if (!acceptFinite("LabelBMFont", {width, imageOffset.x, imageOffset.y}) || !init() || !_label->setBMFontFilePath(fntFile, imageOffset))
        return false;
    _fntFile = fntFile;
    _label->setMaxLineWidth(width);
    _label->setAlignment(alignment);
    _label->setString(str);
    return true;
}

void LabelBMFont::setString(const std::string& newString)
{
    _label->setString(newString);
}

const std::string& LabelBMFont::getString() const
{
    return _label->getString();
}

void LabelBMFont::setAlignment(TextHAlignment alignment)
{
    _label->setAlignment(alignment);
}

void LabelBMFont::setWidth(float width)
{
    _label->setMaxLineWidth(width);
}

void LabelBMFont::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    _label->setLineBreakWithoutSpace(breakWithoutSpace);
}

void LabelBMFont::setFntFile(const std::string& fntFile, const Vec2& imageOffset)
{
    if (!acceptFinite("LabelBMFont setFntFile", {imageOffset.x, imageOffset.y}))
        return;
    // The path is recorded only once the font has loaded, so getFntFile keeps naming the font in
    // use after a failure.
    if (fntFile != _fntFile && _label->setBMFontFilePath(fntFile, imageOffset))
        _fntFile = fntFile;
}

Sprite* LabelBMFont::getLetter(int index)
{
    return _label->getLetter(index);
}

void LabelBMFont::setBlendFunc(const BlendFunc& blendFunc)
{
    _label->setBlendFunc(blendFunc);
}

const BlendFunc& LabelBMFont::getBlendFunc() const
{
    return _label->getBlendFunc();
}

void LabelBMFont::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    _label->setOpacityModifyRGB(isOpacityModifyRGB);
}

bool LabelBMFont::isOpacityModifyRGB() const
{
    return _label->isOpacityModifyRGB();
}

// Runs from const getters, hence the cast. The size is written only when it differs, and through
// Node's own setter.
void LabelBMFont::place() const
{
    const Size& size = _label->getContentSize();
    if (size.width != _contentSize.width || size.height != _contentSize.height)
        const_cast<LabelBMFont*>(this)->Node::setContentSize(size);
}

const Size& LabelBMFont::getContentSize() const
{
    place();
    return _contentSize;
}

Rect LabelBMFont::getBoundingBox() const
{
    place();
    return Node::getBoundingBox();
}

std::string LabelBMFont::getDescription() const
{
    char text[128];
    std::snprintf(text, sizeof text, "<LabelBMFont | Tag = %d, Label = '%.40s'>", _tag, getString().c_str());
    return text;
}

void LabelBMFont::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // The size has to be current before Node::visit, since the anchor offset depends on it.
    place();
    Node::visit(renderer, parentTransform, parentFlags);
}

} // namespace cocos2d
