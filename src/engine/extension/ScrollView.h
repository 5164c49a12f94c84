#pragma once

#include <vector>

#include "engine/2d/actions/ActionTween.h"
#include "engine/2d/Layer.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/ScissorClipCommands.h"

namespace cocos2d {
namespace extension {

class ScrollView;

// Told when a scroll view's content moves.
class ScrollViewDelegate
{
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView* view) {}
    virtual void scrollViewDidZoom(ScrollView* view) {}
};

// A window of the view size onto a container node that touches drag. The
// container's position is the content offset: (0, 0) shows the container's
// lower left corner at the view's lower left corner; minContainerOffset()
// shows its upper right corner at the view's upper right corner.
//
// A view made with the default constructor and never given a view size has
// no container; it then ignores touches and offsets.
class ScrollView : public Layer, public ActionTweenDelegate
{
public:
    enum class Direction
    {
        NONE = -1,
        HORIZONTAL = 0,
        VERTICAL,
        BOTH
    };

    // A touch becomes a drag once it has moved more than this many points
    // along the scroll direction; shorter moves still count as taps.
    static constexpr float kDragThreshold = 20.0f;
    // Share of the last drag step kept per frame while the content glides.
    static constexpr float kDeceleration = 0.95f;
    // Seconds an animated offset change takes.
    static constexpr float kBounceDuration = 0.15f;

    static ScrollView* create(const Size& size, Node* container = nullptr);
    static ScrollView* create();

    ScrollView();
    ~ScrollView() override;

    bool init() override;
    // Takes `container` (a new layer when null) as the scrolled content.
    virtual bool initWithViewSize(const Size& size, Node* container = nullptr);

    // Moves the container; without bouncing the offset is kept within the
    // container limits. Tells the delegate.
    void setContentOffset(const Vec2& offset, bool animated = false);
    void setContentOffsetInDuration(const Vec2& offset, float duration);
    Vec2 getContentOffset() const;
    Vec2 minContainerOffset() const;
    Vec2 maxContainerOffset() const;
    // The upright box around the view's rectangle in world coordinates.
    Rect getViewRect() const;
    // Whether a world point lies on the view's rectangle (turned as the view is).
    bool containsWorldPoint(const Vec2& worldPoint) const;
    bool isNodeVisible(Node* node) const;

    // Zoom: the container's scale, kept within the minimum and maximum and
    // centred on the view's middle. Tells the delegate.
    float getZoomScale() const;
    void setZoomScale(float scale);
    void setZoomScale(float scale, bool animated);
    void setZoomScaleInDuration(float scale, float duration);
    void setMinScale(float scale);
    void setMaxScale(float scale);
    // The tween of an animated zoom ("zoomScale").
    void updateTweenAction(float value, const std::string& key) override;
    // Brings the content back within its limits after its size changed.
    void updateInset();
    // Stop and restart the container's actions and schedules.
    void pause(Ref* sender);
    void resume(Ref* sender);
    // True when every ancestor is visible.
    bool hasVisibleParents() const;

    const Size& getViewSize() const { return _viewSize; }
    void setViewSize(const Size& size);
    // Held while it is the container, also once the game took it out of the view.
    Node* getContainer() const { return _container; }
    // The node becomes the container in place of the old one, which is taken
    // out. A node with another parent (or one holding this view) is refused.
    void setContainer(Node* container);
    Direction getDirection() const { return _direction; }
    virtual void setDirection(Direction direction) { _direction = direction; }
    ScrollViewDelegate* getDelegate() const { return _delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { _delegate = delegate; }
    // Keeps `owner` (retained) while the view lives or until replaced: the
    // object behind a delegate that nothing else owns.
    void setDelegateOwner(Ref* owner);
    bool isBounceable() const { return _bounceable; }
    void setBounceable(bool bounceable) { _bounceable = bounceable; }
    bool isClippingToBounds() const { return _clippingToBounds; }
    void setClippingToBounds(bool clipping) { _clippingToBounds = clipping; }
    bool isDragging() const { return _dragging; }
    bool isTouchMoved() const { return _touchMoved; }

    // The content size is the container's size.
    void setContentSize(const Size& size) override;
    const Size& getContentSize() const override;

    // Children other than the container go into the container.
    using Layer::addChild;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    // While clipping, the content shows only inside the view's rectangle on
    // the target drawn into (a turned view: the upright rectangle around it),
    // within any clip around the view.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    void setTouchEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    // Brings an offset beyond the limits back inside them.
    void relocateContainer(bool animated);
    void deaccelerateScrolling(float dt);
    void stopGliding();
    void forgetTouch(Touch* touch);
    void notifyScrolled();
    // Makes `container` the container; false, the old one kept, when the
    // view cannot take it as a child.
    bool setContainerChecked(Node* container);

    // Retained; a child of this view until the game takes it out.
    Node* _container = nullptr;
    Size _viewSize;
    Direction _direction = Direction::BOTH;
    ScrollViewDelegate* _delegate = nullptr;
    Ref* _delegateOwner = nullptr; // retained
    bool _bounceable = true;
    bool _clippingToBounds = true;
    bool _dragging = false;
    bool _touchMoved = false;
    bool _animating = false;
    float _minScale = 0.5f;
    float _maxScale = 2.0f;
    Vec2 _touchPoint;     // node space, where the current drag step began
    Vec2 _scrollDistance; // the last drag step, kept while gliding
    std::vector<Touch*> _touches;
    ScissorClipCommands _clipCommands;
};

} // namespace extension
} // namespace cocos2d
