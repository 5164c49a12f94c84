/*
 * Implements the tappable entries of a Menu: a base item with enabled and selected flags and a
 * callback, and variants that show a label, up to three images or one of several sub-items. A
 * touch drives an item through selected(), unselected() and activate(); the variants override some
 * of these to change their look, while the base activate() runs the callback and then the script
 * event. Swapping a child can run handlers that change or free the item, so the swapping methods
 * hold a NodeEventGuard and look at the state again afterwards. Label and image nodes are retained
 * by hand and released in the destructors.
 */
#include "engine/2d/menus/MenuItem.h"

#include <climits>

#include "engine/2d/NodeEventGuard.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/labels/Label.h"
#include "engine/2d/labels/LabelAtlas.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"

namespace cocos2d {

// --- MenuItem ------------------------------------------------------------------------------------

MenuItem* MenuItem::create()
{
    // The null pointer becomes an empty std::function, which activate() tests for before calling.
    return create(nullptr);
}

// The item comes back autoreleased: the caller has to retain it or add it to a parent to keep it.
MenuItem* MenuItem::create(const ccMenuCallback& callback)
{
    auto* item = new MenuItem();
    item->initWithCallback(callback);
    item->autorelease();
    return item;
}

MenuItem::MenuItem() = default;
MenuItem::~MenuItem() = default;

bool MenuItem::initWithCallback(const ccMenuCallback& callback)
{
    // The centre anchor lets an item scale evenly around its middle, and MenuItemToggle relies on
    // it when it places a sub-item at its own centre.
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _callback = callback;
    _enabled = true;
    _selected = false;
    return true;
}

// Works from position, size and anchor alone; scale and rotation are not counted. An item at (100,
// 50) of size 40 x 20 with the centre anchor gives the origin (80, 40) and the size 40 x 20.
Rect MenuItem::rect() const
{
    return Rect(_position.x - _contentSize.width * _anchorPoint.x, _position.y - _contentSize.height * _anchorPoint.y,
                _contentSize.width, _contentSize.height);
}

void MenuItem::activate()
{
    if (!_enabled)
        return;
    // The callbacks may drop the last other reference to this item.
    retain();
    if (_callback) {
        // Called through a copy, because the callback may call setCallback() on this item, which
        // would replace the function object while it is still running.
        ccMenuCallback callback = _callback;
        callback(this);
    }
    // A script's tap handler, filed under the item, hears it too.
    script_object_data data(this);
    ScriptEngineManager::sendEventToScript(MENU_CLICKED_EVENT, &data);
    // This may free the item, so no member may be touched after it.
    release();
}

std::string MenuItem::getDescription() const
{
    return "<MenuItem | tag = " + std::to_string(_tag) + ">";
}

// --- MenuItemLabel ---------------------------------------------------------------------------------

MenuItemLabel* MenuItemLabel::create(Node* label, const ccMenuCallback& callback)
{
    auto* item = new MenuItemLabel();
    item->initWithLabel(label, callback);
    item->autorelease();
    return item;
}

MenuItemLabel* MenuItemLabel::create(Node* label)
{
    return create(label, nullptr);
}

MenuItemLabel::~MenuItemLabel()
{
    CC_SAFE_RELEASE(_label);
}

// The base init runs first, since it resets the flags and the anchor. The label's own colour is
// not read here: the white backup is overwritten when the item is first disabled with a label in
// place.
bool MenuItemLabel::initWithLabel(Node* label, const ccMenuCallback& callback)
{
    initWithCallback(callback);
    _originalScale = 1.0f;
    _colorBackup = Color3B(255, 255, 255);
    setDisabledColor(Color3B(126, 126, 126));
    setLabel(label);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemLabel::setLabel(Node* node)
{
    // The same node is skipped only while it is still a child. A label that was taken out of the
    // item can be passed again and is then added back.
    if (node == _label && (!node || node->getParent() == this))
        return;
    // The new label's "enter" and the old one's "exit" handlers may free this item.
    const NodeEventGuard keep(this);
    if (node) {
        addChild(node);
        // Refused, or taken out again by its own handler: the old label stays.
        if (node->getParent() != this)
            return;
        node->setAnchorPoint(Vec2::ZERO);
        setContentSize(node->getContentSize());
    }
    // Read after addChild(), as an "enter" handler may have set another label in the meantime.
    Node* old = _label;
    // Retained before the old label is released: when both are the same node, the count never
    // drops in between. For the same reason the removal below leaves out a node equal to the new
    // one.
    CC_SAFE_RETAIN(node);
    _label = node;
    if (old && old != node && old->getParent() == this)
        removeChild(old, true);
    CC_SAFE_RELEASE(old);
}

// With no label, or one of another node type, both casts give null and neither text nor size
// changes.
void MenuItemLabel::setString(const std::string& label)
{
    if (auto* text = dynamic_cast<Label*>(_label))
        text->setString(label);
    else if (auto* atlas = dynamic_cast<LabelAtlas*>(_label))
        atlas->setString(label);
    else
        return;
    setContentSize(_label->getContentSize());
}

void MenuItemLabel::activate()
{
    if (!_enabled)
        return;
    // The zoom is stopped before the scale is reset, otherwise its next step would overwrite it.
    // The callback thus finds the item at its resting scale, without waiting for an animation.
    stopActionByTag(static_cast<int>(kZoomActionTag));
    setScale(_originalScale);
    MenuItem::activate();
}

void MenuItemLabel::selected()
{
    if (!_enabled)
        return;
    MenuItem::selected();
    // A running zoom means the present scale is a passing value, so the resting scale noted
    // earlier is kept. With a resting scale of 1.0 and a touch returning at 1.1, noting 1.1 would
    // make the item grow to 1.32 instead of 1.2.
    if (Action* running = getActionByTag(static_cast<int>(kZoomActionTag)))
        stopAction(running);
    else
        _originalScale = getScale();
    Action* zoom = ScaleTo::create(0.1f, _originalScale * 1.2f);
    zoom->setTag(static_cast<int>(kZoomActionTag));
    runAction(zoom);
}

void MenuItemLabel::unselected()
{
    if (!_enabled)
        return;
    MenuItem::unselected();
    // The growing zoom must end first, or two actions would set the scale at the same time. The
    // way back carries the same tag, so selected() and activate() can find it too.
    stopActionByTag(static_cast<int>(kZoomActionTag));
    Action* zoom = ScaleTo::create(0.1f, _originalScale);
    zoom->setTag(static_cast<int>(kZoomActionTag));
    runAction(zoom);
}

void MenuItemLabel::setEnabled(bool enabled)
{
    // Colours are swapped only on a real change. Disabling twice would otherwise store the
    // disabled colour as the backup, and enabling would no longer bring the label's own colour
    // back.
    if (_enabled != enabled && _label) {
        if (!enabled) {
            _colorBackup = _label->getColor();
            _label->setColor(_disabledColor);
        } else {
            _label->setColor(_colorBackup);
        }
    }
    MenuItem::setEnabled(enabled);
}

// --- MenuItemSprite ------------------------------------------------------------------------------------

MenuItemSprite* MenuItemSprite::create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite)
{
    return create(normalSprite, selectedSprite, disabledSprite, nullptr);
}

MenuItemSprite* MenuItemSprite::create(Node* normalSprite, Node* selectedSprite, const ccMenuCallback& callback)
{
    return create(normalSprite, selectedSprite, nullptr, callback);
}

MenuItemSprite* MenuItemSprite::create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                       const ccMenuCallback& callback)
{
    auto* item = new MenuItemSprite();
    item->initWithNormalSprite(normalSprite, selectedSprite, disabledSprite, callback);
    item->autorelease();
    return item;
}

