#pragma once

#include <cstdint>
#include <string>

#include "engine/base/EventKeyboard.h"

namespace platform {
namespace window {

// Windows virtual-key codes of the keys the program and its scripts react to.
namespace vk {
constexpr int Back = 0x08;
constexpr int Tab = 0x09;
constexpr int Return = 0x0D;
constexpr int Shift = 0x10;
constexpr int Control = 0x11;
constexpr int Menu = 0x12; // Alt
constexpr int Escape = 0x1B;
constexpr int Space = 0x20;
constexpr int End = 0x23;
constexpr int Home = 0x24;
constexpr int Left = 0x25;
constexpr int Up = 0x26;
constexpr int Right = 0x27;
constexpr int Down = 0x28;
constexpr int Apps = 0x5D; // the context-menu key
constexpr int F1 = 0x70;
constexpr int F3 = 0x72;
constexpr int F10 = 0x79;
// Added to the virtual key of the right-hand twin of a key (right Shift, Ctrl
// and Alt, keypad Enter): a key of its own that is held and let go by
// itself, whose messages carry the twins' shared virtual key with the
// extended-key flag (bit 24) set.
constexpr int Extended = 0x100;
} // namespace vk

// One key as the window layer hands it on: the virtual-key code for the hook
// chains and the key-state table (with vk::Extended for a right-hand twin),
// the engine's key code for the scene.
struct KeyTranslation
{
    int virtualKey = 0;
    cocos2d::EventKeyboard::KeyCode key = cocos2d::EventKeyboard::KeyCode::KEY_NONE;
};

// An SDL key symbol (SDL_Keycode); false for keys the program has no code for.
bool translateSdlKey(int32_t sdlKeycode, KeyTranslation* out);

// A key by its name in input scripts ("F3", "Down", "Return", "Ctrl", "A",
// "KP7" ...; case does not matter); false for an unknown name.
bool translateKeyName(const std::string& name, KeyTranslation* out);

} // namespace window
} // namespace platform
