#pragma once

#include <cstdint>
#include <string>

namespace player {

// Opaque handles; 0 means none.
using WindowHandle = std::uintptr_t;
using MenuHandle = std::uintptr_t;

// The fields of one menu entry that a call reads or writes, selected by
// `mask`. The values are those of the Windows menu calls the service was
// designed around (MIIM_*, MFT_*, MFS_*), so the service reads like them.
struct MenuItemInfo
{
    enum Mask : unsigned int
    {
        kMaskState = 0x1,     // MIIM_STATE
        kMaskId = 0x2,        // MIIM_ID
        kMaskSubMenu = 0x4,   // MIIM_SUBMENU
        kMaskString = 0x40,   // MIIM_STRING
        kMaskType = 0x100,    // MIIM_FTYPE
    };
    enum Type : unsigned int
    {
        kTypeString = 0,      // MFT_STRING
        kTypeSeparator = 0x800, // MFT_SEPARATOR
    };
    enum State : unsigned int
    {
        kStateEnabled = 0,    // MFS_ENABLED
        kStateGrayed = 3,     // MFS_GRAYED / MFS_DISABLED
        kStateChecked = 8,    // MFS_CHECKED
    };

    unsigned int mask = 0;
    unsigned int type = kTypeString;
    unsigned int state = kStateEnabled;
    unsigned int id = 0;
    MenuHandle subMenu = 0;
    std::string text; // UTF-8
};

// The menu calls the window menu service makes. Every call reports failure
// only through its result, as the Windows calls it stands in for.
class MenuBackend
{
public:
    virtual ~MenuBackend() = default;

    virtual MenuHandle createMenu() = 0;
    // Destroys the menu and every sub-menu hanging under it.
    virtual bool destroyMenu(MenuHandle menu) = 0;
    // The window's system menu (without reverting it); 0 when it has none.
    virtual MenuHandle getSystemMenu(WindowHandle window) = 0;
    // Makes the menu the window's menu bar.
    virtual bool setMenu(WindowHandle window, MenuHandle menu) = 0;
    virtual bool drawMenuBar(WindowHandle window) = 0;
    // Inserts an entry before `position` (past the end appends).
    virtual bool insertItemByPosition(MenuHandle menu, unsigned int position, const MenuItemInfo& info) = 0;
    // Finds the entry with command id `commandId` in the menu or its sub-menus
    // and changes the fields selected by `info.mask`.
    virtual bool setItemInfoByCommand(MenuHandle menu, unsigned int commandId, const MenuItemInfo& info) = 0;
    // Finds the entry like setItemInfoByCommand and deletes it, destroying its sub-menu.
    virtual bool deleteItemByCommand(MenuHandle menu, unsigned int commandId) = 0;
};

} // namespace player
