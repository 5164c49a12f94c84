#pragma once

#include <cstddef>

namespace cocos2d {

// What handing a value to the game's scripts costs the main thread, in one
// unit for everything the workers hand it: the scheduler bounds a frame's
// share by it, and the conversions that build the values pace Lua's
// collector by it. A byte of text costs 1; a byte that becomes a slot of a
// byte table 8 (the slot's size in Lua).
namespace handed_cost {

constexpr size_t kTextByte = 1;
constexpr size_t kByteTableSlot = 8;

constexpr size_t ofText(size_t bytes)
{
    return bytes * kTextByte;
}

constexpr size_t ofByteTable(size_t bytes)
{
    return bytes * kByteTableSlot;
}

} // namespace handed_cost
} // namespace cocos2d
