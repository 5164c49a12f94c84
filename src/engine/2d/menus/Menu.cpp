/*
 * Holds menu items, tracks one touch at a time across them and activates the item under the finger
 * when it lifts. A touch moves the state from WAITING to TRACKING_TOUCH, and ending, cancelling or
 * leaving the scene moves it back. The selected item is retained while it is tracked, so selection
 * changes go through setSelectedItem. The align methods are separate from touches: they place the
 * children once, in child order, around the menu's origin, and must be called again after items
 * are added or resized.
 */
#include "engine/2d/menus/Menu.h"
#include "engine/base/FiniteValue.h"

#include <algorithm>
#include <vector>

#include "engine/2d/Director.h"
#include "engine/2d/NodeEventGuard.h"
#include "engine/base/Log.h"

namespace cocos2d {

namespace {

// Reads counts until a zero, which is not stored; a first value of zero gives an empty list. The
// caller's arguments must end with that zero, and the caller keeps charge of va_start and va_end.
std::vector<int> countsOf(int first, va_list args)
{
    std::vector<int> counts;
    for (int n = first; n; n = va_arg(args, int))
        counts.push_back(n);
    return counts;
}

ValueVector toValues(const std::vector<int>& counts)
{
    ValueVector values;
    for (int n : counts)
        values.emplace_back(n);
    return values;
}

} // namespace

Menu* Menu::create()
{
    return createWithArray(Vector<MenuItem*>());
}

Menu* Menu::create(MenuItem* item, ...)
{
    va_list args;
    va_start(args, item);
    Menu* menu = createWithItems(item, args);
    va_end(args);
    return menu;
}

// The list ends at the first null, so a null first item makes an empty menu. Callers must pass
// that closing null.
Menu* Menu::createWithItems(MenuItem* firstItem, va_list args)
{
    Vector<MenuItem*> items;
    for (MenuItem* item = firstItem; item; item = va_arg(args, MenuItem*))
        items.pushBack(item);
    return createWithArray(items);
}

Menu* Menu::createWithItem(MenuItem* item)
{
    Vector<MenuItem*> items;
    if (item)
        items.pushBack(item);
    return createWithArray(items);
}

Menu* Menu::createWithArray(const Vector<MenuItem*>& arrayOfItems)
{
    auto* menu = new Menu();
    return autoreleaseIfInitialised(menu, menu->initWithArray(arrayOfItems));
}

Menu::Menu() = default;
Menu::~Menu()
{
    CC_SAFE_RELEASE(_selectedItem);
}

bool Menu::init()
{
    return initWithArray(Vector<MenuItem*>());
}

bool Menu::initWithArray(const Vector<MenuItem*>& arrayOfItems)
{
    if (!Layer::init())
        return false;
    _enabled = true;
    // The menu covers the screen, centred; items are placed from its centre.
    const Size winSize = Director::getInstance()->getWinSize();
    // With the anchor ignored, the position places the menu's origin rather than its middle. In a
    // 960 x 640 window the origin sits at (480, 320), so an item at (0, 0) appears mid-screen. The
    // align methods depend on this.
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(winSize);
    setPosition(Vec2(winSize.width / 2, winSize.height / 2));
    int z = 0;
    // Rising z values keep the array order, so a later item is drawn over, and touched before, an
    // earlier one.
    for (MenuItem* item : arrayOfItems)
        addChild(item, z++);
    setSelectedItem(nullptr);
    _state = State::WAITING;
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    // A touch claimed by onTouchBegan is then withheld from listeners further down.
    setSwallowsTouches(true);
    setTouchEnabled(true);
    return true;
}

void Menu::addChild(Node* child, int zOrder, int tag)
{
    // The cast also yields null for a null child, so that is refused in the same way.
    if (!dynamic_cast<MenuItem*>(child)) {
        log("-----Menu: only menu items can be added----");
        return;
    }
    Layer::addChild(child, zOrder, tag);
}

void Menu::addChild(Node* child, int zOrder, const std::string& name)
{
    // The named overload needs its own check, since it passes straight to the Layer's version.
    if (!dynamic_cast<MenuItem*>(child)) {
        log("-----Menu: only menu items can be added----");
        return;
    }
    Layer::addChild(child, zOrder, name);
}

void Menu::removeChild(Node* child, bool cleanup)
{
    // Drops the selection first, so no touch handler acts on an item that has left. Tracking goes
    // on, and the next move can select another item.
    if (child && child == _selectedItem)
        setSelectedItem(nullptr);
    Layer::removeChild(child, cleanup);
}

void Menu::removeAllChildrenWithCleanup(bool cleanup)
{
    setSelectedItem(nullptr);
    Layer::removeAllChildrenWithCleanup(cleanup);
}

void Menu::onExit()
{
    // Without this reset a menu removed in mid-touch could stay in TRACKING_TOUCH, and
    // onTouchBegan would refuse every touch after it came back.
    if (_state == State::TRACKING_TOUCH) {
        if (_selectedItem)
            _selectedItem->unselected();
        setSelectedItem(nullptr);
        _state = State::WAITING;
    }
    Layer::onExit();
}

void Menu::setOpacityModifyRGB(bool value)
{
    for (Node* child : _children)
        child->setOpacityModifyRGB(value);
}

bool Menu::isOpacityModifyRGB() const
{
    // True for an empty menu, as all_of is for an empty range.
    return std::all_of(_children.begin(), _children.end(),
                       [](const Node* child) { return child->isOpacityModifyRGB(); });
}

std::string Menu::getDescription() const
{
    return "<Menu | Tag = " + std::to_string(_tag) + ">";
}

// --- touches ------------------------------------------------------------------------------------

MenuItem* Menu::getItemForTouch(Touch* touch, const Camera*)
{
    const Vec2 location = touch->getLocation();
    // Topmost first: the last drawn child wins.
    for (auto it = _children.data().rbegin(); it != _children.data().rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (!item || !item->isVisible() || !item->isEnabled())
            continue;
        // Testing in the item's own space takes its scale and rotation into account. The edges
        // count as inside.
        const Vec2 local = item->convertToNodeSpace(location);
        const Size& size = item->getContentSize();
        if (local.x >= 0 && local.y >= 0 && local.x <= size.width && local.y <= size.height)
            return item;
    }
    return nullptr;
}

// Swaps the highlight along with the selection. Null is allowed and means the finger is over no
// item; the same item again does nothing, so selected() is not repeated on each move.
void Menu::selectItem(MenuItem* item)
{
    if (item == _selectedItem)
        return;
    if (_selectedItem)
        _selectedItem->unselected();
    setSelectedItem(item);
    if (_selectedItem)
        _selectedItem->selected();
}

void Menu::setSelectedItem(MenuItem* item)
{
    // Retaining before releasing keeps the item alive when it is already the selected one. No
    // highlight changes here; selectItem handles that.
    CC_SAFE_RETAIN(item);
    CC_SAFE_RELEASE(_selectedItem);
    _selectedItem = item;
}

bool Menu::onTouchBegan(Touch* touch, Event*)
{
    // Being in TRACKING_TOUCH refuses a second finger until the first one is done.
    if (_state != State::WAITING || !_visible || !_enabled)
        return false;
    // An item's and a menu's own visible flags say nothing about a hidden parent, so the whole
    // chain is walked.
    for (Node* ancestor = _parent; ancestor; ancestor = ancestor->getParent())
        if (!ancestor->isVisible())
            return false;
    MenuItem* item = getItemForTouch(touch, nullptr);
    if (!item)
        return false;
    _state = State::TRACKING_TOUCH;
    // A leftover selection equal to the touched item would make selectItem return early and skip
    // the highlight.
    setSelectedItem(nullptr);
    selectItem(item);
    return true;
}

void Menu::onTouchMoved(Touch* touch, Event*)
{
    if (_state != State::TRACKING_TOUCH)
        return;
    selectItem(getItemForTouch(touch, nullptr));
}

void Menu::onTouchEnded(Touch*, Event*)
{
    if (_state != State::TRACKING_TOUCH)
        return;
    const NodeEventGuard keep(this); // the callback may remove the menu
    // Works on a local copy, because the callback may remove the item and so clear _selectedItem.
    // The state stays TRACKING_TOUCH until the callback returns, so no new touch starts within it.
    if (MenuItem* item = _selectedItem) {
        const NodeEventGuard keepItem(item);
        item->unselected();
        // One taken out of this menu since it was touched is not activated.
        if (item->getParent() == this)
            item->activate();
    }
    setSelectedItem(nullptr);
    _state = State::WAITING;
}

void Menu::onTouchCancelled(Touch*, Event*)
{
    if (_state != State::TRACKING_TOUCH)
        return;
    // Ends like a lifted finger but never activates the item.
    if (_selectedItem)
        _selectedItem->unselected();
    setSelectedItem(nullptr);
    _state = State::WAITING;
}

// --- layout --------------------------------------------------------------------------------------------

void Menu::alignItemsVertically()
{
    alignItemsVerticallyWithPadding(kDefaultPadding);
}

void Menu::alignItemsVerticallyWithPadding(float padding)
{
    if (!acceptFinite("Menu alignItemsVerticallyWithPadding", {padding}))
        return;
    // Starting at minus one padding cancels the extra one the loop adds, leaving gaps only between
    // items. Heights 40 and 60 with padding 5 give 105, so y starts at 52.5 and the centres fall
    // at 32.5 and -22.5.
    float height = -padding;
    for (Node* child : _children)
        height += child->getContentSize().height * child->getScaleY() + padding;
    float y = height / 2.0f;
    for (Node* child : _children) {
        const float h = child->getContentSize().height * child->getScaleY();
        child->setPosition(Vec2(0, y - h / 2.0f));
        y -= h + padding;
    }
}

void Menu::alignItemsHorizontally()
{
    alignItemsHorizontallyWithPadding(kDefaultPadding);
}

void Menu::alignItemsHorizontallyWithPadding(float padding)
{
    if (!acceptFinite("Menu alignItemsHorizontallyWithPadding", {padding}))
        return;
    // The same sum across: widths 100 and 50 with padding 10 give 160, so x starts at -80 and the
    // centres fall at -30 and 55.
    float width = -padding;
    for (Node* child : _children)
        width += child->getContentSize().width * child->getScaleX() + padding;
    float x = -width / 2.0f;
    for (Node* child : _children) {
        const float w = child->getContentSize().width * child->getScaleX();
        child->setPosition(Vec2(x + w / 2.0f, 0));
        x += w + padding;
    }
}

void Menu::alignItemsInColumns(int columns, ...)
{
    va_list args;
    va_start(args, columns);
    alignItemsInColumns(columns, args);
    va_end(args);
}

void Menu::alignItemsInColumns(int columns, va_list args)
{
    // The variadic forms become an array here, so a single method does the layout. The counts must
    // end with a zero.
    alignItemsInColumnsWithArray(toValues(countsOf(columns, args)));
}

void Menu::alignItemsInRows(int rows, ...)
{
    va_list args;
    va_start(args, rows);
    alignItemsInRows(rows, args);
    va_end(args);
}

void Menu::alignItemsInRows(int rows, va_list args)
{
    alignItemsInRowsWithArray(toValues(countsOf(rows, args)));
}

// Rows of the given item counts, stacked top down with 5 points between
// rows; each row's items share the width equally.
void Menu::alignItemsInColumnsWithArray(const ValueVector& rows)
{
    std::vector<int> counts;
    for (const Value& v : rows)
        counts.push_back(v.asInt());
    // The first pass finds each row's tallest item, since the total height is needed before the
    // first row can be placed. If items are left over it returns here, before any of them has
    // moved.
    std::vector<float> rowHeights(counts.size(), 0.0f);
    size_t row = 0;
    int inRow = 0;
    for (Node* child : _children) {
        if (row >= counts.size()) {
            log("-----Menu: more items than the rows hold----");
            return;
        }
        rowHeights[row] = std::max(rowHeights[row], child->getContentSize().height);
        if (++inRow >= counts[row]) {
            ++row;
            inRow = 0;
        }
    }
    // A row that no item reaches has zero height but still adds its padding.
    float height = -kDefaultPadding;
    for (float h : rowHeights)
        height += h + kDefaultPadding;

    const Size winSize = Director::getInstance()->getWinSize();
    row = 0;
    inRow = 0;
    float y = height / 2.0f;
    for (Node* child : _children) {
        // Stops at a count of zero or less, which also keeps the divisor below from being zero at
        // -1.
        if (row >= counts.size() || counts[row] <= 0)
            break;
        // Dividing by one more than the count leaves equal margins at both ends. Three items in a
        // width of 480 get steps of 120 and sit at -120, 0 and 120.
        const float cellWidth = winSize.width / static_cast<float>(counts[row] + 1);
        child->setPosition(Vec2(cellWidth * static_cast<float>(inRow + 1) - winSize.width / 2.0f,
                                y - rowHeights[row] / 2.0f));
        if (++inRow >= counts[row]) {
            y -= rowHeights[row] + kDefaultPadding;
            ++row;
            inRow = 0;
        }
    }
}

// Columns of the given item counts, left to right with 10 points between
// columns; each column's items share the height equally.
void Menu::alignItemsInRowsWithArray(const ValueVector& columns)
{
    std::vector<int> counts;
    for (const Value& v : columns)
        counts.push_back(v.asInt());
    // As with the rows, all widths are measured first, and too many items end the call with every
    // position unchanged.
    std::vector<float> columnWidths(counts.size(), 0.0f);
    size_t column = 0;
    int inColumn = 0;
    for (Node* child : _children) {
        if (column >= counts.size()) {
            log("-----Menu: more items than the columns hold----");
            return;
        }
        columnWidths[column] = std::max(columnWidths[column], child->getContentSize().width);
        if (++inColumn >= counts[column]) {
            ++column;
            inColumn = 0;
        }
    }
    const float columnPadding = 10.0f;
    // Column widths of 50 and 30 give 90 in total, so x starts at -45 and the column centres fall
    // at -20 and 30.
    float width = -columnPadding;
    for (float w : columnWidths)
        width += w + columnPadding;

    const Size winSize = Director::getInstance()->getWinSize();
    column = 0;
    inColumn = 0;
    float x = -width / 2.0f;
    for (Node* child : _children) {
        if (column >= counts.size() || counts[column] <= 0)
            break;
        // Steps run down from the top edge: three items in a height of 320 get steps of 80 and sit
        // at 80, 0 and -80.
        const float cellHeight = winSize.height / static_cast<float>(counts[column] + 1);
        child->setPosition(Vec2(x + columnWidths[column] / 2.0f,
                                winSize.height / 2.0f - cellHeight * static_cast<float>(inColumn + 1)));
        if (++inColumn >= counts[column]) {
            x += columnWidths[column] + columnPadding;
            ++column;
            inColumn = 0;
        }
    }
}

} // namespace cocos2d
