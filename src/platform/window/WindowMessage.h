#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The messages a game window receives, in a small portable form. The numbers
// are the Windows ones the game's window procedure was written against, so a
// procedure reads the same on every back end.
namespace platform {
namespace window {

using WindowHandle = std::uintptr_t; // 0: no window

namespace msg {
constexpr unsigned kDestroy = 0x0002;
constexpr unsigned kMove = 0x0003;
constexpr unsigned kClose = 0x0010;
constexpr unsigned kCopyData = 0x004A;
constexpr unsigned kKeyDown = 0x0100;
constexpr unsigned kKeyUp = 0x0101;
constexpr unsigned kCommand = 0x0111;
constexpr unsigned kSysCommand = 0x0112;
constexpr unsigned kDropFiles = 0x0233;
} // namespace msg

// System-menu commands the window acts on (the low four bits are the system's).
constexpr unsigned kSysCommandMinimize = 0xF020;
constexpr unsigned kSysCommandMaximize = 0xF030;
constexpr unsigned kSysCommandClose = 0xF060;
constexpr unsigned kSysCommandRestore = 0xF120;

struct Message
{
    unsigned id = 0;
    uintptr_t wParam = 0; // key messages: the virtual-key code
    intptr_t lParam = 0;  // key messages: the key-message flags; move: x | y << 16
    int engineKey = 0;    // key messages: the engine's key code (0: none)
    // Copy data: the sender's kind (dwData) and the data block (cbData bytes).
    uintptr_t copyDataKind = 0;
    std::vector<char> copyData;
    // Dropped files: full paths, UTF-8, in the order dropped.
    std::vector<std::string> files;

    static Message make(unsigned id, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        Message m;
        m.id = id;
        m.wParam = wParam;
        m.lParam = lParam;
        return m;
    }
    static Message copyDataMessage(uintptr_t kind, const void* data, size_t size)
    {
        Message m = make(msg::kCopyData);
        m.copyDataKind = kind;
        const char* bytes = static_cast<const char*>(data);
        m.copyData.assign(bytes, bytes + size);
        return m;
    }
    static Message dropMessage(std::vector<std::string> paths)
    {
        Message m = make(msg::kDropFiles);
        m.files = std::move(paths);
        return m;
    }
};

} // namespace window
} // namespace platform
