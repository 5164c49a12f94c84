#pragma once

#include <cstddef>
#include <cstdint>

namespace cocos2d {

// What handing a value to the game's scripts costs the main thread, in one
// unit for everything the workers hand it: the scheduler bounds a frame's
// share by it, a WebSocket bounds what it holds for the game by it, and the
// conversions that build the values pace Lua's collector by it. A byte of
// text costs 1; a byte that becomes a slot of a byte table 8 (the slot's
// size in Lua); the call into a handler 1 KiB.
namespace handed_cost {

constexpr size_t kTextByte = 1;
constexpr size_t kByteTableSlot = 8;
// A call into a script's handler next to the values it hands: a frame's
// 8,192 calls take about 2 ms (bench/websocket_lua), more than 8 MiB of text
// and less than 8 MiB of byte-table slots (bench/handed_values).
constexpr size_t kCall = 1024;

constexpr size_t ofText(size_t bytes)
{
    return bytes * kTextByte;
}

constexpr size_t ofByteTable(size_t bytes)
{
    return bytes * kByteTableSlot;
}

// A message as its handler gets it: text a string, binary a table of its bytes.
constexpr size_t ofMessage(size_t bytes, bool binary)
{
    return binary ? ofByteTable(bytes) : ofText(bytes);
}

// One handed function: its call and the value it hands (saturating).
constexpr size_t ofHanded(size_t valueCost)
{
    return valueCost > SIZE_MAX - kCall ? SIZE_MAX : valueCost + kCall;
}

} // namespace handed_cost
} // namespace cocos2d
