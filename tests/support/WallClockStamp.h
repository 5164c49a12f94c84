#pragma once

// The moment a loopback peer writes something, in microseconds of the wall
// clock since 1970: what the program's `socket.gettime()` reads, so that a
// game can count the frames from when it could first have had what the
// peer wrote, whatever the peer's own threads took before.

#include <chrono>
#include <string>

inline std::string wallClockStamp()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}
