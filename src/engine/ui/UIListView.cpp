/*
 * Keeps an ordered list of item widgets in step with the children of a scroll view's inner
 * container, and stacks them in a column or row. Changes to the list mark the layout dirty;
 * doLayout later runs refreshView, which sizes the container and positions the items. The
 * container calls back after a removal, so items taken out without the list's own methods are
 * dropped too. Child handlers can run game code that frees the list, so methods that trigger them
 * hold a guard and check parents again afterwards.
 */
#include "engine/ui/UIListView.h"

#include "engine/2d/NodeEventGuard.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {
namespace ui {

ListView* ListView::create()
{
    auto* view = new ListView();
    return autoreleaseIfInitialised(view, view->init());
}

Ref* ListView::createInstance()
{
    return create();
}

// The base class removes first and the list is told second, because dropItemsThatLeft recognises a
// departed item by its changed parent.
class ListView::ItemContainer : public Layout
{
public:
    static ItemContainer* create(ListView* list)
    {
        auto* container = new ItemContainer(list);
        return autoreleaseIfInitialised(container, container->init());
    }

    // The list is going; the container may live on if the game holds it.
    void forgetList() { _list = nullptr; }

    void removeChild(Node* child, bool cleanup) override
    {
        // The child's handlers may free the list (which then forgets this container) or this container.
        const NodeEventGuard keep(this);
        Layout::removeChild(child, cleanup);
        // Tested after the removal, because a handler may have destroyed the list, whose
        // destructor clears this pointer through forgetList.
        if (_list)
            _list->dropItemsThatLeft();
    }

    void removeAllChildrenWithCleanup(bool cleanup) override
    {
        const NodeEventGuard keep(this);
        Layout::removeAllChildrenWithCleanup(cleanup);
        if (_list)
            _list->dropItemsThatLeft();
    }

private:
    explicit ItemContainer(ListView* list) : _list(list) {}

