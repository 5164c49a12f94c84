#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/EventKeyboard.h"
#include "shell/player/MenuModel.h"

namespace platform {
namespace window {
class Window;
}
} // namespace platform

// The window menu for the keyboard, since the window has no native menus:
// F10 opens the window's system menu and speaks
// its first entry; Up and Down walk the entries, Right or Enter opens a
// sub-menu or chooses the entry (a system command to the window, as a click
// would send), Left or Escape goes back up and closes the menu at the top.
// While the menu is open it takes every press, and the release of each key
// it took; a key's repeats walk with Up and Down only, so F10 held opens or
// closes the menu once. The releases of keys pressed before it opened go on
// to the window: a key held across the menu is let go as usual. The menu
// closes, saying so, when the window loses the focus or is clicked; the
// click that closes it is its own, as are the text and composition typed
// while it is open (the window's text filter).
class MenuKeyboardWalk
{
public:
    using Speak = std::function<void(const std::string& utf8)>;

    // Follows the window's interruptions (its interrupt listener) while it lives.
    MenuKeyboardWalk(player::MenuModel& model, platform::window::Window& window, Speak speak);
    ~MenuKeyboardWalk();
    MenuKeyboardWalk(const MenuKeyboardWalk&) = delete;
    MenuKeyboardWalk& operator=(const MenuKeyboardWalk&) = delete;

    // The window's key filter: true when the walk took the key.
    bool onKey(int virtualKey, cocos2d::EventKeyboard::KeyCode key, bool pressed, bool repeat);
    bool isOpen() const { return !_path.empty(); }
    // Closes the menu, saying so, when it is open: the window lost the focus
    // or was clicked, so the next keys are the game's again. True when it
    // closed the menu.
    bool dismiss();

    // Spoken words of the walk itself.
    static const char* const kCheckedWord; // "已选中"
    static const char* const kClosedWord;  // "菜单关闭"
    // The window commands say what they did.
    static const char* const kMinimizedWord;
    static const char* const kMaximizedWord;
    static const char* const kRestoredWord;
    static const char* const kFailedWord;

private:
    struct Level
    {
        player::MenuHandle menu;
        size_t index;
    };

    const player::MenuModel::Entry* current() const;
    // Moves to the next entry that is not a separator (step +1 or -1); false
    // when the menu has none.
    bool moveTo(Level& level, size_t start, int step) const;
    void speakCurrent();
    void close(bool speak);
    void speakWindowCommandResult(unsigned int command);

    player::MenuModel& _model;
    platform::window::Window& _window;
    Speak _speak;
    std::vector<Level> _path;
    std::set<int> _takenKeys; // whose presses the walk took, until they go up
    // Keys the game held as the menu opened: let go for it then, their
    // repeats and real release are nobody's.
    std::set<int> _letGoAtOpen;
    int _opening = -1; // the key opening the menu, while what is held is let go
};
