/*
 * Turns a text of commands into a list and plays it into a Window through the inject calls.
 * parse() checks the whole text first, so run() can rely on valid directions, buttons and numbers.
 * attach() hooks step() to the window's pump; each step runs commands until a wait or the end of
 * the list. The position is held in _next and _waitLeft, which a successful parse resets.
 */
#include "platform/window/InputScript.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/base/StringUtils.h"
#include "platform/window/Window.h"

namespace platform {
namespace window {

namespace {

using cocos2d::StringUtils::trimmed;

// The half is optional: with no word left, `upper` keeps the value it had. "lower" does not write
// it either, so callers must pass a flag that starts out false, as a new Command's does.
bool readHalf(std::istringstream& in, bool* upper)
{
    std::string half;
    if (!(in >> half))
        return true;
    if (half == "upper") {
        *upper = true;
        return true;
    }
    return half == "lower";
}

// A mouse button by name or by the engine's number; left when none is given.
bool readButton(std::istringstream& in, int* button)
{
    std::string name;
    if (!(in >> name)) {
        *button = 0;
        return true;
    }
    static const char* const kNames[] = {"left", "right", "middle"};
    for (int i = 0; i < 3; ++i)
        if (name == kNames[i]) {
            *button = i;
            return true;
        }
    char* end = nullptr;
    const long number = std::strtol(name.c_str(), &end, 10);
    // The whole word has to be a number from 0 to 31, so "3x" and "-1" are refused. A number too
    // big for long comes back as the largest long and fails the same test.
    if (end == name.c_str() || *end != '\0' || number < 0 || number > 31)
        return false;
    *button = static_cast<int>(number);
    return true;
}

// A number that is finite and nothing else.
bool readNumber(std::istringstream& in, float* value)
{
    std::string word;
    if (!(in >> word))
        return false;
    char* end = nullptr;
    const float number = std::strtof(word.c_str(), &end);
    // strtof also accepts "inf" and "nan", which would spoil the coordinates, so they are refused
    // along with words such as "12px".
    if (end == word.c_str() || *end != '\0' || !std::isfinite(number))
        return false;
    *value = number;
    return true;
}

} // namespace

bool InputScript::parse(const std::string& text, std::string* error)
{
    using Kind = Command::Kind;
    // Commands are collected here first, so a failed parse leaves the script already loaded, and
    // its position, as they were.
    std::vector<Command> commands;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Returns false so that callers can fail in one statement; `error` may be null. The line
    // number is captured by reference and is the one current at the time of failure.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++number;
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::string word;
        in >> word;
        Command command;
        if (word == "key" || word == "keydown" || word == "keyup") {
            command.kind = word == "key" ? Kind::Key : (word == "keydown" ? Kind::KeyDown : Kind::KeyUp);
            std::string name;
            // A missing name fails here as well and is reported as an empty one.
            if (!(in >> name) || !translateKeyName(name, &command.key))
                return fail("unknown key '" + name + "'");
        } else if (word == "swipe") {
            command.kind = Kind::Swipe;
            std::string direction;
            in >> direction;
            static const char* const kDirections[] = {"left", "right", "up", "down"};
            // The default of 0 would mean left, so -1 marks that nothing has matched yet. The
            // index found must agree with kDirections here and with the dx and dy tables in run().
            command.direction = -1;
            for (int i = 0; i < 4; ++i)
                if (direction == kDirections[i])
                    command.direction = i;
            if (command.direction < 0)
                return fail("unknown direction '" + direction + "'");
            if (!readHalf(in, &command.upperHalf))
                return fail("expected upper or lower");
        } else if (word == "tap") {
            command.kind = Kind::Tap;
            if (!readHalf(in, &command.upperHalf))
                return fail("expected upper or lower");
        } else if (word == "wait") {
            command.kind = Kind::Wait;
            if (!(in >> command.frames) || command.frames < 0)
                return fail("expected a frame count");
        } else if (word == "drop" || word == "say") {
            command.kind = word == "drop" ? Kind::Drop : Kind::Say;
            command.text = trimmed(line.substr(word.size()));
            // A bare "say" is allowed and prints an empty line by default, but a drop needs a
            // path.
            if (command.kind == Kind::Drop && command.text.empty())
                return fail("expected a path");
        } else if (word == "type" || word == "compose") {
            command.kind = word == "type" ? Kind::Type : Kind::Compose;
            // One blank separates the word from the text, which keeps its own blanks.
            command.text = line.size() > word.size() ? line.substr(word.size() + 1) : std::string();
            // An empty compose is let through, with an empty composition text, while typing
            // nothing is an error. The size check above matters for a bare word, where substr
            // would start past the end and throw.
            if (command.kind == Kind::Type && command.text.empty())
                return fail("expected text");
        } else if (word == "mousemove") {
            command.kind = Kind::MouseMove;
            if (!readNumber(in, &command.x) || !readNumber(in, &command.y))
                return fail("expected x and y");
        } else if (word == "mousedown" || word == "mouseup" || word == "click") {
            command.kind = word == "mousedown" ? Kind::MouseDown : (word == "mouseup" ? Kind::MouseUp : Kind::Click);
            if (!readButton(in, &command.button))
                return fail("unknown mouse button");
        } else if (word == "scroll") {
            command.kind = Kind::Scroll;
            if (!readNumber(in, &command.y))
                return fail("expected notches");
            std::string rest;
            // Reading the second number as a word first tells a missing one, which leaves x at 0,
            // from a malformed one, which fails.
            if (in >> rest) {
                std::istringstream horizontal(rest);
                if (!readNumber(horizontal, &command.x))
                    return fail("expected notches");
            }
        } else if (word == "close") {
            command.kind = Kind::Close;
        } else {
            return fail("unknown command '" + word + "'");
        }
        commands.push_back(command);
    }
    // Every line was valid, so the new script replaces the old one and starts from its first
    // command.
    _commands = std::move(commands);
    _next = 0;
    _waitLeft = 0;
    return true;
}

bool InputScript::load(const std::string& path, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str(), error);
}

