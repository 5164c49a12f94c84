/*
 * Keeps windows, menus and their entries as plain data in memory and answers the menu calls from
 * it. Windows and menus draw their handles from one counter and live in two maps. A sub-menu is an
 * ordinary menu whose handle an entry holds, so searching and destroying follow those handles
 * recursively. Each menu call that can be made to fail asks shouldFail before it changes a menu or
 * window, and shouldFail uses up what failCall queued.
 */
#include "shell/player/MenuModel.h"

#include <algorithm>

namespace player {

namespace {

// Fields outside the mask keep their value, so a call that only greys an entry leaves its id and
// text alone.
void applyInfo(MenuModel::Entry& entry, const MenuItemInfo& info)
{
    if (info.mask & MenuItemInfo::kMaskId)
        entry.id = info.id;
    if (info.mask & MenuItemInfo::kMaskType)
        entry.type = info.type;
    if (info.mask & MenuItemInfo::kMaskState)
        entry.state = info.state;
    if (info.mask & MenuItemInfo::kMaskString)
        entry.text = info.text;
    if (info.mask & MenuItemInfo::kMaskSubMenu)
        entry.subMenu = info.subMenu;
}

} // namespace

MenuModel& MenuModel::getInstance()
{
    static MenuModel* model = new MenuModel(); // lives as long as the process
    return *model;
}

WindowHandle MenuModel::createWindow(bool withSystemMenu)
{
    const WindowHandle window = _nextHandle++;
    Window& state = _windows[window];
    if (withSystemMenu)
    {
        state.systemMenu = _nextHandle++;
        auto& menu = _menus[state.systemMenu];
        const auto entry = [](unsigned int id, const char* text) {
            Entry e;
            e.id = id;
            e.text = text;
            return e;
        };
        Entry separator;
        separator.type = MenuItemInfo::kTypeSeparator;
        // Only what the window can do: it has no keyboard move or size.
        menu = {entry(kSysRestore, "Restore"), entry(kSysMinimize, "Minimize"), entry(kSysMaximize, "Maximize"),
                separator, entry(kSysClose, "Close\tAlt+F4")};
    }
    return window;
}

void MenuModel::failCall(Call call, unsigned int skip)
{
    _failures.push_back({call, skip});
}

// Each queued failure of this kind that the loop reaches counts the call down, until one with skip
// 0 fires and is removed. With skips 0 and 1 queued in that order, the first call fails and leaves
// the 1 untouched, the second lowers it to 0 and passes, the third fails.
bool MenuModel::shouldFail(Call call)
{
    for (auto it = _failures.begin(); it != _failures.end(); ++it)
    {
        if (it->call != call)
            continue;
        if (it->skip > 0)
        {
            --it->skip;
            continue;
        }
        _failures.erase(it);
        return true;
    }
    return false;
}

const std::vector<MenuModel::Entry>* MenuModel::entries(MenuHandle menu) const
{
    const auto it = _menus.find(menu);
    return it == _menus.end() ? nullptr : &it->second;
}

const MenuModel::Entry* MenuModel::findEntry(MenuHandle menu, unsigned int commandId) const
{
    // The search changes nothing itself; the cast lets the const and the changing callers share
    // it.
    return const_cast<MenuModel*>(this)->findEntryIn(menu, commandId, nullptr);
}

// Depth first: an entry is tested before its sub-menu, and the first match wins when ids repeat.
// The owner is written only on a match.
MenuModel::Entry* MenuModel::findEntryIn(MenuHandle menu, unsigned int commandId, MenuHandle* owner)
{
    const auto it = _menus.find(menu);
    if (it == _menus.end())
        return nullptr;
    for (Entry& entry : it->second)
    {
        if (entry.id == commandId)
        {
            if (owner)
                *owner = menu;
            return &entry;
        }
        if (entry.subMenu)
        {
            if (Entry* found = findEntryIn(entry.subMenu, commandId, owner))
                return found;
        }
    }
    return nullptr;
}

MenuHandle MenuModel::systemMenu(WindowHandle window) const
{
    const auto it = _windows.find(window);
    return it == _windows.end() ? 0 : it->second.systemMenu;
}

MenuHandle MenuModel::menuBar(WindowHandle window) const
{
    const auto it = _windows.find(window);
    return it == _windows.end() ? 0 : it->second.menuBar;
}

int MenuModel::drawMenuBarCount(WindowHandle window) const
{
    const auto it = _windows.find(window);
    return it == _windows.end() ? 0 : it->second.drawMenuBarCount;
}

MenuHandle MenuModel::createMenu()
{
    if (shouldFail(Call::CreateMenu))
        return 0;
    const MenuHandle menu = _nextHandle++;
    // Creates the empty entry list; without it the other calls would take the handle for unknown.
    _menus[menu];
    return menu;
}

void MenuModel::destroyTree(MenuHandle menu)
{
    const auto it = _menus.find(menu);
    if (it == _menus.end())
        return;
    // The entries are moved out and the menu erased before descending, so a menu that leads back
    // to itself ends at the failed find.
    std::vector<Entry> entries = std::move(it->second);
    _menus.erase(it);
    for (const Entry& entry : entries)
        destroyTree(entry.subMenu);
}

bool MenuModel::destroyMenu(MenuHandle menu)
{
    if (shouldFail(Call::DestroyMenu) || !_menus.count(menu))
        return false;
    destroyTree(menu);
    return true;
}

MenuHandle MenuModel::getSystemMenu(WindowHandle window)
{
    if (shouldFail(Call::GetSystemMenu))
        return 0;
    return systemMenu(window);
}

bool MenuModel::setMenu(WindowHandle window, MenuHandle menu)
{
    const auto it = _windows.find(window);
    // shouldFail comes first, so a queued failure is used up even when the window is unknown. Menu
    // 0 is accepted and leaves the window without a bar.
    if (shouldFail(Call::SetMenu) || it == _windows.end() || (menu && !_menus.count(menu)))
        return false;
    it->second.menuBar = menu;
    return true;
}

bool MenuModel::drawMenuBar(WindowHandle window)
{
    const auto it = _windows.find(window);
    if (shouldFail(Call::DrawMenuBar) || it == _windows.end())
        return false;
    ++it->second.drawMenuBarCount;
    return true;
}

bool MenuModel::insertItemByPosition(MenuHandle menu, unsigned int position, const MenuItemInfo& info)
{
    const auto it = _menus.find(menu);
    if (shouldFail(Call::InsertItem) || it == _menus.end())
        return false;
    if ((info.mask & MenuItemInfo::kMaskSubMenu) && info.subMenu && !_menus.count(info.subMenu))
        return false;
    Entry entry;
    applyInfo(entry, info);
    auto& list = it->second;
    // Clamped to the length: position 9 in a menu of 3 entries inserts at index 3, the end.
    list.insert(list.begin() + std::min<size_t>(position, list.size()), entry);
    return true;
}

bool MenuModel::setItemInfoByCommand(MenuHandle menu, unsigned int commandId, const MenuItemInfo& info)
{
    if (shouldFail(Call::SetItemInfo))
        return false;
    Entry* entry = findEntryIn(menu, commandId, nullptr);
    if (!entry)
        return false;
    // Checked before applyInfo, so a refused call leaves the entry wholly unchanged.
    if ((info.mask & MenuItemInfo::kMaskSubMenu) && info.subMenu && !_menus.count(info.subMenu))
        return false;
    applyInfo(*entry, info);
    return true;
}

bool MenuModel::deleteItemByCommand(MenuHandle menu, unsigned int commandId)
{
    if (shouldFail(Call::DeleteItem))
        return false;
    MenuHandle owner = 0;
    Entry* entry = findEntryIn(menu, commandId, &owner);
    if (!entry)
        return false;
    // Read before the erase below, after which the entry pointer no longer refers to this entry.
    const MenuHandle subMenu = entry->subMenu;
    auto& list = _menus[owner];
    list.erase(list.begin() + (entry - list.data()));
    destroyTree(subMenu);
    return true;
}

} // namespace player
