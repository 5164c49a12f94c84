/*
 * Translates a key, given as an SDL key code or as a name from a script, into the virtual key and
 * engine key code the window injects. Both entry points share the kNamedKeys table and
 * translateRun(), which computes letters, digits and F1 to F12 instead of listing them. A key that
 * neither knows returns false and leaves the output untouched.
 */
#include "platform/window/KeyMap.h"

#include <SDL.h>

#include <cctype>

namespace platform {
namespace window {

namespace {

using Code = cocos2d::EventKeyboard::KeyCode;

// One row of the table, searched by SDL code for real key presses and by name for scripts. Adding
// a row makes the key known to both.
struct KeyEntry
{
    // Compared without regard to case, so two names must not differ in case alone.
    const char* name;
    int32_t sdl;
    // May carry vk::Extended, which tells apart keys that share a virtual key: Return and KPEnter
    // have the same engine code and differ only in this bit.
    int virtualKey;
    Code key;
};

// Named keys. Enter gives the engine's keypad-enter code, as the desktop
// engine always did; the keypad's navigation keys give the KP_* codes. The
// right-hand twins share their virtual key but are keys of their own.
const KeyEntry kNamedKeys[] = {
    {"Backspace", SDLK_BACKSPACE, vk::Back, Code::KEY_BACKSPACE},
    {"Tab", SDLK_TAB, vk::Tab, Code::KEY_TAB},
    {"Return", SDLK_RETURN, vk::Return, Code::KEY_KP_ENTER},
    {"KPEnter", SDLK_KP_ENTER, vk::Return | vk::Extended, Code::KEY_KP_ENTER},
    {"Pause", SDLK_PAUSE, 0x13, Code::KEY_PAUSE},
    {"CapsLock", SDLK_CAPSLOCK, 0x14, Code::KEY_CAPS_LOCK},
    {"Escape", SDLK_ESCAPE, vk::Escape, Code::KEY_ESCAPE},
    {"Space", SDLK_SPACE, vk::Space, Code::KEY_SPACE},
    {"PageUp", SDLK_PAGEUP, 0x21, Code::KEY_PG_UP},
    {"PageDown", SDLK_PAGEDOWN, 0x22, Code::KEY_PG_DOWN},
    {"End", SDLK_END, vk::End, Code::KEY_END},
    {"Home", SDLK_HOME, vk::Home, Code::KEY_HOME},
    {"Left", SDLK_LEFT, vk::Left, Code::KEY_LEFT_ARROW},
    {"Up", SDLK_UP, vk::Up, Code::KEY_UP_ARROW},
    {"Right", SDLK_RIGHT, vk::Right, Code::KEY_RIGHT_ARROW},
    {"Down", SDLK_DOWN, vk::Down, Code::KEY_DOWN_ARROW},
    {"PrintScreen", SDLK_PRINTSCREEN, 0x2C, Code::KEY_PRINT},
    {"Insert", SDLK_INSERT, 0x2D, Code::KEY_INSERT},
    {"Delete", SDLK_DELETE, 0x2E, Code::KEY_DELETE},
    {"Menu", SDLK_APPLICATION, vk::Apps, Code::KEY_MENU},
    {"KP0", SDLK_KP_0, 0x60, Code::KEY_KP_INSERT},
    {"KP1", SDLK_KP_1, 0x61, Code::KEY_KP_END},
    {"KP2", SDLK_KP_2, 0x62, Code::KEY_KP_DOWN},
    {"KP3", SDLK_KP_3, 0x63, Code::KEY_KP_PG_DOWN},
    {"KP4", SDLK_KP_4, 0x64, Code::KEY_KP_LEFT},
    {"KP5", SDLK_KP_5, 0x65, Code::KEY_KP_FIVE},
    {"KP6", SDLK_KP_6, 0x66, Code::KEY_KP_RIGHT},
    {"KP7", SDLK_KP_7, 0x67, Code::KEY_KP_HOME},
    {"KP8", SDLK_KP_8, 0x68, Code::KEY_KP_UP},
    {"KP9", SDLK_KP_9, 0x69, Code::KEY_KP_PG_UP},
    {"KPMultiply", SDLK_KP_MULTIPLY, 0x6A, Code::KEY_KP_MULTIPLY},
    {"KPPlus", SDLK_KP_PLUS, 0x6B, Code::KEY_KP_PLUS},
    {"KPMinus", SDLK_KP_MINUS, 0x6D, Code::KEY_KP_MINUS},
    {"KPPeriod", SDLK_KP_PERIOD, 0x6E, Code::KEY_KP_DELETE},
    {"KPDivide", SDLK_KP_DIVIDE, 0x6F, Code::KEY_KP_DIVIDE},
    {"NumLock", SDLK_NUMLOCKCLEAR, 0x90, Code::KEY_NUM_LOCK},
    {"ScrollLock", SDLK_SCROLLLOCK, 0x91, Code::KEY_SCROLL_LOCK},
    {"Shift", SDLK_LSHIFT, vk::Shift, Code::KEY_LEFT_SHIFT},
    {"RightShift", SDLK_RSHIFT, vk::Shift | vk::Extended, Code::KEY_RIGHT_SHIFT},
    {"Ctrl", SDLK_LCTRL, vk::Control, Code::KEY_LEFT_CTRL},
    {"RightCtrl", SDLK_RCTRL, vk::Control | vk::Extended, Code::KEY_RIGHT_CTRL},
    {"Alt", SDLK_LALT, vk::Menu, Code::KEY_LEFT_ALT},
    {"RightAlt", SDLK_RALT, vk::Menu | vk::Extended, Code::KEY_RIGHT_ALT},
    {"Semicolon", SDLK_SEMICOLON, 0xBA, Code::KEY_SEMICOLON},
    {"Equals", SDLK_EQUALS, 0xBB, Code::KEY_EQUAL},
    {"Comma", SDLK_COMMA, 0xBC, Code::KEY_COMMA},
    {"Minus", SDLK_MINUS, 0xBD, Code::KEY_MINUS},
    {"Period", SDLK_PERIOD, 0xBE, Code::KEY_PERIOD},
    {"Slash", SDLK_SLASH, 0xBF, Code::KEY_SLASH},
    {"Grave", SDLK_BACKQUOTE, 0xC0, Code::KEY_GRAVE},
    {"LeftBracket", SDLK_LEFTBRACKET, 0xDB, Code::KEY_LEFT_BRACKET},
    {"Backslash", SDLK_BACKSLASH, 0xDC, Code::KEY_BACK_SLASH},
    {"RightBracket", SDLK_RIGHTBRACKET, 0xDD, Code::KEY_RIGHT_BRACKET},
    {"Quote", SDLK_QUOTE, 0xDE, Code::KEY_APOSTROPHE},
};

// Letters, digits and function keys follow their runs.
bool translateRun(int32_t sdl, KeyTranslation* out)
{
    if (sdl >= SDLK_a && sdl <= SDLK_z) {
        const int index = sdl - SDLK_a;
        // Virtual keys of letters are the capital letters' character codes, while SDL uses the
        // small ones: SDLK_c has index 2 and gives 'C'. The engine code is reached by the same
        // offset, so its letters must stay consecutive in the enum, as must the digits and
        // function keys below.
        out->virtualKey = 'A' + index;
        out->key = static_cast<Code>(static_cast<int>(Code::KEY_A) + index);
        return true;
    }
    if (sdl >= SDLK_0 && sdl <= SDLK_9) {
        const int index = sdl - SDLK_0;
        out->virtualKey = '0' + index;
        out->key = static_cast<Code>(static_cast<int>(Code::KEY_0) + index);
        return true;
    }
    // The run stops at F12 because SDL's code for F13 does not follow on from it.
    if (sdl >= SDLK_F1 && sdl <= SDLK_F12) {
        const int index = sdl - SDLK_F1;
        out->virtualKey = vk::F1 + index;
        out->key = static_cast<Code>(static_cast<int>(Code::KEY_F1) + index);
        return true;
    }
    return false;
}

// Compares ASCII names without regard to case. The casts are needed because tolower is undefined
// for negative values, which a plain char can hold.
bool sameName(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both must end together, so "Page" does not match "PageUp".
    return i == a.size() && b[i] == '\0';
}

} // namespace

bool translateSdlKey(int32_t sdlKeycode, KeyTranslation* out)
{
    if (translateRun(sdlKeycode, out))
        return true;
    // SDL gives the left and right Shift, Ctrl and Alt codes of their own, so each finds its own
    // row.
    for (const KeyEntry& entry : kNamedKeys)
        if (entry.sdl == sdlKeycode) {
            out->virtualKey = entry.virtualKey;
            out->key = entry.key;
            return true;
        }
    return false;
}

// Tries the table, then a single letter or digit, then F and a number. Punctuation is known only
// by its name: "Comma" works, "," does not.
bool translateKeyName(const std::string& name, KeyTranslation* out)
{
    for (const KeyEntry& entry : kNamedKeys)
        if (sameName(name, entry.name)) {
            out->virtualKey = entry.virtualKey;
            out->key = entry.key;
            return true;
        }
    if (name.size() == 1) {
        // Lowered first because SDL's letter codes are the small letters; "A" and "a" are the same
        // key, and no Shift is added for the capital.
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            return translateRun(static_cast<int32_t>(c), out); // SDL key symbols are the characters
    }
    // A lone "F" is the letter and has already returned above, so at least one more character
    // follows here.
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
        int number = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i])))
                return false;
            number = number * 10 + (name[i] - '0');
            // Checked after each digit, so a long row of digits stops early and cannot overflow:
            // "F12" goes 1, 12 and passes, "F13" is refused.
            if (number > 12)
                return false;
        }
        // "F0" fails here. "F5" becomes SDLK_F1 + 4, and a leading zero does no harm: "F05" is the
        // same key.
        if (number >= 1)
            return translateRun(SDLK_F1 + number - 1, out);
    }
    return false;
}

} // namespace window
} // namespace platform
