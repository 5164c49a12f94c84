#pragma once

#include "shell/player/PlayerMenuServiceProtocol.h"

namespace player {

// The platform player: the services of the game window, reachable from
// anywhere through the one registered instance.
class PlayerProtocol
{
public:
    // The registered player, or null before one exists.
    static PlayerProtocol* getInstance();

    virtual ~PlayerProtocol();

    virtual PlayerMenuServiceProtocol* getMenuService() = 0;

protected:
    // Registers the new object as the process-wide player.
    PlayerProtocol();
};

} // namespace player
