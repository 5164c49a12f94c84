#pragma once

#include "engine/math/Math.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cocos2d {
class Touch;
}

// The focus model of a gesture layer: one tree of screen elements per screen
// region. Swipes walk a list's children in order; an element's own children
// make it a sub-list.

class ScreenElement;

// Callback of an action-type-1 element. The sender carries the element's
// handler id; the event type has no meaning.
using ElementTouchCallback = std::function<void(int senderHandler, int eventType)>;
// Callback of an action-type-2 element.
using ElementTriggerCallback = std::function<void()>;
// Callback of an action-type-3 element: (reason, position) -> GBK text.
using ElementTextCallback = std::function<std::string(int, int)>;

// What an element is for the navigation code.
constexpr uint8_t kElementKindSubList = 2;  // entered by JumpToLayer
constexpr uint8_t kElementKindTableRow = 3; // a list whose first child is one is a table list
constexpr uint8_t kElementKindTableView = 4; // the region's table-view element

// An ordered list of elements with its focus index and table marks.
class MenuBaseLayer
{
public:
    MenuBaseLayer() = default;
    virtual ~MenuBaseLayer();

    MenuBaseLayer(const MenuBaseLayer&) = delete;
    MenuBaseLayer& operator=(const MenuBaseLayer&) = delete;

    // The element this list is, or null for a region root.
    virtual ScreenElement* AsElement() { return nullptr; }
    // The id scripts name this list by: the element id, 0 for a root.
    virtual int ListId() const { return 0; }

    int ChildCount() const { return static_cast<int>(children.size()); }
    // The child at a 0-based position; null outside the list.
    ScreenElement* ChildAt(int index) const;
    // Position of a direct child; -1 when it is not one.
    int PositionOf(const ScreenElement* child) const;
    // A list with children whose first child is a table row.
    bool IsTableList() const;
    // Removes every child.
    void ClearChildren() { children.clear(); }

    // Page flags: bits 0-3 a signed page-start flag, bits 4-7 the page-end flag.
    int PageStartFlag() const;
    int PageEndFlag() const;

    int currentIndex = -1; // focused child; -1 = none yet
    int endMark = -1;      // child count once forward navigation reached the end; -2 = cleared
    int startMark = 0;     // -1 once backward navigation reached the start; 0 = cleared
    uint8_t pageFlags = 0x11;
    // Children live at stable addresses, so parent links stay valid while
    // their siblings come and go.
    std::vector<std::unique_ptr<ScreenElement>> children;
    ScreenElement* parent = nullptr; // null for a top-level element and a root

protected:
    // Copies the list fields and deep-copies the children of `from`, whose
    // parent links then point to `owner`.
    void CopyListFrom(const MenuBaseLayer& from, ScreenElement* owner);
};

// One focusable item; its children make it a sub-list.
class ScreenElement : public MenuBaseLayer
{
public:
    ScreenElement() = default;
    // A deep copy; the copied children's parent links point to the copy.
    ScreenElement(const ScreenElement& other);
    ScreenElement& operator=(const ScreenElement& other);
    ~ScreenElement() override;

    ScreenElement* AsElement() override { return this; }
    int ListId() const override { return id; }

    std::string text; // GBK
    ElementTouchCallback touchCallback;
    ElementTriggerCallback triggerCallback;
    ElementTextCallback textCallback;
    int handler = 0;
    int actionType = 1; // 1 speak the text, 2 trigger, 3 ask the text callback
    uint8_t kind = 0;
    int id = 0;
};

// Takes the next element id from the process-wide counter: from 15000000;
// a counter at 2147483647 or above, or below 0, starts again at 15000000.
int TakeElementId();
// The value the counter holds (what the next element gets unless it wraps).
int PeekElementId();
void SetElementIdCounter(int value);

// Depth-first pre-order search of `list`'s subtree; null for an id of 0 or
// below.
ScreenElement* FindElement(int id, const MenuBaseLayer& list);

// A region's root list and its references. The references are element ids,
// resolved on use: an id that no longer names an element reads as cleared.
class MenuLayer : public MenuBaseLayer
{
public:
    int currentListId = 0; // 0: the root itself
    int focusedId = 0;     // 0: none
};

// A finger's track in a region: where it started and how far it has moved.
struct TouchTrack
{
    cocos2d::Vec2 start;
    cocos2d::Vec2 offset;
};

// One screen region: its rectangle, touch tracks, element tree, the table and
// page notifiers and the Lua handlers of its four swipe directions.
class ScreenGestures
{
public:
    ScreenGestures(int x, int y, int width, int height);
    virtual ~ScreenGestures();

    ScreenElement* FindElement(int id) const { return ::FindElement(id, root); }
    // 0 names the root, a positive id an element; null when missing.
    MenuBaseLayer* ResolveList(int listId);
    // The list swipes walk: the current list, the root when unset or gone.
    MenuBaseLayer* CurrentList();
    // Makes `list` the current list (the root is stored as 0).
    void StoreCurrentList(MenuBaseLayer* list) { root.currentListId = list ? list->ListId() : 0; }
    ScreenElement* FocusedElement() const;
    ScreenElement* TableViewElement() const { return FindElement(tableViewElementId); }

    cocos2d::Rect rect;
    std::map<int, TouchTrack> tracks;
    MenuLayer root;
    std::function<bool(int, int)> tableNextNotifier;
    std::function<bool(int, int)> tablePrevNotifier;
    std::function<void(cocos2d::Touch*, int)> tableTouchNotifier; // stored, never invoked
    std::function<bool(int)> pagePrevCallback;
    std::function<bool(int)> pageNextCallback;
    std::function<void()> shortcutCallback; // stored, never invoked
    int rightHandler = 0;
    int leftHandler = 0;
    int upHandler = 0;
    int downHandler = 0;
    int tableViewElementId = 0;
};
