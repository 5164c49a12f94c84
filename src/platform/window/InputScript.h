#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window/KeyMap.h"

namespace platform {
namespace window {

class Window;

// Input for a window without a user: a small text of commands, one a line,
// run in order as the window pumps. Blank lines and lines starting with '#'
// are skipped.
//
//   key <name>            press and release a key (names as translateKeyName)
//   keydown <name>        press a key and keep it down
//   keyup <name>          release it
//   swipe <direction> [upper|lower]   a one-finger swipe (left, right, up,
//                         down) across that half of the window (lower by default)
//   tap [upper|lower]     a tap in the middle of that half
//   mousemove <x> <y>     move the mouse pointer to client pixel (x, y),
//                         origin top left
//   mousedown [button]    press a mouse button where the pointer is: left
//   mouseup [button]      (the default), right, middle, or the engine's
//   click [button]        number of it (0 left, 1 right, 2 middle, 3 ...);
//                         click presses and releases it
//   scroll <y> [<x>]      turn the mouse wheel by that many notches: y > 0
//                         away from the user, x > 0 to the right
//   wait <frames>         let that many pumps pass
//   type <text>           type the text (UTF-8) into the text input
//   compose <text>        show the text as the input method's composition
//   drop <path>           drop a file or folder on the window
//   say <text>            print the text (a heading for the reader)
//   close                 press the close box
class InputScript
{
public:
    struct Command
    {
        enum class Kind
        {
            Key, KeyDown, KeyUp, Swipe, Tap, Wait, Drop, Say, Close, Type, Compose,
            MouseMove, MouseDown, MouseUp, Click, Scroll
        };
        Kind kind = Kind::Wait;
        KeyTranslation key;
        int direction = 0; // swipes: 0 left, 1 right, 2 up, 3 down
        bool upperHalf = false;
        int frames = 0;
        int button = 0;          // mouse commands: the engine's button number
        float x = 0.0f, y = 0.0f; // mousemove: the point; scroll: the notches
        std::string text;
    };

    // Parses the text; on failure `error` names the line ("line 3: ...").
    bool parse(const std::string& text, std::string* error);
    // Reads and parses a file.
    bool load(const std::string& path, std::string* error);

    const std::vector<Command>& commands() const { return _commands; }
    bool finished() const { return _next >= _commands.size() && _waitLeft == 0; }

    // Where `say` goes (standard output when unset).
    void setOutput(std::function<void(const std::string&)> output) { _output = std::move(output); }
    // Runs the script on the window's pumps, one step per pump.
    void attach(Window& window);
    // Runs the commands due now, up to the next wait.
    void step(Window& window);

private:
    void run(Window& window, const Command& command);

    std::vector<Command> _commands;
    size_t _next = 0;
    int _waitLeft = 0;
    std::function<void(const std::string&)> _output;
};

} // namespace window
} // namespace platform
