/*
 * Describes one keystroke: which key, whether it went down or up, whether it is a repeat, and
 * whether it belongs to a text field. The key, direction and repeat flag are fixed at
 * construction, while the text input flag is set afterwards by the sender. Checks after the class
 * stop the build if sampled key numbers change.
 */
#pragma once

#include "engine/base/Event.h"

namespace cocos2d {

// A key press or release. The key numbers are fixed: game scripts use them
// as plain integers.
class EventKeyboard : public Event
{
public:
    // Each key has its number written out, so adding or moving a line cannot shift the others. The
    // numbers run from 0 to 165 without a gap, which makes 166 the first free one.
    enum class KeyCode
    {
        // Zero, so a value-initialised KeyCode means no key.
        KEY_NONE = 0,
        KEY_PAUSE = 1,
        KEY_SCROLL_LOCK = 2,
        KEY_PRINT = 3,
        KEY_SYSREQ = 4,
        KEY_BREAK = 5,
        KEY_ESCAPE = 6,
        KEY_BACKSPACE = 7,
        KEY_TAB = 8,
        KEY_BACK_TAB = 9,
        KEY_RETURN = 10,
        KEY_CAPS_LOCK = 11,
        KEY_SHIFT = 12,
        KEY_RIGHT_SHIFT = 13,
        KEY_CTRL = 14,
        KEY_RIGHT_CTRL = 15,
        KEY_ALT = 16,
        KEY_RIGHT_ALT = 17,
        KEY_MENU = 18,
        KEY_HYPER = 19,
        KEY_INSERT = 20,
        KEY_HOME = 21,
        KEY_PG_UP = 22,
        KEY_DELETE = 23,
        KEY_END = 24,
        KEY_PG_DOWN = 25,
        KEY_LEFT_ARROW = 26,
        KEY_RIGHT_ARROW = 27,
        KEY_UP_ARROW = 28,
        KEY_DOWN_ARROW = 29,
        KEY_NUM_LOCK = 30,
        KEY_KP_PLUS = 31,
        KEY_KP_MINUS = 32,
        KEY_KP_MULTIPLY = 33,
        KEY_KP_DIVIDE = 34,
        KEY_KP_ENTER = 35,
        // The keypad's digit keys are named for their navigation role, except KEY_KP_FIVE. They
        // share no numbers with the main keys: KEY_KP_HOME is 36, KEY_HOME is 21.
        KEY_KP_HOME = 36,
        KEY_KP_UP = 37,
        KEY_KP_PG_UP = 38,
        KEY_KP_LEFT = 39,
        KEY_KP_FIVE = 40,
        KEY_KP_RIGHT = 41,
        KEY_KP_END = 42,
        KEY_KP_DOWN = 43,
        KEY_KP_PG_DOWN = 44,
        KEY_KP_INSERT = 45,
        KEY_KP_DELETE = 46,
        // The function keys are consecutive, so key n is 46 + n: KEY_F5 is 51.
        KEY_F1 = 47,
        KEY_F2 = 48,
        KEY_F3 = 49,
        KEY_F4 = 50,
        KEY_F5 = 51,
        KEY_F6 = 52,
        KEY_F7 = 53,
        KEY_F8 = 54,
        KEY_F9 = 55,
        KEY_F10 = 56,
        KEY_F11 = 57,
        KEY_F12 = 58,
        // From here to KEY_TILDE the order is that of ASCII, except that KEY_CIRCUMFLEX comes
        // right after KEY_PERCENT. No single offset therefore converts a character: space is 32 +
        // 27 = 59, 'A' is 65 + 28 = 93 and 'a' is 97 + 27 = 124.
        KEY_SPACE = 59,
        KEY_EXCLAM = 60,
        KEY_QUOTE = 61,
        KEY_NUMBER = 62,
        KEY_DOLLAR = 63,
        KEY_PERCENT = 64,
        KEY_CIRCUMFLEX = 65,
        KEY_AMPERSAND = 66,
        KEY_APOSTROPHE = 67,
        KEY_LEFT_PARENTHESIS = 68,
        KEY_RIGHT_PARENTHESIS = 69,
        KEY_ASTERISK = 70,
        KEY_PLUS = 71,
        KEY_COMMA = 72,
        KEY_MINUS = 73,
        KEY_PERIOD = 74,
        KEY_SLASH = 75,
        // The digits are consecutive, so a digit is its code less 76: KEY_7 gives 83 - 76 = 7.
        KEY_0 = 76,
        KEY_1 = 77,
        KEY_2 = 78,
        KEY_3 = 79,
        KEY_4 = 80,
        KEY_5 = 81,
        KEY_6 = 82,
        KEY_7 = 83,
        KEY_8 = 84,
        KEY_9 = 85,
        KEY_COLON = 86,
        KEY_SEMICOLON = 87,
        KEY_LESS_THAN = 88,
        KEY_EQUAL = 89,
        KEY_GREATER_THAN = 90,
        KEY_QUESTION = 91,
        KEY_AT = 92,
        // Capitals have codes of their own, 31 below the small letters: KEY_CAPITAL_C is 95 and
        // KEY_C is 126. A test for one does not match the other.
        KEY_CAPITAL_A = 93,
        KEY_CAPITAL_B = 94,
        KEY_CAPITAL_C = 95,
        KEY_CAPITAL_D = 96,
        KEY_CAPITAL_E = 97,
        KEY_CAPITAL_F = 98,
        KEY_CAPITAL_G = 99,
        KEY_CAPITAL_H = 100,
        KEY_CAPITAL_I = 101,
        KEY_CAPITAL_J = 102,
        KEY_CAPITAL_K = 103,
        KEY_CAPITAL_L = 104,
        KEY_CAPITAL_M = 105,
        KEY_CAPITAL_N = 106,
        KEY_CAPITAL_O = 107,
        KEY_CAPITAL_P = 108,
        KEY_CAPITAL_Q = 109,
        KEY_CAPITAL_R = 110,
        KEY_CAPITAL_S = 111,
        KEY_CAPITAL_T = 112,
        KEY_CAPITAL_U = 113,
        KEY_CAPITAL_V = 114,
        KEY_CAPITAL_W = 115,
        KEY_CAPITAL_X = 116,
        KEY_CAPITAL_Y = 117,
        KEY_CAPITAL_Z = 118,
        KEY_LEFT_BRACKET = 119,
        KEY_BACK_SLASH = 120,
        KEY_RIGHT_BRACKET = 121,
        KEY_UNDERSCORE = 122,
        KEY_GRAVE = 123,
        KEY_A = 124,
        KEY_B = 125,
        KEY_C = 126,
        KEY_D = 127,
        KEY_E = 128,
        KEY_F = 129,
        KEY_G = 130,
        KEY_H = 131,
        KEY_I = 132,
        KEY_J = 133,
        KEY_K = 134,
        KEY_L = 135,
        KEY_M = 136,
        KEY_N = 137,
        KEY_O = 138,
        KEY_P = 139,
        KEY_Q = 140,
        KEY_R = 141,
        KEY_S = 142,
        KEY_T = 143,
        KEY_U = 144,
        KEY_V = 145,
        KEY_W = 146,
        KEY_X = 147,
        KEY_Y = 148,
        KEY_Z = 149,
        KEY_LEFT_BRACE = 150,
        KEY_BAR = 151,
        KEY_RIGHT_BRACE = 152,
        KEY_TILDE = 153,
        KEY_EURO = 154,
        KEY_POUND = 155,
        KEY_YEN = 156,
        KEY_MIDDLE_DOT = 157,
        KEY_SEARCH = 158,
        // The four directions keep the order of the arrow keys but lie 133 higher: KEY_UP_ARROW 28
        // + 133 is KEY_DPAD_UP 161. Code that accepts both has to test both.
        KEY_DPAD_LEFT = 159,
        KEY_DPAD_RIGHT = 160,
        KEY_DPAD_UP = 161,
        KEY_DPAD_DOWN = 162,
        KEY_DPAD_CENTER = 163,
        // Distinct from KEY_RETURN (10) and KEY_KP_ENTER (35); a handler for any Enter key has to
        // test all three.
        KEY_ENTER = 164,
        KEY_PLAY = 165,
        // An alias, not a key of its own: both names are 6, so a handler cannot tell them apart
        // and a switch with a case for each does not compile.
        KEY_BACK = KEY_ESCAPE,
        // The left modifiers share the numbers of the plain names (12, 14, 16), while the right
        // ones have their own (13, 15, 17). A test for KEY_SHIFT alone misses the right shift key.
        KEY_LEFT_SHIFT = KEY_SHIFT,
        KEY_LEFT_CTRL = KEY_CTRL,
        KEY_LEFT_ALT = KEY_ALT,
    };

