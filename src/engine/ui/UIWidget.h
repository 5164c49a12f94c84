#pragma once

#include <functional>
#include <string>

#include "engine/2d/Node.h"

namespace cocos2d {

class Event;
class EventListenerTouchOneByOne;
class Touch;

namespace ui {

// Base of the user-interface controls: a node that can take touches on its
// own rectangle, with enabled, bright and highlighted states that decide
// what it shows (normal, pressed or disabled look).
class Widget : public Node
{
public:
    enum class TouchEventType
    {
        BEGAN,
        MOVED,
        ENDED,
        CANCELED
    };
    enum class TextureResType
    {
        LOCAL = 0,
        PLIST = 1
    };
    enum class BrightStyle
    {
        NONE = -1,
        NORMAL,
        HIGHLIGHT
    };
    // The look a widget shows.
    enum class PressState
    {
        NORMAL,
        PRESSED,
        DISABLED
    };

    typedef std::function<void(Ref*, TouchEventType)> ccWidgetTouchCallback;
    typedef std::function<void(Ref*)> ccWidgetClickCallback;

    static Widget* create();

    Widget();
    ~Widget() override;

    bool init() override;
    std::string getDescription() const override;

    // A disabled widget takes no touches and shows its disabled look.
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    void setBright(bool bright);
    bool isBright() const { return _bright; }
    virtual void setHighlighted(bool highlight);
    bool isHighlighted() const { return _highlight; }
    void setBrightStyle(BrightStyle style);
    BrightStyle getBrightStyle() const { return _brightStyle; }
    PressState getPressState() const { return _pressState; }

    // Adds or removes the widget's one-by-one touch listener.
    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchEnabled; }
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const { return _swallowTouches; }

    // Whether a world (GL) point lies on the widget's rectangle.
    virtual bool hitTest(const Vec2& worldPoint) const;
    bool isAncestorsEnabled() const;
    bool isAncestorsVisible() const;

    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);

    void addTouchEventListener(const ccWidgetTouchCallback& callback) { _touchEventCallback = callback; }
    void addClickEventListener(const ccWidgetClickCallback& callback) { _clickEventListener = callback; }
    const Vec2& getTouchBeganPosition() const { return _touchBeganPosition; }
    const Vec2& getTouchMovePosition() const { return _touchMovePosition; }
    const Vec2& getTouchEndPosition() const { return _touchEndPosition; }

    // With the content adapted (ignore = true) the size follows what the
    // widget shows; otherwise it is the size set last.
    virtual void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const { return _ignoreSize; }
    void setContentSize(const Size& size) override;
    const Size& getCustomSize() const { return _customSize; }
    // The size of what the widget shows.
    virtual Size getVirtualRendererSize() const { return _customSize; }

    // A new widget of the same class with the same properties and cloned
    // widget children.
    Widget* clone();

protected:
    virtual Widget* createCloneInstance();
    virtual void copySpecialProperties(Widget* model) {}
    virtual void copyClonedWidgetChildren(Widget* model);
    void copyProperties(Widget* model);

    virtual void onPressStateChangedToNormal() {}
    virtual void onPressStateChangedToPressed() {}
    virtual void onPressStateChangedToDisabled() {}
    virtual void onSizeChanged() {}
    // Applies the content size the adapt rule gives now.
    void updateContentSizeWithRenderer();

    void pushDownEvent();
    void moveEvent();
    void releaseUpEvent();
    void cancelUpEvent();

    bool _enabled = true;
    bool _bright = true;
    bool _highlight = false;
    bool _touchEnabled = false;
    bool _swallowTouches = true;
    bool _hitted = false;
    bool _ignoreSize = false;
    BrightStyle _brightStyle = BrightStyle::NONE;
    PressState _pressState = PressState::NORMAL;
    Size _customSize;
    EventListenerTouchOneByOne* _touchListener = nullptr; // retained
    Vec2 _touchBeganPosition;
    Vec2 _touchMovePosition;
    Vec2 _touchEndPosition;
    ccWidgetTouchCallback _touchEventCallback;
    ccWidgetClickCallback _clickEventListener;

private:
    void applyPressState();
};

} // namespace ui
} // namespace cocos2d
