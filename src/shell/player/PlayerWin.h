#pragma once

#include <memory>

#include "engine/base/Ref.h"
#include "shell/player/MenuBackend.h"
#include "shell/player/PlayerMenuServiceWin.h"
#include "shell/player/PlayerProtocol.h"

namespace player {

// The player of the game window. It is never released: it stays the
// registered player until the process ends.
class PlayerWin : public PlayerProtocol, public cocos2d::Ref
{
public:
    // A new player for the window, with its menu service over `backend`
    // (the process-wide MenuModel when null).
    static PlayerWin* create(WindowHandle hwnd, MenuBackend* backend = nullptr);

    ~PlayerWin() override;

    PlayerMenuServiceWin* getMenuService() override;
    WindowHandle getWindow() const { return _hwnd; }

private:
    PlayerWin() = default;

    WindowHandle _hwnd = 0;
    std::unique_ptr<PlayerMenuServiceWin> _menuService;
};

} // namespace player
