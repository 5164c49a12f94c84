#pragma once

#include <string>

#include "shell/player/PlayerMenuItem.h"
#include "shell/player/PlayerServiceProtocol.h"

namespace player {

// A tree of menu items for one window.
class PlayerMenuServiceProtocol : public PlayerServiceProtocol
{
public:
    static const int kAppendOrder = 9999;

    ~PlayerMenuServiceProtocol() override = default;

    // Appends the item under the root.
    virtual PlayerMenuItem* addItem(const std::string& menuId, const std::string& title) = 0;
    // Inserts the item under `parentId` (the root when no item has that id) at
    // `order`, clamped to the parent's children. Null when it cannot be added.
    virtual PlayerMenuItem* addItem(const std::string& menuId, const std::string& title,
                                    const std::string& parentId, int order) = 0;
    virtual PlayerMenuItem* getItem(const std::string& menuId) = 0;
    // Removes the item and all its descendants.
    virtual bool removeItem(const std::string& menuId) = 0;
    virtual void setMenuBarEnabled(bool enabled) = 0;
};

} // namespace player
