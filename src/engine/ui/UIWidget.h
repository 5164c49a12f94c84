#pragma once

#include <functional>
#include <string>

#include "engine/2d/ProtectedNode.h"
#include "engine/ui/UILayoutParameter.h"

namespace cocos2d {

class Event;
class EventListenerTouchOneByOne;
class Touch;

namespace ui {

// Base of the user-interface controls: a node whose inner parts (renderers)
// are protected children, that takes touches on its own rectangle through
// the event dispatcher, and whose enabled, bright and highlighted states
// decide what it shows (normal, pressed or disabled look).
class Widget : public ProtectedNode
{
public:
    enum class FocusDirection
    {
        LEFT,
        RIGHT,
        UP,
        DOWN
    };
    enum class PositionType
    {
        ABSOLUTE,
        PERCENT
    };
    enum class SizeType
    {
        ABSOLUTE,
        PERCENT
    };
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
    // Whether the widget's parent widget also hears its touches.
    void setPropagateTouchEvents(bool propagate) { _propagateTouchEvents = propagate; }
    bool isPropagateTouchEvents() const { return _propagateTouchEvents; }

    // Whether a world (GL) point lies on the widget's rectangle.
    virtual bool hitTest(const Vec2& worldPoint) const;
    // Whether every clipping ancestor shows the point.
    bool isClippingParentContainsPoint(const Vec2& worldPoint) const;
    bool isAncestorsEnabled() const;
    // A widget that clips its children to its rectangle (a clipping layout).
    virtual bool isClippingWidget() const { return false; }
    bool isAncestorsVisible() const;

    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    // A child widget's touch that propagates to this one.
    virtual void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch);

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
    virtual const Size& getLayoutSize() { return _contentSize; }
    // The size of what the widget shows.
    virtual Size getVirtualRendererSize() const { return _customSize; }
    // The node that draws the widget's main look (the widget itself by default).
    virtual Node* getVirtualRenderer() { return this; }

    // Sizes and positions relative to the parent's size.
    void setSizePercent(const Vec2& percent);
    const Vec2& getSizePercent() const { return _sizePercent; }
    void setSizeType(SizeType type) { _sizeType = type; }
    SizeType getSizeType() const { return _sizeType; }
    void setPositionPercent(const Vec2& percent);
    const Vec2& getPositionPercent() const { return _positionPercent; }
    void setPositionType(PositionType type) { _positionType = type; }
    PositionType getPositionType() const { return _positionType; }
    // Applies the percent size and position against the parent's size.
    void updateSizeAndPosition();
    void updateSizeAndPosition(const Size& parentSize);
    void setUnifySizeEnabled(bool enable) { _unifySize = enable; }
    bool isUnifySizeEnabled() const { return _unifySize; }
    void setLayoutComponentEnabled(bool enable) { _usingLayoutComponent = enable; }
    bool isLayoutComponentEnabled() const { return _usingLayoutComponent; }

    float getLeftBoundary() const;
    float getBottomBoundary() const;
    float getRightBoundary() const;
    float getTopBoundary() const;
    Vec2 getWorldPosition() const;

    virtual void setFlippedX(bool flippedX);
    bool isFlippedX() const { return _flippedX; }
    virtual void setFlippedY(bool flippedY);
    bool isFlippedY() const { return _flippedY; }

    void setLayoutParameter(LayoutParameter* parameter);
    LayoutParameter* getLayoutParameter() const { return _layoutParameter; }

    // Focus: at most one widget holds it.
    bool isFocused() const { return _focused; }
    void setFocused(bool focus);
    bool isFocusEnabled() const { return _focusEnabled; }
    void setFocusEnabled(bool enable) { _focusEnabled = enable; }
    // Takes the focus, telling the focus listeners (loser, gainer).
    void requestFocus();
    // The widget that holds the focus now, if any.
    Widget* getCurrentFocusedWidget() const;
    // The widget the focus goes to from `current` in that direction: a
    // widget in a layout asks its layout; anywhere else the focus stays.
    virtual Widget* findNextFocusedWidget(FocusDirection direction, Widget* current);
    // While on, the arrow keys move the focus from the focused widget and
    // Enter presses it.
    static void enableDpadNavigation(bool enable);
    static bool isDpadNavigationEnabled();
    // Whether the focus may rest on the widget (focus-enabled and visible).
    bool canTakeFocus() const;
    // The widget's centre in world points.
    Vec2 getWorldCentre() const;

    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }
    void setCallbackName(const std::string& name) { _callbackName = name; }
    const std::string& getCallbackName() const { return _callbackName; }
    void setCallbackType(const std::string& type) { _callbackType = type; }
    const std::string& getCallbackType() const { return _callbackType; }

    void onEnter() override;

    // A new widget of the same class with the same properties and cloned
    // widget children.
    Widget* clone();

protected:
    virtual Widget* createCloneInstance();
    virtual void copySpecialProperties(Widget* model) {}
    void copyProperties(Widget* model);
    // A copy of this widget with its properties, without its children.
    Widget* cloneAlone();

    virtual void onPressStateChangedToNormal() {}
    virtual void onPressStateChangedToPressed() {}
    virtual void onPressStateChangedToDisabled() {}
    virtual void onSizeChanged() {}
    // The layout holding this widget places its children anew before it is
    // next drawn.
    void requestParentLayout();
    virtual void onFlippedChanged() {}
    // Applies the content size the adapt rule gives now.
    void updateContentSizeWithRenderer();
    // Places a renderer over the content (its centre at the content's centre).
    void centreRenderer(Node* renderer) const;
    // Propagates the touch to the parent widget when asked to; answers
    // whether this widget is still in its tree afterwards.
    bool propagateTouchEvent(TouchEventType event, Touch* touch);

    void pushDownEvent();
    void moveEvent();
    void releaseUpEvent();
    void cancelUpEvent();
    // The release inside the widget, before the listeners hear it.
    virtual void onReleasedInside() {}

    bool _enabled = true;
    bool _bright = true;
    bool _highlight = false;
    bool _touchEnabled = false;
    bool _swallowTouches = true;
    bool _propagateTouchEvents = true;
    bool _hitted = false;
    bool _ignoreSize = false;
    bool _unifySize = false;
    bool _usingLayoutComponent = false;
    bool _flippedX = false;
    bool _flippedY = false;
    bool _focused = false;
    bool _focusEnabled = true;
    int _actionTag = 0;
    BrightStyle _brightStyle = BrightStyle::NONE;
    PressState _pressState = PressState::NORMAL;
    Size _customSize;
    Vec2 _sizePercent;
    Vec2 _positionPercent;
    SizeType _sizeType = SizeType::ABSOLUTE;
    PositionType _positionType = PositionType::ABSOLUTE;
    LayoutParameter* _layoutParameter = nullptr; // retained
    EventListenerTouchOneByOne* _touchListener = nullptr; // retained
    Vec2 _touchBeganPosition;
    Vec2 _touchMovePosition;
    Vec2 _touchEndPosition;
    std::string _callbackName;
    std::string _callbackType;
    ccWidgetTouchCallback _touchEventCallback;
    ccWidgetClickCallback _clickEventListener;
    // Shows the look of the current state again.
    void applyPressState();

private:
    static void onDpadKey(int keyCode);
};

} // namespace ui
} // namespace cocos2d
