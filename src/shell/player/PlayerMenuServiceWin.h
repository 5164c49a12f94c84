#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/player/MenuBackend.h"
#include "shell/player/PlayerMenuServiceProtocol.h"

namespace player {

class PlayerMenuServiceWin;

// A menu item mirrored into a menu of the backend: its entry sits in the
// parent's menu under its command id; a group owns the sub-menu of its children.
class PlayerMenuItemWin : public PlayerMenuItem
{
public:
    // A new autoreleased item that belongs to no menu yet.
    static PlayerMenuItemWin* create(const std::string& menuId, const std::string& title);

    ~PlayerMenuItemWin() override;

    void setTitle(const std::string& title) override;
    void setEnabled(bool enabled) override;
    void setChecked(bool checked) override;
    // Shortcuts are not supported by the window menus; the call does nothing.
    void setShortcut(const std::string& shortcut) override;

    PlayerMenuItemWin* getParent() const { return _parent; }
    std::uint16_t getCommandId() const { return static_cast<std::uint16_t>(_commandId); }
    MenuHandle getMenuHandle() const { return _hmenu; }
    bool isMenuBarEnabled() const { return _menubarEnabled; }
    const std::vector<PlayerMenuItemWin*>& getChildren() const { return _children; }

private:
    friend class PlayerMenuServiceWin;

    PlayerMenuItemWin() = default;
    // Writes `info` to this item's entry in its parent's menu.
    bool updateEntry(MenuItemInfo info);

    MenuBackend* _backend = nullptr;
    PlayerMenuItemWin* _parent = nullptr; // retained
    std::uint32_t _commandId = 0;
    MenuHandle _hmenu = 0;
    bool _menubarEnabled = true;
    std::vector<PlayerMenuItemWin*> _children; // retained
};

// The window menu service: a tree of items under an invisible root whose menu
// is the window's system menu, or a menu bar made for a window without one.
// Every item gets a command id from one process-wide counter, starting at 4097.
class PlayerMenuServiceWin : public PlayerMenuServiceProtocol
{
public:
    static const char* const kRootMenuId; // "__ROOT__"

    PlayerMenuServiceWin(WindowHandle hwnd, MenuBackend& backend);
    ~PlayerMenuServiceWin() override;

    PlayerMenuItem* addItem(const std::string& menuId, const std::string& title) override;
    PlayerMenuItem* addItem(const std::string& menuId, const std::string& title, const std::string& parentId,
                            int order) override;
    PlayerMenuItem* getItem(const std::string& menuId) override;
    bool removeItem(const std::string& menuId) override;
    void setMenuBarEnabled(bool enabled) override;

    // The item whose entry carries this command id, or null (system commands).
    PlayerMenuItem* getItemByCommandId(std::uint16_t commandId);

    WindowHandle getWindow() const { return _hwnd; }
    bool isMenuBarEnabled() const { return _menubarEnabled; }
    // The invisible root; its children are the top-level items.
    const PlayerMenuItemWin& getRoot() const { return _root; }

    // The process-wide command id counter: the last id handed out.
    static std::uint16_t lastCommandId();
    static void setLastCommandId(std::uint16_t commandId);

private:
    bool removeItem(const std::string& menuId, bool renumber);
    static void renumber(PlayerMenuItemWin& parent);
    static void detachFromParents(PlayerMenuItemWin& item);

    WindowHandle _hwnd;
    MenuBackend& _backend;
    bool _menubarEnabled = true;
    PlayerMenuItemWin _root;
    std::map<std::string, PlayerMenuItemWin*> _items;
    std::map<std::uint16_t, std::string> _commands;
};

} // namespace player
