// The input script of a window without a user, on untrusted text: it parses
// to commands whose values are in range, or it is refused with the number of
// a line it has, keeping the commands it had.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/window/InputScript.h"
#include "support/fuzz/FuzzSupport.h"

using platform::window::InputScript;

namespace {

void CheckCommand(const InputScript::Command& command)
{
    using Kind = InputScript::Command::Kind;
    switch (command.kind) {
    case Kind::Swipe:
        if (command.direction < 0 || command.direction > 3)
            fuzz_support::Fail("a swipe without a direction");
        break;
    case Kind::Wait:
        if (command.frames < 0)
            fuzz_support::Fail("a wait of fewer than no frames");
        break;
    case Kind::MouseDown:
    case Kind::MouseUp:
    case Kind::Click:
        if (command.button < 0 || command.button > 31)
            fuzz_support::Fail("a mouse button out of range");
        break;
    case Kind::MouseMove:
    case Kind::Scroll:
        if (!std::isfinite(command.x) || !std::isfinite(command.y))
            fuzz_support::Fail("a point or notch count that is not a number");
        break;
    case Kind::Drop:
    case Kind::Type:
        if (command.text.empty())
            fuzz_support::Fail("a drop or typing without text");
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    InputScript script;
    std::string error;
    if (!script.parse("wait 1\nclose", &error))
        fuzz_support::Fail("the reference script is refused");
    if (script.parse(text, &error)) {
        for (const InputScript::Command& command : script.commands())
            CheckCommand(command);
        return 0;
    }
    if (script.commands().size() != 2)
        fuzz_support::Fail("a refused script changed the commands");
    // "line <n>: ...", n counting from 1 and at most the number of lines.
    size_t digits = 0;
    const unsigned long line = error.compare(0, 5, "line ") == 0 ? std::stoul(error.substr(5), &digits) : 0;
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    if (line < 1 || line > lines || error.compare(5 + digits, 2, ": ") != 0)
        fuzz_support::Fail("a refusal that names no line of the script");
    return 0;
}