void InputScript::attach(Window& window)
{
    // The listener keeps the script's address, so the script must stay alive and in place for as
    // long as the window pumps. Attaching it twice would step it twice per pump.
    window.addPumpListener([this, &window] { step(window); });
}

void InputScript::step(Window& window)
{
    if (_waitLeft > 0) {
        --_waitLeft;
        return;
    }
    // Tested before each command, since the one just run, such as a close, may have destroyed the
    // window.
    while (_next < _commands.size() && !window.isDestroyed()) {
        // _next moves on before the command runs, so a pump nested inside it would not repeat it.
        // The reference points into _commands, so nothing called from run() may parse this script
        // again.
        const Command& command = _commands[_next++];
        if (command.kind == Command::Kind::Wait) {
            // The pump that meets the wait counts as its first. "wait 3" stores 2, the next two
            // pumps use those up, and the fourth goes on with the script; "wait 0" goes on within
            // the same pump.
            _waitLeft = command.frames > 0 ? command.frames - 1 : 0;
            if (command.frames > 0)
                return;
            continue;
        }
        run(window, command);
    }
}

void InputScript::run(Window& window, const Command& command)
{
    using Kind = Command::Kind;
    int width = 0;
    int height = 0;
    // Asked for at each command, so positions follow a window that was resized during the script.
    window.viewClientSize(&width, &height);
    const float centreX = width * 0.5f;
    const float centreY = height * (command.upperHalf ? 0.25f : 0.75f);
    switch (command.kind) {
    case Kind::Key:
        window.injectKey(command.key.virtualKey, command.key.key, true);
        window.injectKey(command.key.virtualKey, command.key.key, false);
        break;
    case Kind::KeyDown:
        window.injectKey(command.key.virtualKey, command.key.key, true);
        break;
    case Kind::KeyUp:
        window.injectKey(command.key.virtualKey, command.key.key, false);
        break;
    case Kind::Swipe: {
        // Well past the swipe threshold, and inside the half it starts in.
        const float dx[] = {-0.3f * width, 0.3f * width, 0.0f, 0.0f};
        // Y grows downwards, so up is negative. In a window 640 high the lower half is centred on
        // 480: up ends at 352 and down at 608, both still between 320 and 640.
        const float dy[] = {0.0f, 0.0f, -0.2f * height, 0.2f * height};
        const float endX = centreX + dx[command.direction];
        const float endY = centreY + dy[command.direction];
        window.injectTouchBegin(0, centreX, centreY);
        constexpr int kSteps = 4;
        // Four even moves, the last one on the end point: a swipe right in a window 960 wide
        // starts at 480 and passes 552, 624, 696 and 768.
        for (int i = 1; i <= kSteps; ++i)
            window.injectTouchMove(0, centreX + (endX - centreX) * i / kSteps, centreY + (endY - centreY) * i / kSteps);
        window.injectTouchEnd(0, endX, endY);
        break;
    }
    case Kind::Tap:
        window.injectTouchBegin(0, centreX, centreY);
        window.injectTouchEnd(0, centreX, centreY);
        break;
    case Kind::Drop:
        window.injectDrop({command.text});
        break;
    case Kind::Say:
        if (_output) {
            _output(command.text);
        } else {
            std::printf("%s\n", command.text.c_str());
            // Flushed at once, so the text appears in step with the input even when the output is
            // a pipe or a file.
            std::fflush(stdout);
        }
        break;
    case Kind::Close:
        window.injectClose();
        break;
    case Kind::Type:
        window.injectText(command.text);
        break;
    case Kind::Compose:
        window.injectComposition(command.text);
        break;
    case Kind::MouseMove:
        window.injectMouseMove(command.x, command.y);
        break;
    case Kind::MouseDown:
        // Mouse buttons act where the window says the pointer is, so a script places it with
        // mousemove first.
        window.injectMouseButton(command.button, true, window.mouseX(), window.mouseY());
        break;
    case Kind::MouseUp:
        window.injectMouseButton(command.button, false, window.mouseX(), window.mouseY());
        break;
    case Kind::Click:
        window.injectMouseButton(command.button, true, window.mouseX(), window.mouseY());
        window.injectMouseButton(command.button, false, window.mouseX(), window.mouseY());
        break;
    case Kind::Scroll:
        window.injectMouseWheel(command.x, command.y);
        break;
    // step() handles waits itself and does not pass them on; the case is here to complete the
    // switch.
    case Kind::Wait:
        break;
    }
}

} // namespace window
} // namespace platform
