#pragma once

namespace player {

// Base of the services the platform player offers its window.
class PlayerServiceProtocol
{
public:
    virtual ~PlayerServiceProtocol() = default;
};

} // namespace player
