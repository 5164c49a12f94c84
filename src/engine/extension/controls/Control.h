#pragma once

#include <functional>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/NodeEventGuard.h"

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
    // Native targets: `handler` hears every event in `events`. An `owner`
    // that may go before this control takes its handlers back with removeTargetsOf.
    void addTargetWithActionForControlEvents(Handler handler, int events, const void* owner = nullptr);
    void removeTargetsOf(const void* owner);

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
    // the one in `slot`, dropping the one there before. The same node again
    // is put back if the game took it out. The parts' "enter" and "exit"
    // handlers may free this control: a setter that goes on afterwards holds
    // it (NodeEventGuard) across this call.
    template <typename T>
    void setOwnedChild(T*& slot, T* node, int zOrder)
    {
        if (slot == node && (node == nullptr || node->getParent() != nullptr))
            return;
        const NodeEventGuard keep(this);
        T* old = slot;
        if (node != nullptr)
            node->retain();
        // The slot changes first: a handler below sees the new part.
        slot = node;
        if (node != nullptr && node->getParent() == nullptr)
            addChild(node, zOrder);
        if (old != nullptr && old != node && old->getParent() == this)
            removeChild(old, true);
        if (old != nullptr)
            old->release();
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
    struct Target
    {
        int events;
        Handler handler;
        const void* owner;
    };
    std::vector<Target> _targets;
};

} // namespace extension
} // namespace cocos2d
