/*
 * Keeps a tree of menu items in step with the entries of a window's backend menus. Adding or
 * removing an item changes the backend first and the tree, the id maps and the sibling numbers
 * only once that succeeded; the item setters likewise store a value only after the backend took
 * it. Parents and children retain each other, while the two maps hold no references, so removal
 * and the service's destructor must cut the parent links by hand. Command ids lead from a backend
 * entry back to its item.
 */
#include "shell/player/PlayerMenuServiceWin.h"

#include <algorithm>

namespace player {

namespace {

// Shared by every service of the process; ids are never handed back.
std::uint16_t g_lastCommandId = 0x1000;

// The backend type follows from the title alone: "-" gives a separator, "--" or "File" a string
// entry.
unsigned int entryTypeFor(const std::string& title)
{
    return title == "-" ? MenuItemInfo::kTypeSeparator : MenuItemInfo::kTypeString;
}

} // namespace

const char* const PlayerMenuServiceWin::kRootMenuId = "__ROOT__";

// ---------------------------------------------------------------------------
// PlayerMenuItemWin

PlayerMenuItemWin* PlayerMenuItemWin::create(const std::string& menuId, const std::string& title)
{
    // The reference from `new` goes to the autorelease pool, so the item outlives the pool only if
    // somebody retains it, as addItem does for the parent's child list.
    auto* item = new PlayerMenuItemWin();
    item->_menuId = menuId;
    item->_title = title;
    item->autorelease();
    return item;
}

PlayerMenuItemWin::~PlayerMenuItemWin()
{
    CC_SAFE_RELEASE(_parent);
    if (_hmenu && _backend)
        _backend->destroyMenu(_hmenu);
    for (PlayerMenuItemWin* child : _children)
        child->release();
}

// The root and items cut from the tree have no parent and get false here. Their setters then leave
// the stored fields as they were.
bool PlayerMenuItemWin::updateEntry(MenuItemInfo info)
{
    if (!_parent || !_backend)
        return false;
    return _backend->setItemInfoByCommand(_parent->_hmenu, _commandId, info);
}

void PlayerMenuItemWin::setTitle(const std::string& title)
{
    if (title.empty())
        return;
    MenuItemInfo info;
    // The type is written along with the text because a new title can turn a string entry into a
    // separator or back.
    info.mask = MenuItemInfo::kMaskType | MenuItemInfo::kMaskString;
    info.type = entryTypeFor(title);
    info.text = title;
    if (updateEntry(info))
        _title = title;
}

void PlayerMenuItemWin::setEnabled(bool enabled)
{
    // A disabled menu bar keeps its top-level entries grey whatever the item says.
    MenuItemInfo info;
    info.mask = MenuItemInfo::kMaskState;
    info.state = enabled && _menubarEnabled ? MenuItemInfo::kStateEnabled : MenuItemInfo::kStateGrayed;
    // The field records what the caller asked for, not what the menu shows: with the menu bar
    // disabled, setEnabled(true) writes a grey entry yet isEnabled() returns true.
    if (updateEntry(info))
        _isEnabled = enabled;
}

void PlayerMenuItemWin::setChecked(bool checked)
{
    MenuItemInfo info;
    info.mask = MenuItemInfo::kMaskState;
    info.state = checked ? MenuItemInfo::kStateChecked : MenuItemInfo::kStateEnabled;
    if (updateEntry(info))
        _isChecked = checked;
}

void PlayerMenuItemWin::setShortcut(const std::string&)
{
}

// ---------------------------------------------------------------------------
// PlayerMenuServiceWin

std::uint16_t PlayerMenuServiceWin::lastCommandId()
{
    return g_lastCommandId;
}

// The counter is raised before use, so after setLastCommandId(0x2000) the next item gets 0x2001.
void PlayerMenuServiceWin::setLastCommandId(std::uint16_t commandId)
{
    g_lastCommandId = commandId;
}

PlayerMenuServiceWin::PlayerMenuServiceWin(WindowHandle hwnd, MenuBackend& backend)
    : _hwnd(hwnd), _backend(backend)
{
    _root._menuId = kRootMenuId;
    _root._backend = &backend;
    _root._hmenu = backend.getSystemMenu(hwnd);
    if (!_root._hmenu)
    {
        _root._hmenu = backend.createMenu();
        backend.setMenu(hwnd, _root._hmenu);
    }
}

PlayerMenuServiceWin::~PlayerMenuServiceWin()
{
    // The maps hold plain pointers and ids, so clearing them releases nothing. The items go when
    // the root drops its child list.
    _items.clear();
    _commands.clear();
    // The root's menu belongs to the window and stays.
    _root._hmenu = 0;
    detachFromParents(_root);
}

void PlayerMenuServiceWin::detachFromParents(PlayerMenuItemWin& item)
{
    // Children hold their parents: without cutting those links the tree
    // would keep itself alive, and items still held elsewhere (an autorelease
    // pool) would reach back to the destroyed root.
    for (PlayerMenuItemWin* child : item._children)
    {
        detachFromParents(*child);
        child->_parent = nullptr;
        // Gives back the reference addItem took on the parent for this child, one for each child.
        item.release();
    }
}

PlayerMenuItem* PlayerMenuServiceWin::addItem(const std::string& menuId, const std::string& title)
{
    return addItem(menuId, title, "", kAppendOrder);
}

PlayerMenuItem* PlayerMenuServiceWin::addItem(const std::string& menuId, const std::string& title,
                                              const std::string& parentId, int order)
{
    // An id names one item in the whole tree, not just under one parent; a second use is refused
    // and the first item stays as it is.
    if (menuId.empty() || title.empty() || _items.count(menuId))
        return nullptr;

    PlayerMenuItemWin* parent = &_root;
    if (!parentId.empty())
    {
        const auto it = _items.find(parentId);
        if (it != _items.end())
            parent = it->second;
    }

    // A sub-menu is made only when the first child arrives. It hangs on the parent's own entry,
    // which lies in the grandparent's menu, so that entry is updated before the child goes in.
    if (!parent->_hmenu)
    {
        parent->_hmenu = _backend.createMenu();
        parent->_isGroup = true;
        MenuItemInfo attach;
        attach.mask = MenuItemInfo::kMaskSubMenu;
        attach.subMenu = parent->_hmenu;
        if (!parent->updateEntry(attach))
            return nullptr;
    }

    const std::uint16_t commandId = ++g_lastCommandId;
    PlayerMenuItemWin* item = PlayerMenuItemWin::create(menuId, title);
    item->_backend = &_backend;
    item->_commandId = commandId;
    item->_parent = parent;
    parent->retain();

    MenuItemInfo info;
    info.mask = MenuItemInfo::kMaskState | MenuItemInfo::kMaskId | MenuItemInfo::kMaskString |
                MenuItemInfo::kMaskType;
    info.type = entryTypeFor(title);
    info.state = item->_isEnabled ? MenuItemInfo::kStateEnabled : MenuItemInfo::kStateGrayed;
    if (item->_isChecked)
        info.state |= MenuItemInfo::kStateChecked;
    info.id = commandId;
    info.text = title;

    auto& siblings = parent->_children;
    // With three children, 9999 becomes 3 (append) and -5 becomes 0. Only this service's items are
    // counted, so the first one enters at position 0, ahead of entries a system menu already has.
    const size_t position = static_cast<size_t>(std::clamp(order, 0, static_cast<int>(siblings.size())));
    if (!_backend.insertItemByPosition(parent->_hmenu, static_cast<unsigned int>(position), info))
    {
        // Drop the item now rather than with the pool: it must not keep the parent.
        item->_parent = nullptr;
        parent->release();
        return nullptr;
    }

    siblings.insert(siblings.begin() + position, item);
    // This reference belongs to the parent's child list. The caller gets a borrowed pointer.
    item->retain();
    _items[menuId] = item;
    _commands[commandId] = menuId;
    renumber(*parent);
    return item;
}

PlayerMenuItem* PlayerMenuServiceWin::getItem(const std::string& menuId)
{
    const auto it = _items.find(menuId);
    return it == _items.end() ? nullptr : it->second;
}

PlayerMenuItem* PlayerMenuServiceWin::getItemByCommandId(std::uint16_t commandId)
{
    const auto it = _commands.find(commandId);
    // Goes through the menu id, so both maps must be changed together.
    return it == _commands.end() ? nullptr : getItem(it->second);
}

bool PlayerMenuServiceWin::removeItem(const std::string& menuId)
{
    return removeItem(menuId, true);
}

bool PlayerMenuServiceWin::removeItem(const std::string& menuId, bool renumberSiblings)
{
    const auto it = _items.find(menuId);
    if (it == _items.end())
        return false;
    PlayerMenuItemWin* item = it->second;

    // Descendants go first, each through its own backend entry and map records. Their siblings are
    // not renumbered, as the whole list is being emptied.
    while (!item->_children.empty())
    {
        if (!removeItem(item->_children.front()->_menuId, false))
            return false;
    }

    PlayerMenuItemWin* parent = item->_parent;
    // Copied because the search below needs it. The iterator `it` survives the recursion, since
    // erasing other map elements leaves it valid.
    const std::uint32_t commandId = item->_commandId;
    if (!_backend.deleteItemByCommand(parent->_hmenu, commandId))
        return false;

    _items.erase(it);
    _commands.erase(static_cast<std::uint16_t>(commandId));
    // Deleting the entry destroyed its sub-menu with it.
    item->_hmenu = 0;
    auto& siblings = parent->_children;
    const auto pos = std::find_if(siblings.begin(), siblings.end(),
                                  [commandId](const PlayerMenuItemWin* c) { return c->_commandId == commandId; });
    if (pos != siblings.end())
    {
        siblings.erase(pos);
        // Someone may still hold the removed item; it must not keep the
        // parent (possibly the service's own root) alive or reachable.
        item->_parent = nullptr;
        parent->release();
        // Drops the child list's reference and may destroy the item, so neither `item` nor a
        // `menuId` that refers to its string may be used below.
        item->release();
    }
    if (renumberSiblings)
        renumber(*parent);
    _backend.drawMenuBar(_hwnd);
    return true;
}

// Only top-level entries are written. Each child also gets a copy of the flag, which its
// setEnabled consults later.
void PlayerMenuServiceWin::setMenuBarEnabled(bool enabled)
{
    _menubarEnabled = enabled;
    for (PlayerMenuItemWin* child : _root._children)
    {
        MenuItemInfo info;
        info.mask = MenuItemInfo::kMaskState;
        info.state = enabled ? MenuItemInfo::kStateEnabled : MenuItemInfo::kStateGrayed;
        _backend.setItemInfoByCommand(_root._hmenu, child->_commandId, info);
        child->_menubarEnabled = enabled;
    }
}

// Restores order == index after a change: inserting at 1 between items 0 and 1 moves the latter to
// 2.
void PlayerMenuServiceWin::renumber(PlayerMenuItemWin& parent)
{
    int order = 0;
    for (PlayerMenuItemWin* child : parent._children)
        child->_order = order++;
}

} // namespace player
