#pragma once

#include <functional>
#include <vector>

#include "engine/2d/Layer.h"

namespace cocos2d {
namespace extension {

// A touch widget with an enabled, selected and highlighted state that reports
// what touches do to it as control events: to native targets and, through
// the script engine's control event kind, to script handlers.
class Control : public Layer
{
public:
    // One bit per event, as scripts register them.
    enum class EventType
    {
        TOUCH_DOWN = 1 << 0,
        DRAG_INSIDE = 1 << 1,
        DRAG_OUTSIDE = 1 << 2,
        DRAG_ENTER = 1 << 3,
        DRAG_EXIT = 1 << 4,
        TOUCH_UP_INSIDE = 1 << 5,
        TOUCH_UP_OUTSIDE = 1 << 6,
        TOUCH_CANCEL = 1 << 7,
        VALUE_CHANGED = 1 << 8,
    };
    enum class State
    {
        NORMAL = 1 << 0,
        HIGH_LIGHTED = 1 << 1,
        DISABLED = 1 << 2,
        SELECTED = 1 << 3,
    };
    using Handler = std::function<void(Ref* sender, EventType event)>;

    static Control* create();

    bool init() override;

    // Reports each event bit of `events` once, in bit order: to the native
    // targets of that bit, then to the script engine.
    virtual void sendActionsForControlEvents(EventType events);
    // Native targets: `handler` hears every event in `events`.
    void addTargetWithActionForControlEvents(Handler handler, int events);

    virtual void setEnabled(bool enabled);
    virtual bool isEnabled() const { return _enabled; }
    virtual void setSelected(bool selected);
    virtual bool isSelected() const { return _selected; }
    virtual void setHighlighted(bool highlighted);
    virtual bool isHighlighted() const { return _highlighted; }
    State getState() const;

    // The touch in this control's node space.
    virtual Vec2 getTouchLocation(Touch* touch);
    virtual bool isTouchInside(Touch* touch);
    // True when every ancestor is visible.
    bool hasVisibleParents() const;
    // Lays the control out again for its state.
    virtual void needsLayout() {}

    bool onTouchBegan(Touch* touch, Event* event) override;

protected:
    // Whether a touch may start on this control at all.
    bool canTakeTouch(Touch* touch);
    // Makes `node` (retained, a child at `zOrder` unless it has a parent)
    // the one in `slot`, dropping the one there before.
    template <typename T>
    void setOwnedChild(T*& slot, T* node, int zOrder)
    {
        if (slot == node)
            return;
        if (slot != nullptr) {
            if (slot->getParent() == this)
                removeChild(slot, true);
            slot->release();
        }
        slot = node;
        if (node != nullptr) {
            node->retain();
            if (node->getParent() == nullptr)
                addChild(node, zOrder);
        }
    }
    template <typename T>
    static void releaseSlot(T*& slot)
    {
        if (slot != nullptr)
            slot->release();
        slot = nullptr;
    }

    bool _enabled = true;
    bool _selected = false;
    bool _highlighted = false;
    std::vector<std::pair<int, Handler>> _targets;
};

} // namespace extension
} // namespace cocos2d