MenuItemSprite::~MenuItemSprite()
{
    CC_SAFE_RELEASE(_normalImage);
    CC_SAFE_RELEASE(_selectedImage);
    CC_SAFE_RELEASE(_disabledImage);
}

bool MenuItemSprite::initWithNormalSprite(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                          const ccMenuCallback& callback)
{
    // Runs before the images are set, because each replaceImage() picks the visible one from the
    // enabled and selected flags.
    initWithCallback(callback);
    setNormalImage(normalSprite);
    setSelectedImage(selectedSprite);
    setDisabledImage(disabledSprite);
    if (_normalImage)
        setContentSize(_normalImage->getContentSize());
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

// `slot` refers to one of the three image members, so the guard on the item also keeps the
// reference valid while handlers run. A null image empties the slot.
void MenuItemSprite::replaceImage(Node*& slot, Node* image, int tag)
{
    if (image == slot && (!image || image->getParent() == this))
        return;
    // The new image's "enter" and the old one's "exit" handlers may free this item.
    const NodeEventGuard keep(this);
    if (image) {
        addChild(image, 0, tag);
        // Refused (it has a parent, or holds this item), or taken out again
        // by its own handler: the old image stays.
        if (image->getParent() != this)
            return;
        image->setAnchorPoint(Vec2::ZERO);
    }
    // Read only now, since a handler run by addChild() may have filled the slot itself.
    Node* old = slot;
    CC_SAFE_RETAIN(image);
    slot = image;
    if (old && old != image && old->getParent() == this)
        removeChild(old, true);
    // The slot's reference keeps the old image alive through its removal; it is given up only
    // afterwards.
    CC_SAFE_RELEASE(old);
    updateImagesVisibility();
}

void MenuItemSprite::setNormalImage(Node* image)
{
    // The images' handlers may free this item; it takes the new image's size after them.
    const NodeEventGuard keep(this);
    // The size is then taken from whatever the slot holds, so a refused image leaves the item with
    // the old image's size. The selected and disabled images do not affect the size.
    replaceImage(_normalImage, image, kNormalTag);
    if (_normalImage)
        setContentSize(_normalImage->getContentSize());
}

void MenuItemSprite::setSelectedImage(Node* image)
{
    replaceImage(_selectedImage, image, kSelectedTag);
}

void MenuItemSprite::setDisabledImage(Node* image)
{
    replaceImage(_disabledImage, image, kDisableTag);
}

void MenuItemSprite::selected()
{
    MenuItem::selected();
    updateImagesVisibility();
}

void MenuItemSprite::unselected()
{
    MenuItem::unselected();
    updateImagesVisibility();
}

void MenuItemSprite::setEnabled(bool enabled)
{
    // Acts on a change only; the flag has to be set before the visibility is worked out from it.
    if (_enabled != enabled) {
        MenuItem::setEnabled(enabled);
        updateImagesVisibility();
    }
}

// A disabled item never shows its selected image: if it is selected but has no disabled image, the
// normal one appears. With no normal image either, nothing is shown.
void MenuItemSprite::updateImagesVisibility()
{
    // Which image shows: disabled when disabled (normal if none), selected
    // while selected (normal if none), otherwise normal.
    Node* shown = _normalImage;
    if (!_enabled && _disabledImage)
        shown = _disabledImage;
    else if (_enabled && _selected && _selectedImage)
        shown = _selectedImage;
    for (Node* image : {_normalImage, _selectedImage, _disabledImage})
        if (image)
            image->setVisible(image == shown);
}

// --- MenuItemImage ----------------------------------------------------------------------------------------

MenuItemImage* MenuItemImage::create()
{
    auto* item = new MenuItemImage();
    // Loading can fail here, so the init result decides what is returned, unlike in the other
    // classes' create methods.
    return autoreleaseIfInitialised(item, item->init());
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage)
{
    return create(normalImage, selectedImage, "", nullptr);
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage,
                                     const std::string& disabledImage)
{
    return create(normalImage, selectedImage, disabledImage, nullptr);
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage,
                                     const ccMenuCallback& callback)
{
    return create(normalImage, selectedImage, "", callback);
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage,
                                     const std::string& disabledImage, const ccMenuCallback& callback)
{
    auto* item = new MenuItemImage();
    return autoreleaseIfInitialised(
        item,
        item->initWithNormalImage(normalImage, selectedImage, disabledImage, callback));
}

bool MenuItemImage::init()
{
    return initWithNormalImage("", "", "", nullptr);
}

bool MenuItemImage::initWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
                                        const std::string& disabledImage, const ccMenuCallback& callback)
{
    // All sprites are loaded before any is attached: if the second file fails, the first sprite
    // has not become a child and the base init has not run.
    Node* sprites[3] = {nullptr, nullptr, nullptr};
    const std::string* names[3] = {&normalImage, &selectedImage, &disabledImage};
    for (int i = 0; i < 3; ++i)
        if (!names[i]->empty() && !(sprites[i] = Sprite::create(*names[i])))
            return false; // the sprite logged why
    return initWithNormalSprite(sprites[0], sprites[1], sprites[2], callback);
}

