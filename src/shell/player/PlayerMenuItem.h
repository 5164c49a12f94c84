#pragma once

#include <string>

#include "engine/base/Ref.h"

namespace player {

// One entry of a window menu, addressed by the caller's item id.
class PlayerMenuItem : public cocos2d::Ref
{
public:
    ~PlayerMenuItem() override = default;

    const std::string& getMenuId() const { return _menuId; }
    const std::string& getTitle() const { return _title; }
    // The item's index among its parent's children.
    int getOrder() const { return _order; }
    // True once the item has received a sub-menu (its first child).
    bool isGroup() const { return _isGroup; }
    bool isEnabled() const { return _isEnabled; }
    bool isChecked() const { return _isChecked; }
    const std::string& getShortcut() const { return _shortcut; }

    // The title "-" makes the entry a separator.
    virtual void setTitle(const std::string& title) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setChecked(bool checked) = 0;
    virtual void setShortcut(const std::string& shortcut) = 0;

protected:
    PlayerMenuItem() = default;

    std::string _menuId;
    std::string _title;
    int _order = 0;
    bool _isGroup = false;
    bool _isEnabled = true;
    bool _isChecked = false;
    std::string _shortcut;
};

} // namespace player
