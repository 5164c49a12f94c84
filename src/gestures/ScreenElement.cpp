/*
 * Stores the screen elements of a region as a tree and finds them again by number. Each list owns
 * its children, while parent links and returned pointers are plain borrowed ones that end with the
 * element. The current list and the focus are kept as ids and looked up on each use, so removing
 * an element cannot leave them dangling. New ids come from one counter shared by the regions.
 */
#include "gestures/ScreenElement.h"

#include <climits>

namespace {

constexpr int kFirstElementId = 15000000;

int s_elementIdCounter = kFirstElementId;

} // namespace

// ---- lists ------------------------------------------------------------------

MenuBaseLayer::~MenuBaseLayer() = default;

ScreenElement* MenuBaseLayer::ChildAt(int index) const
{
    if (index < 0 || index >= ChildCount())
        return nullptr;
    return children[static_cast<size_t>(index)].get();
}

int MenuBaseLayer::PositionOf(const ScreenElement* child) const
{
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].get() == child)
            return static_cast<int>(i);
    return -1;
}

bool MenuBaseLayer::IsTableList() const
{
    return !children.empty() && children.front()->kind == kElementKindTableRow;
}

int MenuBaseLayer::PageStartFlag() const
{
    // Sign-extends the low four bits: 0x0F gives 15 - 16 = -1, and the default 0x11 gives 1.
    const int low = pageFlags & 0x0F;
    return low >= 8 ? low - 16 : low;
}

int MenuBaseLayer::PageEndFlag() const
{
    // The signed cast makes the shift carry the top bit down: 0xF1 becomes -15 and then -1, while
    // 0x11 gives 1.
    return static_cast<int8_t>(pageFlags) >> 4;
}

void MenuBaseLayer::CopyListFrom(const MenuBaseLayer& from, ScreenElement* owner)
{
    // The copies are made before our own children go: `from` may be one of
    // them or lie below one.
    std::vector<std::unique_ptr<ScreenElement>> copies;
    copies.reserve(from.children.size());
    for (const auto& child : from.children) {
        auto copy = std::make_unique<ScreenElement>(*child);
        // The element copy brought along the parent link of its source, so it is redirected here.
        copy->parent = owner;
        copies.push_back(std::move(copy));
    }
    currentIndex = from.currentIndex;
    endMark = from.endMark;
    startMark = from.startMark;
    pageFlags = from.pageFlags;
    parent = from.parent;
    // Comes last because it frees the old children, and `from` may go with them; nothing reads it
    // afterwards.
    children = std::move(copies);
}

// ---- elements ---------------------------------------------------------------

ScreenElement::ScreenElement(const ScreenElement& other) : MenuBaseLayer()
{
    *this = other;
}

ScreenElement& ScreenElement::operator=(const ScreenElement& other)
{
    if (this == &other)
        return *this;
    // Take the fields first: `other` may be freed with our old children.
    std::string otherText = other.text;
    ElementTouchCallback otherTouch = other.touchCallback;
    ElementTriggerCallback otherTrigger = other.triggerCallback;
    ElementTextCallback otherTextCallback = other.textCallback;
    const int otherHandler = other.handler;
    const int otherActionType = other.actionType;
    const uint8_t otherKind = other.kind;
    const int otherId = other.id;
    CopyListFrom(other, this);
    text = std::move(otherText);
    touchCallback = std::move(otherTouch);
    triggerCallback = std::move(otherTrigger);
    textCallback = std::move(otherTextCallback);
    handler = otherHandler;
    actionType = otherActionType;
    kind = otherKind;
    // The copy keeps the id, so while both are in one tree FindElement returns the first in
    // pre-order.
    id = otherId;
    return *this;
}

ScreenElement::~ScreenElement() = default;

int TakeElementId()
{
    int id = s_elementIdCounter;
    // Tested before the increment, so id + 1 cannot overflow. 2147483646 is still handed out; the
    // next call finds 2147483647 and returns 15000000.
    if (id >= INT_MAX || id < 0)
        id = kFirstElementId;
    s_elementIdCounter = id + 1;
    return id;
}

int PeekElementId()
{
    return s_elementIdCounter;
}

void SetElementIdCounter(int value)
{
    s_elementIdCounter = value;
}

ScreenElement* FindElement(int id, const MenuBaseLayer& list)
{
    if (id <= 0)
        return nullptr;
    for (const auto& child : list.children) {
        if (child->id == id)
            return child.get();
        if (ScreenElement* found = FindElement(id, *child))
            return found;
    }
    return nullptr;
}

// ---- regions ----------------------------------------------------------------

ScreenGestures::ScreenGestures(int x, int y, int width, int height)
    : rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height))
{
}

ScreenGestures::~ScreenGestures() = default;

MenuBaseLayer* ScreenGestures::ResolveList(int listId)
{
    if (listId == 0)
        return &root;
    return FindElement(listId);
}

MenuBaseLayer* ScreenGestures::CurrentList()
{
    // A stale id is only bypassed, not cleared: root.currentListId keeps its value until a list is
    // stored anew.
    MenuBaseLayer* list = ResolveList(root.currentListId);
    return list ? list : &root;
}

ScreenElement* ScreenGestures::FocusedElement() const
{
    return FindElement(root.focusedId);
}
