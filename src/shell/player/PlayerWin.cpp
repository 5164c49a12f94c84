#include "shell/player/PlayerWin.h"

#include "shell/player/MenuModel.h"

namespace player {

namespace {
PlayerProtocol* g_player = nullptr;
}

PlayerProtocol* PlayerProtocol::getInstance()
{
    return g_player;
}

PlayerProtocol::PlayerProtocol()
{
    // One player per process: a new window's player replaces the last one,
    // which nothing reaches any more.
    PlayerProtocol* previous = g_player;
    g_player = this;
    delete previous;
}

PlayerProtocol::~PlayerProtocol()
{
    if (g_player == this)
        g_player = nullptr;
}

PlayerWin* PlayerWin::create(WindowHandle hwnd, MenuBackend* backend)
{
    auto* player = new PlayerWin();
    player->_hwnd = hwnd;
    player->_menuService =
        std::make_unique<PlayerMenuServiceWin>(hwnd, backend ? *backend : MenuModel::getInstance());
    return player;
}

PlayerWin::~PlayerWin() = default;

PlayerMenuServiceWin* PlayerWin::getMenuService()
{
    return _menuService.get();
}

} // namespace player
