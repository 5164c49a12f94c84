#pragma once

#include <deque>

#include "engine/ui/UILayout.h"

namespace cocos2d {
namespace ui {

// Shows a part of a larger inner container and moves it by drags, by
// inertia after a fling, and by the scroll-to (timed) and jump-to (at once)
// calls. With bounce enabled a drag may pull the container past its edges,
// and it springs back on release. Movement and edges are reported to the
// listener as events. Time advances through update(dt).
class ScrollView : public Layout
{
public:
    enum class Direction
    {
        NONE,
        VERTICAL,
        HORIZONTAL,
        BOTH
    };
    enum class EventType
    {
        SCROLL_TO_TOP,
        SCROLL_TO_BOTTOM,
        SCROLL_TO_LEFT,
        SCROLL_TO_RIGHT,
        SCROLLING,
        BOUNCE_TOP,
        BOUNCE_BOTTOM,
        BOUNCE_LEFT,
        BOUNCE_RIGHT
    };
    typedef std::function<void(Ref*, EventType)> ccScrollViewCallback;

    static constexpr float kBounceTime = 0.3f;
    static constexpr float kInertiaTime = 0.5f;
    // A drag shorter than this from the touch's start leaves a touched child
    // pressed.
    static constexpr float kChildFocusCancelOffset = 7.0f;

    static ScrollView* create();
    static Ref* createInstance();

    ScrollView();
    ~ScrollView() override;

    bool init() override;
    std::string getDescription() const override;

    virtual void setDirection(Direction direction) { _direction = direction; }
    Direction getDirection() const { return _direction; }
    Layout* getInnerContainer() const { return _innerContainer; }
    // Never smaller than the view.
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const { return _innerContainer->getContentSize(); }
    void setBounceEnabled(bool enabled) { _bounceEnabled = enabled; }
    bool isBounceEnabled() const { return _bounceEnabled; }
    void setInertiaScrollEnabled(bool enabled) { _inertiaScrollEnabled = enabled; }
    bool isInertiaScrollEnabled() const { return _inertiaScrollEnabled; }
    virtual void addEventListener(const ccScrollViewCallback& callback) { _eventCallback = callback; }

    void scrollToBottom(float time, bool attenuated);
    void scrollToTop(float time, bool attenuated);
    void scrollToLeft(float time, bool attenuated);
    void scrollToRight(float time, bool attenuated);
    void scrollToTopLeft(float time, bool attenuated);
    void scrollToTopRight(float time, bool attenuated);
    void scrollToBottomLeft(float time, bool attenuated);
    void scrollToBottomRight(float time, bool attenuated);
    // Percent 0 is the top (or left) edge, 100 the bottom (or right).
    void scrollToPercentVertical(float percent, float time, bool attenuated);
    void scrollToPercentHorizontal(float percent, float time, bool attenuated);
    void scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated);
    void jumpToBottom();
    void jumpToTop();
    void jumpToLeft();
    void jumpToRight();
    void jumpToTopLeft();
    void jumpToTopRight();
    void jumpToBottomLeft();
    void jumpToBottomRight();
    void jumpToPercentVertical(float percent);
    void jumpToPercentHorizontal(float percent);
    void jumpToPercentBothDirection(const Vec2& percent);
    bool isAutoScrolling() const { return _autoScrolling; }

    // Children live in the inner container.
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void removeChild(Node* child, bool cleanup = true) override;
    Vector<Node*>& getChildren() override;
    const Vector<Node*>& getChildren() const override;
    ssize_t getChildrenCount() const override;
    Node* getChildByTag(int tag) const override;
    Node* getChildByName(const std::string& name) const override;
    void setLayoutType(Type type) override;
    Type getLayoutType() const override;
    void doLayout() override;
    void requestDoLayout() override;

    void onEnter() override;
    void update(float dt) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void onSizeChanged() override;

    // The lowest and highest inner container positions along each axis.
    Vec2 minPosition() const;
    Vec2 maxPosition() const { return Vec2::ZERO; }
    Vec2 clampToEdges(const Vec2& position) const;
    // Moves by delta on the scrollable axes; without bounce the container
    // stops at its edges. Sends SCROLLING, and the edge events on reaching
    // an edge. Answers whether the view is still in its tree afterwards.
    bool moveInnerContainer(const Vec2& delta);
    void setInnerPosition(const Vec2& position);
    void startAutoScroll(const Vec2& target, float time, bool attenuated);
    void startBounceBackIfNeeded();
    void handlePress(Touch* touch);
    void handleMove(Touch* touch);
    void handleRelease();
    void handleCancel();
    // Answers whether the view is still in its tree after the listener.
    bool processScrollEvent(EventType event);

    // Retained; a protected child until the game takes it out.
    Layout* _innerContainer = nullptr;
    Direction _direction = Direction::VERTICAL;
    bool _bounceEnabled = false;
    bool _inertiaScrollEnabled = true;
    bool _dragging = false;
    Vec2 _touchStart;
    Vec2 _lastTouch;
    // Recent drag steps (delta, virtual seconds since the step before) for
    // the release speed.
    std::deque<std::pair<Vec2, float>> _recentMoves;
    float _sinceLastMove = 0.0f;

    bool _autoScrolling = false;
    bool _autoScrollAttenuated = false;
    bool _autoScrollIsBounce = false;
    // Where the scroll goes, in the container's positions of now; kept
    // inside the edges as it goes.
    Vec2 _autoScrollTarget;
    float _autoScrollDuration = 0.0f;
    float _autoScrollElapsed = 0.0f;

    ccScrollViewCallback _eventCallback;
};

} // namespace ui
} // namespace cocos2d
