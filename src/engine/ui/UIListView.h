#pragma once

#include "engine/base/Vector.h"
#include "engine/ui/UIScrollView.h"

namespace cocos2d {
namespace ui {

// A scroll view of items stacked along its direction (vertical by default)
// with a margin between them and a gravity across. The inner container
// grows to hold them. A touch on an item makes it the selected one and is
// reported as ON_SELECTED_ITEM_START, its release as ON_SELECTED_ITEM_END.
// The items are the widgets listed in the inner container: one taken out of
// it in any way (its removeFromParent too) leaves the list, and a widget
// with another parent is refused, as addChild refuses it.
class ListView : public ScrollView
{
public:
    enum class Gravity
    {
        LEFT,
        RIGHT,
        CENTER_HORIZONTAL,
        TOP,
        BOTTOM,
        CENTER_VERTICAL
    };
    enum class EventType
    {
        ON_SELECTED_ITEM_START,
        ON_SELECTED_ITEM_END
    };
    typedef std::function<void(Ref*, EventType)> ccListViewCallback;

    static ListView* create();
    static Ref* createInstance();

    ListView();
    ~ListView() override;

    bool init() override;
    std::string getDescription() const override;

    // The widget that pushBackDefaultItem and insertDefaultItem clone.
    void setItemModel(Widget* model);
    void pushBackDefaultItem();
    void insertDefaultItem(ssize_t index);
    void pushBackCustomItem(Widget* item);
    // An index past the end appends. A widget that is an item already, has
    // another parent or is taken out again by its "enter" handler is not listed.
    void insertCustomItem(Widget* item, ssize_t index);
    void removeLastItem();
    // Out of range does nothing.
    void removeItem(ssize_t index);
    void removeAllItems();
    // Null outside the items.
    Widget* getItem(ssize_t index) const;
    Vector<Widget*>& getItems() { return _items; }
    // -1 for a widget that is no item.
    ssize_t getIndex(Widget* item) const;
    void setGravity(Gravity gravity);
    Gravity getGravity() const { return _gravity; }
    void setItemsMargin(float margin);
    float getItemsMargin() const { return _itemsMargin; }
    // -1 until an item is touched.
    ssize_t getCurSelectedIndex() const { return _curSelectedIndex; }

    using ScrollView::addEventListener;
    void addEventListener(const ccListViewCallback& callback) { _listViewEventCallback = callback; }

    // The items are placed anew before the list is next drawn.
    void requestRefreshView() { requestDoLayout(); }
    void requestDoLayout() override;
    // Sizes the inner container to the items and places them now.
    void refreshView();
    void doLayout() override;
    void setDirection(Direction direction) override;

    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void onSizeChanged() override;

    // The item that holds the widget (itself or an ancestor), or null.
    Widget* itemHolding(Widget* widget) const;
    // The list follows the children: items no longer in the inner container leave it.
    void dropItemsThatLeft();

    // The inner container: whatever takes a child out of it tells the list.
    class ItemContainer;
    ItemContainer* _itemContainer = nullptr; // the inner container, held as such
    void selectedItemEvent(EventType event);

    Widget* _model = nullptr; // retained
    Vector<Widget*> _items;
    Gravity _gravity = Gravity::CENTER_HORIZONTAL;
    float _itemsMargin = 0.0f;
    ssize_t _curSelectedIndex = -1;
    bool _refreshViewDirty = true;
    ccListViewCallback _listViewEventCallback;
};

} // namespace ui
} // namespace cocos2d