    ListView* _list;
};

// The scroll view made a plain inner container; the list's own takes its place
// before anything is added.
ListView::ListView()
{
    removeProtectedChild(_innerContainer);
    _innerContainer->release();
    _itemContainer = ItemContainer::create(this);
    // Held by the scroll view as its inner container, released there.
    _itemContainer->retain();
    _innerContainer = _itemContainer;
    addProtectedChild(_innerContainer, 1);
}

ListView::~ListView()
{
    // Done before the base destructor runs, so a container that loses children during or after
    // teardown makes no call into the list.
    _itemContainer->forgetList();
    if (_model)
        _model->release();
}

bool ListView::init()
{
    if (!ScrollView::init())
        return false;
    setDirection(Direction::VERTICAL);
    return true;
}

std::string ListView::getDescription() const
{
    return "ListView";
}

void ListView::setItemModel(Widget* model)
{
    if (!model)
        return;
    // Retained before the old one is released, so passing the current model again cannot destroy
    // it in between. A null model is ignored and the old one stays.
    model->retain();
    if (_model)
        _model->release();
    _model = model;
}

void ListView::pushBackDefaultItem()
{
    if (_model)
        pushBackCustomItem(_model->clone());
}

void ListView::insertDefaultItem(ssize_t index)
{
    if (_model)
        insertCustomItem(_model->clone(), index);
}

void ListView::pushBackCustomItem(Widget* item)
{
    insertCustomItem(item, static_cast<ssize_t>(_items.size()));
}

void ListView::insertCustomItem(Widget* item, ssize_t index)
{
    if (!item || _items.contains(item))
        return;
    // The item's handlers may free the list, or the item.
    const NodeEventGuard keep(this), keepItem(item);
    if (item->getParent() != _innerContainer) {
        // The base version is named because this class's own addChild would append the item and
        // leave the index unused.
        ScrollView::addChild(item);
        // Refused (it has another parent), or taken out again by its own handler.
        if (item->getParent() != _innerContainer)
            return;
    }
    // Its handler may have listed it already.
    if (_items.contains(item))
        return;
    // Clamped after the handlers ran, since they may have changed the item count. With 3 items, -2
    // becomes 0 and 7 becomes 3.
    index = std::max<ssize_t>(0, std::min<ssize_t>(index, static_cast<ssize_t>(_items.size())));
    _items.insert(index, item);
    requestRefreshView();
}

void ListView::removeItem(ssize_t index)
{
    Widget* item = getItem(index);
    if (!item)
        return;
    // The selection follows its item: with 3 selected, removing 1 makes it 2, and removing 3
    // itself clears it to -1.
    if (_curSelectedIndex == index)
        _curSelectedIndex = -1;
    else if (_curSelectedIndex > index)
        --_curSelectedIndex;
    const NodeEventGuard keep(this), keepItem(item);
    // Erased before the child is removed, so the container's call to dropItemsThatLeft no longer
    // finds this item and the selection is not shifted twice.
    _items.eraseObject(item);
    if (item->getParent() == _innerContainer)
        ScrollView::removeChild(item, true);
    requestRefreshView();
}

void ListView::removeLastItem()
{
    removeItem(static_cast<ssize_t>(_items.size()) - 1);
}

void ListView::removeAllItems()
{
    const NodeEventGuard keep(this);
    _items.clear();
    _curSelectedIndex = -1;
    ScrollView::removeAllChildren();
    requestRefreshView();
}

Widget* ListView::getItem(ssize_t index) const
{
    if (index < 0 || index >= static_cast<ssize_t>(_items.size()))
        return nullptr;
    return _items.at(index);
}

ssize_t ListView::getIndex(Widget* item) const
{
    return item ? _items.getIndex(item) : -1;
}

void ListView::setGravity(Gravity gravity)
{
    _gravity = gravity;
    requestRefreshView();
}

void ListView::setItemsMargin(float margin)
{
    // A NaN or infinite margin would spread into the container length and the item positions. A
    // negative one passes and makes items overlap.
    if (!acceptFinite("ListView setItemsMargin", {margin}))
        return;
    _itemsMargin = margin;
    requestRefreshView();
}

void ListView::setDirection(Direction direction)
{
    // A list runs along one axis.
    if (direction != Direction::HORIZONTAL)
        direction = Direction::VERTICAL;
    // These tests rest on the enum order, with the three horizontal gravities before TOP. A
    // gravity of the other axis becomes the centred one of the new axis.
    if (direction == Direction::VERTICAL && _gravity >= Gravity::TOP)
        _gravity = Gravity::CENTER_HORIZONTAL;
    if (direction == Direction::HORIZONTAL && _gravity < Gravity::TOP)
        _gravity = Gravity::CENTER_VERTICAL;
    ScrollView::setDirection(direction);
    requestRefreshView();
}

void ListView::onSizeChanged()
{
    ScrollView::onSizeChanged();
    requestRefreshView();
}

void ListView::refreshView()
{
    _refreshViewDirty = false;
    const bool vertical = _direction != Direction::HORIZONTAL;
    float length = 0.0f;
    for (Widget* item : _items) {
        const Size& size = item->getContentSize();
        length += vertical ? size.height * item->getScaleY() : size.width * item->getScaleX();
    }
    // n items have n - 1 gaps; the empty check also keeps the unsigned size from wrapping at 0 -
    // 1.
    if (!_items.empty())
        length += _itemsMargin * static_cast<float>(_items.size() - 1);
    const Size view = _contentSize;
    setInnerContainerSize(vertical ? Size(view.width, length) : Size(length, view.height));
    const Size inner = getInnerContainerSize();
    // y grows upwards, so a vertical list starts at the top edge and works down. With an inner
    // height of 300, a margin of 10 and items 100 and 50 high, the bottoms are 200 and 140.
    float cursor = vertical ? inner.height : 0.0f;
    for (Widget* item : _items) {
        const Size& raw = item->getContentSize();
        const Size size(raw.width * item->getScaleX(), raw.height * item->getScaleY());
        const Vec2 anchor = item->getAnchorPoint();
        float left = 0.0f;
        float bottom = 0.0f;
        if (vertical) {
            bottom = cursor - size.height;
            cursor = bottom - _itemsMargin;
            // LEFT, like a gravity meant for the other axis, matches neither test and leaves the
            // item at 0.
            if (_gravity == Gravity::RIGHT)
                left = inner.width - size.width;
            else if (_gravity == Gravity::CENTER_HORIZONTAL)
                left = (inner.width - size.width) * 0.5f;
        } else {
            left = cursor;
            cursor += size.width + _itemsMargin;
            if (_gravity == Gravity::TOP)
                bottom = inner.height - size.height;
            else if (_gravity == Gravity::CENTER_VERTICAL)
                bottom = (inner.height - size.height) * 0.5f;
        }
        // A node is positioned by its anchor point, so the anchor's share of the scaled size is
        // added to the corner: bottom 200, height 100 and anchor 0.5 give y 250.
        item->setPosition(Vec2(left + anchor.x * size.width, bottom + anchor.y * size.height));
    }
}

void ListView::requestDoLayout()
{
    ScrollView::requestDoLayout();
    _refreshViewDirty = true;
}

void ListView::doLayout()
{
    // The base layout is not called here, so refreshView decides where the items go.
    _doLayoutDirty = false;
    if (_refreshViewDirty)
        refreshView();
}

// Children added directly become items too.
void ListView::addChild(Node* child)
{
    addChild(child, child ? child->getLocalZOrder() : 0, child ? child->getName() : std::string());
}

void ListView::addChild(Node* child, int localZOrder)
{
    addChild(child, localZOrder, child ? child->getName() : std::string());
}

void ListView::addChild(Node* child, int localZOrder, int tag)
{
    const NodeEventGuard keep(this), keepChild(child);
    ScrollView::addChild(child, localZOrder, tag);
    // Listed once, and only when it did land in the view.
    if (auto* widget = dynamic_cast<Widget*>(child);
        widget && widget->getParent() == _innerContainer && !_items.contains(widget)) {
        // Appended whatever the z order, which plays no part in the stacking.
        _items.pushBack(widget);
        requestRefreshView();
    }
}

void ListView::addChild(Node* child, int localZOrder, const std::string& name)
{
    const NodeEventGuard keep(this), keepChild(child);
    ScrollView::addChild(child, localZOrder, name);
    // Listed once, and only when it did land in the view.
    if (auto* widget = dynamic_cast<Widget*>(child);
        widget && widget->getParent() == _innerContainer && !_items.contains(widget)) {
        _items.pushBack(widget);
        requestRefreshView();
    }
}

void ListView::removeChild(Node* child, bool cleanup)
{
    if (auto* widget = dynamic_cast<Widget*>(child)) {
        // An item goes through removeItem, which also corrects the selection; other children take
        // the base path.
        const ssize_t index = _items.getIndex(widget);
        if (index >= 0) {
            removeItem(index);
            return;
        }
    }
    ScrollView::removeChild(child, cleanup);
}

void ListView::removeAllChildren()
{
    removeAllItems();
}

void ListView::removeAllChildrenWithCleanup(bool cleanup)
{
    const NodeEventGuard keep(this);
    _items.clear();
    _curSelectedIndex = -1;
    ScrollView::removeAllChildrenWithCleanup(cleanup);
    requestRefreshView();
}

void ListView::dropItemsThatLeft()
{
    bool dropped = false;
    for (ssize_t i = 0; i < static_cast<ssize_t>(_items.size());) {
        if (_items.at(i)->getParent() == _innerContainer) {
            ++i;
            continue;
        }
        if (_curSelectedIndex == i)
            _curSelectedIndex = -1;
        else if (_curSelectedIndex > i)
            --_curSelectedIndex;
        // The next item moves into slot i, so i is not advanced.
        _items.erase(i);
        dropped = true;
    }
    if (dropped)
        requestRefreshView();
}

Widget* ListView::itemHolding(Widget* widget) const
{
    // Climbs to the direct child of the container, so a button inside an item yields that item. A
    // widget outside the container runs out of parents and gives null, as does the container
    // itself.
    for (Node* node = widget; node && node != _innerContainer; node = node->getParent()) {
        if (node->getParent() == _innerContainer)
            return dynamic_cast<Widget*>(node);
    }
    return nullptr;
}

void ListView::selectedItemEvent(EventType event)
{
    if (!_listViewEventCallback)
        return;
    // The callback may drop the last other reference to the list; this one keeps it alive until
    // the call returns.
    retain();
    _listViewEventCallback(this, event);
    release();
}

void ListView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    NodeEventGuard guard(this);
    ScrollView::interceptTouchEvent(event, sender, touch);
    if (event == TouchEventType::MOVED || guard.leftTree())
        return;
    Widget* item = itemHolding(sender);
    if (!item)
        return;
    if (event == TouchEventType::BEGAN) {
        // Set before the event goes out, so the callback can read it through getCurSelectedIndex.
        // The end event leaves the index alone.
        _curSelectedIndex = getIndex(item);
        selectedItemEvent(EventType::ON_SELECTED_ITEM_START);
    } else if (event == TouchEventType::ENDED) {
        selectedItemEvent(EventType::ON_SELECTED_ITEM_END);
    }
    // A cancelled touch (its scene left, the window lost it) chose nothing.
}

Widget* ListView::createCloneInstance()
{
    return ListView::create();
}

void ListView::copySpecialProperties(Widget* model)
{
    auto* view = dynamic_cast<ListView*>(model);
    if (!view)
        return;
    ScrollView::copySpecialProperties(model);
    // The clone shares the model widget and takes its own reference to it.
    setItemModel(view->_model);
    setItemsMargin(view->_itemsMargin);
    setGravity(view->_gravity);
    _listViewEventCallback = view->_listViewEventCallback;
}

} // namespace ui
} // namespace cocos2d