    // `isRepeat`: a press repeated by the keyboard while the key is held.
    EventKeyboard(KeyCode keyCode, bool isPressed, bool isRepeat = false)
        : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed), _isRepeat(isPressed && isRepeat)
    {
    }

    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }
    bool isRepeat() const { return _isRepeat; }
    // The keystroke is a text field's: its press came while a field on the
    // screen had the window's text input (its Enter may have closed the
    // field meanwhile).
    void setTextInputOpen(bool open) { _textInputOpen = open; }
    bool isTextInputOpen() const { return _textInputOpen; }

private:
    KeyCode _keyCode;
    bool _isPressed;
    // True only together with _isPressed: the constructor combines the two, so a release built
    // with isRepeat true still counts as an ordinary release and is not dropped as a repeat.
    bool _isRepeat;
    // Stays false unless the sender calls setTextInputOpen before dispatching.
    bool _textInputOpen = false;
};

// Samples from the table, checked at compile time: changing one of these numbers breaks the build
// instead of silently changing what a script's integer means. Keys not listed here have no such
// check.
static_assert(static_cast<int>(EventKeyboard::KeyCode::KEY_BACKSPACE) == 7, "key numbering");
static_assert(static_cast<int>(EventKeyboard::KeyCode::KEY_MENU) == 18, "key numbering");
static_assert(static_cast<int>(EventKeyboard::KeyCode::KEY_END) == 24, "key numbering");
static_assert(static_cast<int>(EventKeyboard::KeyCode::KEY_LEFT_ARROW) == 26, "key numbering");
static_assert(static_cast<int>(EventKeyboard::KeyCode::KEY_DOWN_ARROW) == 29, "key numbering");
static_assert(static_cast<int>(EventKeyboard::KeyCode::KEY_KP_ENTER) == 35, "key numbering");
static_assert(static_cast<int>(EventKeyboard::KeyCode::KEY_KP_HOME) == 36, "key numbering");
static_assert(static_cast<int>(EventKeyboard::KeyCode::KEY_F1) == 47, "key numbering");
static_assert(static_cast<int>(EventKeyboard::KeyCode::KEY_F2) == 48, "key numbering");

} // namespace cocos2d
