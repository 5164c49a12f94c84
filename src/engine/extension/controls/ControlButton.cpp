/*
 * Keeps a title text, a title colour, a title node and a background sprite per state, and shows
 * the set that fits the button's current state. A change to a look or a measure leads to
 * needsLayout, which hides every part, picks one title node and one background, sizes them and
 * derives the button's own size. Initialisation fills the normal entries first and only then lets
 * a layout run. The touch handlers turn a press into highlight changes and control events, with
 * _isPushed and _highlighted carrying the state from one touch callback to the next.
 */
#include "engine/extension/controls/ControlButton.h"

#include <algorithm>

namespace cocos2d {
namespace extension {

namespace {

int key(Control::State state)
{
    return static_cast<int>(state);
}

} // namespace

// The state's own entry wins, then the normal one; null when neither exists. The pointer leads
// into the map, so it holds only until that entry is erased.
template <typename T>
const T* ControlButton::forState(const std::map<int, T>& values, State state)
{
    auto it = values.find(key(state));
    if (it == values.end())
        it = values.find(key(State::NORMAL));
    return it != values.end() ? &it->second : nullptr;
}

ControlButton* ControlButton::create()
{
    auto* button = new (std::nothrow) ControlButton();
    return autoreleaseIfInitialised(button, button && button->init());
}

ControlButton* ControlButton::create(ui::Scale9Sprite* sprite)
{
    return create(Label::create(), sprite);
}

ControlButton* ControlButton::create(Node* label, ui::Scale9Sprite* backgroundSprite)
{
    auto* button = new (std::nothrow) ControlButton();
    return autoreleaseIfInitialised(
        button,
        button && button->initWithLabelAndBackgroundSprite(label, backgroundSprite));
}

ControlButton* ControlButton::create(const std::string& title, const std::string& fontName, float fontSize)
{
    return create(Label::createWithSystemFont(title, fontName, fontSize), ui::Scale9Sprite::create());
}

ControlButton::~ControlButton()
{
    // Each entry owns one reference. Entries are never null, because the setters erase a slot when
    // given null, so no check is needed.
    for (auto& entry : _titleLabels)
        entry.second->release();
    for (auto& entry : _backgroundSprites)
        entry.second->release();
}

bool ControlButton::init()
{
    return initWithLabelAndBackgroundSprite(Label::create(), ui::Scale9Sprite::create());
}

bool ControlButton::initWithLabelAndBackgroundSprite(Node* label, ui::Scale9Sprite* backgroundSprite)
{
    if (label == nullptr || backgroundSprite == nullptr || !Control::init())
        return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    // The label's text and colour become the normal title and colour. needsLayout writes both back
    // to the label, so without these entries a ready-made label would lose its text and turn
    // white.
    if (auto* text = dynamic_cast<Label*>(label))
        _titles[key(State::NORMAL)] = text->getString();
    _titleColors[key(State::NORMAL)] = label->getColor();
    setTitleLabelForState(label, State::NORMAL);
    setBackgroundSpriteForState(backgroundSprite, State::NORMAL);
    // The two setters above also call needsLayout, which returns at once until this flag is set,
    // so the first layout runs with both parts in place.
    _parentInited = true;
    needsLayout();
    return true;
}

void ControlButton::setHighlighted(bool highlighted)
{
    Control::setHighlighted(highlighted);
    // Zooming needs a press on an enabled button, so a highlight set from code alone leaves the
    // scale at 1, while a press gives 1.1 with the default ratio. Each call writes the scale,
    // replacing one set elsewhere.
    const bool zoomed = _zoomOnTouchDown && _enabled && highlighted && _isPushed;
    setScale(zoomed ? _scaleRatio : 1.0f);
}

std::string ControlButton::getTitleForState(State state) const
{
    const std::string* title = forState(_titles, state);
    return title != nullptr ? *title : std::string();
}

void ControlButton::setTitleForState(const std::string& title, State state)
{
    _titles[key(state)] = title;
    needsLayout();
}

Color3B ControlButton::getTitleColorForState(State state) const
{
    const Color3B* color = forState(_titleColors, state);
    return color != nullptr ? *color : Color3B::WHITE;
}

void ControlButton::setTitleColorForState(const Color3B& color, State state)
{
    _titleColors[key(state)] = color;
    needsLayout();
}

Node* ControlButton::getTitleLabelForState(State state) const
{
    Node* const* label = forState(_titleLabels, state);
    return label != nullptr ? *label : nullptr;
}

void ControlButton::setTitleLabelForState(Node* label, State state)
{
    const int slot = key(state);
    // Looks up the state's own entry without falling back to the normal one; otherwise giving one
    // state a label would release the normal state's.
    auto it = _titleLabels.find(slot);
    Node* old = it != _titleLabels.end() ? it->second : nullptr;
    // The same label again is put back if the game took it out.
    if (old == label && (label == nullptr || label->getParent() != nullptr))
        return;
    // The labels' "enter" and "exit" handlers may free this button.
    const NodeEventGuard keep(this);
    // The map changes first: a handler below sees the new label.
    if (label != nullptr) {
        // Retained before the old one is released below. When both are the same node the two calls
        // cancel out and the map keeps its single reference.
        label->retain();
        _titleLabels[slot] = label;
        // Hidden until needsLayout finds that its state is the one to show.
        label->setVisible(false);
        label->setAnchorPoint(_labelAnchorPoint);
    } else if (old != nullptr) {
        _titleLabels.erase(it);
    }
    if (label != nullptr && label->getParent() == nullptr)
        addChild(label, 1);
    if (old != nullptr) {
        // A label the game has moved to another parent stays there; only the map's reference is
        // given up.
        if (old != label && old->getParent() == this)
            removeChild(old, true);
        old->release();
    }
    // Also refreshes _titleLabel, which could otherwise still point at the label released above.
    needsLayout();
}

Label* ControlButton::titleLabelAsLabel(State state) const
{
    return dynamic_cast<Label*>(getTitleLabelForState(state));
}

std::string ControlButton::getTitleTTFForState(State state) const
{
    Label* label = titleLabelAsLabel(state);
    return label != nullptr ? label->getSystemFontName() : std::string();
}

void ControlButton::setTitleTTFForState(const std::string& fontName, State state)
{
    // Only the state's own label is restyled in place. Going through the fallback would change the
    // normal label's font as well.
    auto it = _titleLabels.find(key(state));
    if (auto* label = it != _titleLabels.end() ? dynamic_cast<Label*>(it->second) : nullptr) {
        label->setSystemFontName(fontName);
        needsLayout();
        return;
    }
    // A state without a Label of its own gets a new one at size 12, carrying its title or, failing
    // that, the normal title.
    setTitleLabelForState(Label::createWithSystemFont(getTitleForState(state), fontName, 12), state);
}

float ControlButton::getTitleTTFSizeForState(State state) const
{
    Label* label = titleLabelAsLabel(state);
    // Zero means that neither a Label of this state nor a normal one to fall back on was found.
    return label != nullptr ? label->getSystemFontSize() : 0.0f;
}

void ControlButton::setTitleTTFSizeForState(float size, State state)
{
    if (Label* label = titleLabelAsLabel(state)) {
        label->setSystemFontSize(size);
        needsLayout();
    }
}

std::string ControlButton::getTitleBMFontForState(State state) const
{
    Label* label = titleLabelAsLabel(state);
    return label != nullptr ? label->getBMFontFilePath() : std::string();
}

void ControlButton::setTitleBMFontForState(const std::string& fntFile, State state)
{
    auto it = _titleLabels.find(key(state));
    if (auto* label = it != _titleLabels.end() ? dynamic_cast<Label*>(it->second) : nullptr) {
        label->setBMFontFilePath(fntFile);
        needsLayout();
        return;
    }
    // When no label can be made from the font file, the state's title node stays as it was.
    if (Label* label = Label::createWithBMFont(fntFile, getTitleForState(state)))
        setTitleLabelForState(label, state);
}

ui::Scale9Sprite* ControlButton::getBackgroundSpriteForState(State state) const
{
    ui::Scale9Sprite* const* sprite = forState(_backgroundSprites, state);
    return sprite != nullptr ? *sprite : nullptr;
}

void ControlButton::setBackgroundSpriteForState(ui::Scale9Sprite* sprite, State state)
{
    const int slot = key(state);
    auto it = _backgroundSprites.find(slot);
    ui::Scale9Sprite* old = it != _backgroundSprites.end() ? it->second : nullptr;
    // The same sprite again is put back if the game took it out.
    if (old == sprite && (sprite == nullptr || sprite->getParent() != nullptr))
        return;
    // The sprites' "enter" and "exit" handlers may free this button.
    const NodeEventGuard keep(this);
    // The map changes first: a handler below sees the new sprite.
    if (sprite != nullptr) {
        sprite->retain();
        _backgroundSprites[slot] = sprite;
        sprite->setVisible(false);
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        // A sprite added after setPreferredSize takes that size here, as the earlier ones did
        // there.
        if (_preferredSize.width > 0 && _preferredSize.height > 0)
            sprite->setPreferredSize(_preferredSize);
    } else if (old != nullptr) {
        _backgroundSprites.erase(it);
    }
    if (sprite != nullptr && sprite->getParent() == nullptr)
        addChild(sprite, 0);
    if (old != nullptr) {
        if (old != sprite && old->getParent() == this)
            removeChild(old, true);
        // Released only after the removal, so the old sprite is still alive while its "exit"
        // handlers run.
        old->release();
    }
    needsLayout();
}

void ControlButton::setBackgroundSpriteFrameForState(SpriteFrame* frame, State state)
{
    if (frame != nullptr)
        setBackgroundSpriteForState(ui::Scale9Sprite::createWithSpriteFrame(frame), state);
}

void ControlButton::setTitleLabel(Node* label)
{
    setTitleLabelForState(label, State::NORMAL);
}

void ControlButton::setBackgroundSprite(ui::Scale9Sprite* sprite)
{
    setBackgroundSpriteForState(sprite, State::NORMAL);
}

void ControlButton::setAdjustBackgroundImage(bool adjust)
{
    _doesAdjustBackgroundImage = adjust;
    needsLayout();
}

void ControlButton::setPreferredSize(const Size& size)
{
    if (!acceptFinite("ControlButton setPreferredSize", {size.width, size.height}))
        return;
    _preferredSize = size;
    // Both sides must be above zero to fix the size: 200 by 60 stops the background from following
    // the title, 200 by 0 lets it follow again.
    if (size.width > 0 && size.height > 0) {
        _doesAdjustBackgroundImage = false;
        for (auto& entry : _backgroundSprites)
            entry.second->setPreferredSize(size);
    } else {
        _doesAdjustBackgroundImage = true;
    }
    needsLayout();
}

void ControlButton::setLabelAnchorPoint(const Vec2& point)
{
    if (!acceptFinite("ControlButton setLabelAnchorPoint", {point.x, point.y}))
        return;
    _labelAnchorPoint = point;
    // Labels that come later get the point in setTitleLabelForState.
    for (auto& entry : _titleLabels)
        entry.second->setAnchorPoint(point);
    needsLayout();
}

void ControlButton::setMargins(int marginH, int marginV)
{
    _marginH = marginH;
    _marginV = marginV;
    needsLayout();
}

void ControlButton::needsLayout()
{
    if (!_parentInited)
        return;
    // Everything is hidden before the choice is made, so the former state's parts vanish and a
    // node shared by several states still ends up visible when picked.
    for (auto& entry : _titleLabels)
        entry.second->setVisible(false);
    for (auto& entry : _backgroundSprites)
        entry.second->setVisible(false);

    const State state = getState();
    _currentTitle = getTitleForState(state);
    _currentTitleColor = getTitleColorForState(state);
    _titleLabel = getTitleLabelForState(state);
    _backgroundSprite = getBackgroundSpriteForState(state);

    Size titleSize;
    if (_titleLabel != nullptr) {
        // The text goes in before the bounding box is read, because the box depends on it. A title
        // node that is not a Label only gets the colour.
        if (auto* label = dynamic_cast<Label*>(_titleLabel))
            label->setString(_currentTitle);
        _titleLabel->setColor(_currentTitleColor);
        _titleLabel->setVisible(true);
        titleSize = _titleLabel->getBoundingBox().size;
    }
    Size size = titleSize;
    if (_backgroundSprite != nullptr) {
        // With margins of 24 and 12, a title of 100 by 20 gives a background of 148 by 44. With
        // adjusting off and no preferred size, the sprite keeps the size it has.
        if (_doesAdjustBackgroundImage)
            _backgroundSprite->setPreferredSize(Size(titleSize.width + 2.0f * _marginH, titleSize.height + 2.0f * _marginV));
        else if (_preferredSize.width > 0 && _preferredSize.height > 0)
            _backgroundSprite->setPreferredSize(_preferredSize);
        _backgroundSprite->setVisible(true);
        const Size background = _backgroundSprite->getContentSize();
        // The larger side wins on each axis: a title of 100 by 20 on a background of 60 by 44
        // makes the button 100 by 44.
        size = Size(std::max(size.width, background.width), std::max(size.height, background.height));
    }
    Layer::setContentSize(size);
    const Vec2 center(size.width / 2, size.height / 2);
    if (_titleLabel != nullptr)
        _titleLabel->setPosition(center);
    if (_backgroundSprite != nullptr)
        _backgroundSprite->setPosition(center);
}

bool ControlButton::onTouchBegan(Touch* touch, Event*)
{
    if (!canTakeTouch(touch))
        return false;
    // Set before setHighlighted, which zooms only while _isPushed is true.
    _isPushed = true;
    setHighlighted(true);
    sendActionsForControlEvents(EventType::TOUCH_DOWN);
    return true;
}

void ControlButton::onTouchMoved(Touch* touch, Event*)
{
    // A button disabled or selected during a press loses its highlight and reports no drags.
    // _isPushed stays set, so once it can act again the next move inside reports DRAG_ENTER.
    if (!_enabled || !_isPushed || _selected) {
        if (_highlighted)
            setHighlighted(false);
        return;
    }
    // _highlighted remembers whether the previous move was inside. A finger that leaves, stays out
    // and comes back reports DRAG_EXIT, DRAG_OUTSIDE and then DRAG_ENTER.
    const bool inside = isTouchInside(touch);
    if (inside && !_highlighted) {
        setHighlighted(true);
        sendActionsForControlEvents(EventType::DRAG_ENTER);
    } else if (inside) {
        sendActionsForControlEvents(EventType::DRAG_INSIDE);
    } else if (_highlighted) {
        setHighlighted(false);
        sendActionsForControlEvents(EventType::DRAG_EXIT);
    } else {
        sendActionsForControlEvents(EventType::DRAG_OUTSIDE);
    }
}

void ControlButton::onTouchEnded(Touch* touch, Event*)
{
    _isPushed = false;
    setHighlighted(false);
    // The touch is tested after setHighlighted has undone the zoom, so with the button back at
    // scale 1.
    sendActionsForControlEvents(isTouchInside(touch) ? EventType::TOUCH_UP_INSIDE : EventType::TOUCH_UP_OUTSIDE);
}

void ControlButton::onTouchCancelled(Touch*, Event*)
{
    _isPushed = false;
    setHighlighted(false);
    sendActionsForControlEvents(EventType::TOUCH_CANCEL);
}

} // namespace extension
} // namespace cocos2d
