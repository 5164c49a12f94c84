#pragma once

#include <map>
#include <vector>

#include "shell/player/MenuBackend.h"

namespace player {

// The menus of the program's windows, kept in memory. Linux has no native
// window menus: the window layer draws and walks this model, and tests read it
// to see exactly what the menu service did. Any call can be made to fail.
class MenuModel : public MenuBackend
{
public:
    struct Entry
    {
        unsigned int id = 0;
        unsigned int type = MenuItemInfo::kTypeString;
        unsigned int state = MenuItemInfo::kStateEnabled;
        std::string text;
        MenuHandle subMenu = 0;

        bool isSeparator() const { return (type & MenuItemInfo::kTypeSeparator) != 0; }
        bool isGrayed() const { return (state & MenuItemInfo::kStateGrayed) != 0; }
        bool isChecked() const { return (state & MenuItemInfo::kStateChecked) != 0; }
    };

    enum class Call
    {
        CreateMenu,
        DestroyMenu,
        GetSystemMenu,
        SetMenu,
        DrawMenuBar,
        InsertItem,
        SetItemInfo,
        DeleteItem,
    };

    // The command ids of the standard system-menu entries.
    enum SystemCommand : unsigned int
    {
        kSysMinimize = 0xF020,
        kSysMaximize = 0xF030,
        kSysClose = 0xF060,
        kSysRestore = 0xF120,
    };

    // The process-wide model behind the game window.
    static MenuModel& getInstance();

    MenuModel() = default;
    MenuModel(const MenuModel&) = delete;
    MenuModel& operator=(const MenuModel&) = delete;

    // A new window; with a system menu it starts with the standard entries
    // (Restore, Minimize, Maximize, a separator, Close).
    WindowHandle createWindow(bool withSystemMenu = true);

    // The next call of this kind after `skip` successful ones fails, once.
    void failCall(Call call, unsigned int skip = 0);

    // Inspection. A handle that names no live menu gives null.
    const std::vector<Entry>* entries(MenuHandle menu) const;
    // The entry with that command id in the menu or its sub-menus, or null.
    const Entry* findEntry(MenuHandle menu, unsigned int commandId) const;
    MenuHandle systemMenu(WindowHandle window) const;
    MenuHandle menuBar(WindowHandle window) const;
    int drawMenuBarCount(WindowHandle window) const;
    size_t liveMenuCount() const { return _menus.size(); }

    MenuHandle createMenu() override;
    bool destroyMenu(MenuHandle menu) override;
    MenuHandle getSystemMenu(WindowHandle window) override;
    bool setMenu(WindowHandle window, MenuHandle menu) override;
    bool drawMenuBar(WindowHandle window) override;
    bool insertItemByPosition(MenuHandle menu, unsigned int position, const MenuItemInfo& info) override;
    bool setItemInfoByCommand(MenuHandle menu, unsigned int commandId, const MenuItemInfo& info) override;
    bool deleteItemByCommand(MenuHandle menu, unsigned int commandId) override;

private:
    struct Window
    {
        MenuHandle systemMenu = 0;
        MenuHandle menuBar = 0;
        int drawMenuBarCount = 0;
    };
    struct PendingFailure
    {
        Call call;
        unsigned int skip;
    };

    bool shouldFail(Call call);
    Entry* findEntryIn(MenuHandle menu, unsigned int commandId, MenuHandle* owner);
    void destroyTree(MenuHandle menu);

    std::map<MenuHandle, std::vector<Entry>> _menus;
    std::map<WindowHandle, Window> _windows;
    std::vector<PendingFailure> _failures;
    std::uintptr_t _nextHandle = 0x100;
};

} // namespace player