// Goes through setNormalImage(), so the item also takes the size of the new frame's sprite.
void MenuItemImage::setNormalSpriteFrame(SpriteFrame* frame)
{
    setNormalImage(Sprite::createWithSpriteFrame(frame));
}

void MenuItemImage::setSelectedSpriteFrame(SpriteFrame* frame)
{
    setSelectedImage(Sprite::createWithSpriteFrame(frame));
}

void MenuItemImage::setDisabledSpriteFrame(SpriteFrame* frame)
{
    setDisabledImage(Sprite::createWithSpriteFrame(frame));
}

// --- MenuItemToggle --------------------------------------------------------------------------------------------

MenuItemToggle* MenuItemToggle::createWithCallback(const ccMenuCallback& callback,
                                                   const Vector<MenuItem*>& menuItems)
{
    auto* toggle = new MenuItemToggle();
    // The base version must be named, because the toggle's own initWithCallback() with a va_list
    // hides it.
    toggle->MenuItem::initWithCallback(callback);
    toggle->autorelease();
    toggle->setSubItems(menuItems);
    return toggle;
}

MenuItemToggle* MenuItemToggle::createWithCallback(const ccMenuCallback& callback, MenuItem* item, ...)
{
    va_list args;
    va_start(args, item);
    auto* toggle = new MenuItemToggle();
    toggle->initWithCallback(callback, item, args);
    toggle->autorelease();
    va_end(args);
    return toggle;
}

