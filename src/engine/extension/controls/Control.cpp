/*
 * Gives derived controls their shared base: state flags, touch tests in the control's own space,
 * and handlers registered by a mask of event bits. An event goes first to the matching native
 * handlers, then to the script engine. The base itself claims no touch.
 */
#include "engine/extension/controls/Control.h"

#include <algorithm>

#include "engine/base/ScriptSupport.h"
#include "engine/extension/NodeVisibility.h"

namespace cocos2d {
namespace extension {

Control* Control::create()
{
    auto* control = new (std::nothrow) Control();
    return autoreleaseIfInitialised(control, control && control->init());
}

bool Control::init()
{
    if (!Layer::init())
        return false;
    // Unlike layers, controls stand around their anchor point.
    ignoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    setTouchEnabled(true);
    return true;
}

void Control::sendActionsForControlEvents(EventType events)
{
    // The control may lose its last owner in a handler.
    retain();
    const int mask = static_cast<int>(events);
    // Events go out one bit at a time, lowest first: a mask of 5 sends 1, then 4, and a handler
    // registered for 5 runs twice. Bits above 256 are ignored.
    for (int bit = 0; bit <= 8; ++bit) {
        const int single = 1 << bit;
        if ((mask & single) == 0)
            continue;
        // Iterates a copy, since a handler may add or remove targets. One removed midway still
        // runs for this bit, but not for the next.
        const auto targets = _targets;
        for (const auto& target : targets) {
            if ((target.events & single) != 0)
                target.handler(this, static_cast<EventType>(single));
        }
        int value = single;
        script_object_data data(this, &value);
        ScriptEngineManager::sendEventToScript(CONTROL_EVENT, &data);
    }
    // May destroy the control, so no member may be used after this.
    release();
}

void Control::addTargetWithActionForControlEvents(Handler handler, int events, const void* owner)
{
    if (handler)
        _targets.push_back(Target{events, std::move(handler), owner});
}

// The owner is only compared, not dereferenced; null removes the targets registered without an
// owner.
void Control::removeTargetsOf(const void* owner)
{
    _targets.erase(std::remove_if(_targets.begin(), _targets.end(),
                                  [owner](const Target& target) { return target.owner == owner; }),
                   _targets.end());
}

void Control::setEnabled(bool enabled)
{
    _enabled = enabled;
    needsLayout();
}

void Control::setSelected(bool selected)
{
    _selected = selected;
    needsLayout();
}

void Control::setHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    needsLayout();
}

// The flags are independent and may be set together: disabled outranks highlighted, which outranks
// selected.
Control::State Control::getState() const
{
    if (!_enabled)
        return State::DISABLED;
    if (_highlighted)
        return State::HIGH_LIGHTED;
    if (_selected)
        return State::SELECTED;
    return State::NORMAL;
}

Vec2 Control::getTouchLocation(Touch* touch)
{
    // A null touch gives the same result as one at the control's origin.
    return touch != nullptr ? convertToNodeSpace(touch->getLocation()) : Vec2::ZERO;
}

bool Control::isTouchInside(Touch* touch)
{
    if (touch == nullptr)
        return false;
    // In its own space: a turned control holds only the touches on itself,
    // not all of its upright bounding box.
    const Vec2 location = convertToNodeSpace(touch->getLocation());
    return Rect(0, 0, _contentSize.width, _contentSize.height).containsPoint(location);
}

bool Control::hasVisibleParents() const
{
    return allParentsVisible(this);
}

bool Control::canTakeTouch(Touch* touch)
{
    return _enabled && isVisible() && hasVisibleParents() && isTouchInside(touch);
}

bool Control::onTouchBegan(Touch* touch, Event*)
{
    // Declines the touch, so its later moves and end do not reach this control; a derived class
    // must override this to claim it.
    return false;
}

} // namespace extension
} // namespace cocos2d