MenuItemToggle* MenuItemToggle::create()
{
    auto* toggle = new MenuItemToggle();
    toggle->initWithItem(nullptr);
    toggle->autorelease();
    return toggle;
}

MenuItemToggle* MenuItemToggle::create(MenuItem* item)
{
    auto* toggle = new MenuItemToggle();
    toggle->initWithItem(item);
    toggle->autorelease();
    return toggle;
}

bool MenuItemToggle::initWithCallback(const ccMenuCallback& callback, MenuItem* item, va_list args)
{
    MenuItem::initWithCallback(callback);
    Vector<MenuItem*> items;
    // The first item is the named parameter, so va_arg starts at the second. A null first item
    // ends the loop before any argument is read and gives an empty toggle.
    for (MenuItem* i = item; i; i = va_arg(args, MenuItem*))
        items.pushBack(i);
    setSubItems(items);
    return true;
}

bool MenuItemToggle::initWithItem(MenuItem* item)
{
    MenuItem::initWithCallback(nullptr);
    Vector<MenuItem*> items;
    if (item)
        items.pushBack(item);
    setSubItems(items);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

MenuItemToggle::~MenuItemToggle()
{
    // Matches the noteHold() made for each entry; an item listed twice was noted twice and is
    // dropped twice.
    for (MenuItem* item : _subItems)
        dropHold(this, item);
}

// A null item is refused silently. Holding itself or an ancestor would close a cycle of references
// that keeps both alive.
bool MenuItemToggle::canHold(MenuItem* item) const
{
    if (item && isWithin(this, item)) {
        log("-----MenuItemToggle: an item cannot hold its toggle----");
        return false;
    }
    return item != nullptr;
}

void MenuItemToggle::setSubItems(const Vector<MenuItem*>& items)
{
    // The shown item's "exit" handler may free this toggle (remove its menu).
    const NodeEventGuard keep(this);
    // A new toggle shows nothing yet: nothing to take out, nothing to say.
    if (Node* current = getChildByTag(kCurrentItem))
        current->removeFromParentAndCleanup(true);
    // A copy: `items` may be this toggle's own list, which is emptied first.
    const Vector<MenuItem*> wanted = items;
    // The copy still references the items, so those that stay in the list survive the clear.
    for (MenuItem* item : _subItems)
        dropHold(this, item);
    _subItems.clear();
    for (MenuItem* item : wanted)
        if (canHold(item)) {
            _subItems.pushBack(item);
            noteHold(this, item);
        }
    // UINT_MAX makes index 0 count as a change, even if 0 was selected before. With an empty list
    // setSelectedIndex(0) returns early and the index stays at UINT_MAX.
    _selectedIndex = UINT_MAX;
    setSelectedIndex(0);
}

void MenuItemToggle::addSubItem(MenuItem* item)
{
    if (!canHold(item))
        return;
    _subItems.pushBack(item);
    noteHold(this, item);
    // Only the first item is shown at once; later ones wait for their turn. Duplicates are not
    // filtered out.
    if (_subItems.size() == 1) {
        _selectedIndex = UINT_MAX;
        setSelectedIndex(0);
    }
}

MenuItem* MenuItemToggle::getSelectedItem() const
{
    return static_cast<ssize_t>(_selectedIndex) < _subItems.size() ? _subItems.at(_selectedIndex) : nullptr;
}

void MenuItemToggle::setSelectedIndex(unsigned int index)
{
    if (index == _selectedIndex || static_cast<ssize_t>(index) >= _subItems.size())
        return;
    // The shown item's "exit" and the new one's "enter" handlers may free
    // this toggle (remove its menu), or choose another item themselves.
    const NodeEventGuard keep(this);
    // Set before the old item leaves, so that a handler's own choice can be told from this one.
    // If, on the way from 0 to 1, the "exit" handler selects 2, the inner call shows item 2 and
    // this one finds 2 instead of 1 and stops.
    _selectedIndex = index;
    // No cleanup here: the item stays in the list and keeps its actions for the next time it is
    // shown. setSubItems() does clean up.
    if (Node* current = getChildByTag(kCurrentItem))
        current->removeFromParentAndCleanup(false);
    // The size is tested again because a handler may also have replaced the list with a shorter
    // one.
    if (_selectedIndex != index || static_cast<ssize_t>(index) >= _subItems.size())
        return;
    MenuItem* item = _subItems.at(index);
    addChild(item, 0, kCurrentItem);
    if (_selectedIndex != index || item->getParent() != this)
        return;
    const Size size = item->getContentSize();
    setContentSize(size);
    // An 80 x 30 item goes to (40, 15); with its centre anchor it then covers the toggle's box
    // exactly.
    item->setPosition(Vec2(size.width / 2, size.height / 2));
}

void MenuItemToggle::activate()
{
    if (!_enabled)
        return;
    // Handlers run by the change of item may take the toggle out: it is then not activated.
    const NodeEventGuard keep(this);
    // Wraps at the end: with three items, index 2 gives (2 + 1) % 3 = 0. The test for an empty
    // list prevents a modulo by zero. A single item stays selected, but the callback still runs.
    // The index moves first, so the callback sees the new choice.
    if (!_subItems.empty())
        setSelectedIndex((_selectedIndex + 1) % static_cast<unsigned int>(_subItems.size()));
    if (!keep.leftTree())
        MenuItem::activate();
}

void MenuItemToggle::selected()
{
    MenuItem::selected();
    if (MenuItem* item = getSelectedItem())
        item->selected();
}

void MenuItemToggle::unselected()
{
    MenuItem::unselected();
    if (MenuItem* item = getSelectedItem())
        item->unselected();
}

void MenuItemToggle::setEnabled(bool enabled)
{
    // A repeated call returns early and leaves alone sub-items whose state was set separately. A
    // change reaches the hidden ones as well, so they already match when they are shown.
    if (_enabled == enabled)
        return;
    MenuItem::setEnabled(enabled);
    for (MenuItem* item : _subItems)
        item->setEnabled(enabled);
}

Vector<Node*> MenuItemToggle::cleanedChildren() const
{
    // The shown item is a child. One a tree holds (a handler put it there) lives there.
    Vector<Node*> cleaned = walkedChildren();
    // Hidden items have no parent, and as they were taken out without cleanup, this is how they
    // get it. The contains() test keeps an item listed twice from being cleaned twice.
    for (MenuItem* item : _subItems)
        if (!item->getParent() && !cleaned.contains(item))
            cleaned.pushBack(item);
    return cleaned;
}

// True for every sub-item, the shown one included; only the pointers are compared.
bool MenuItemToggle::holdsOutsideTree(const Node* node) const
{
    for (MenuItem* item : _subItems)
        if (item == node)
            return true;
    return false;
}

} // namespace cocos2d
