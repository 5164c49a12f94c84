#include "shell/MenuKeyboardWalk.h"

#include "platform/window/KeyMap.h"
#include "platform/window/Window.h"

namespace vk = platform::window::vk;
using platform::window::Message;

const char* const MenuKeyboardWalk::kCheckedWord = "已选中";
const char* const MenuKeyboardWalk::kClosedWord = "菜单关闭";
const char* const MenuKeyboardWalk::kMinimizedWord = "窗口已最小化";
const char* const MenuKeyboardWalk::kMaximizedWord = "窗口已最大化";
const char* const MenuKeyboardWalk::kRestoredWord = "窗口已还原";
const char* const MenuKeyboardWalk::kFailedWord = "操作失败";

MenuKeyboardWalk::MenuKeyboardWalk(player::MenuModel& model, platform::window::Window& window, Speak speak)
    : _model(model), _window(window), _speak(std::move(speak))
{
    _window.setInterruptListener([this] { return dismiss(); });
    _window.setTextFilter([this] { return isOpen(); });
}

MenuKeyboardWalk::~MenuKeyboardWalk()
{
    _window.setInterruptListener(nullptr);
    _window.setTextFilter(nullptr);
}

const player::MenuModel::Entry* MenuKeyboardWalk::current() const
{
    if (_path.empty())
        return nullptr;
    const auto* entries = _model.entries(_path.back().menu);
    if (!entries || _path.back().index >= entries->size())
        return nullptr;
    return &(*entries)[_path.back().index];
}

bool MenuKeyboardWalk::moveTo(Level& level, size_t start, int step) const
{
    const auto* entries = _model.entries(level.menu);
    if (!entries || entries->empty())
        return false;
    const size_t count = entries->size();
    size_t index = start % count;
    for (size_t tried = 0; tried < count; ++tried) {
        if (!(*entries)[index].isSeparator()) {
            level.index = index;
            return true;
        }
        index = (index + count + step) % count;
    }
    return false;
}

void MenuKeyboardWalk::speakCurrent()
{
    const player::MenuModel::Entry* entry = current();
    if (!entry)
        return;
    // The text after a tab is the accelerator ("Close\tAlt+F4").
    std::string text = entry->text.substr(0, entry->text.find('\t'));
    if (entry->isChecked())
        text += std::string(" ") + kCheckedWord;
    _speak(text);
}

void MenuKeyboardWalk::speakWindowCommandResult(unsigned int command)
{
    using State = platform::window::Window::ShowState;
    State wanted;
    const char* word;
    switch (command & 0xFFF0) {
    case platform::window::kSysCommandMinimize:
        wanted = State::Minimized;
        word = kMinimizedWord;
        break;
    case platform::window::kSysCommandMaximize:
        wanted = State::Maximized;
        word = kMaximizedWord;
        break;
    case platform::window::kSysCommandRestore:
        wanted = State::Normal;
        word = kRestoredWord;
        break;
    default:
        return; // the other commands speak for themselves (or end the window)
    }
    _speak(_window.showState() == wanted ? word : kFailedWord);
}

void MenuKeyboardWalk::close(bool speak)
{
    _path.clear();
    if (speak)
        _speak(kClosedWord);
}

bool MenuKeyboardWalk::dismiss()
{
    if (!isOpen())
        return false;
    close(true);
    return true;
}

bool MenuKeyboardWalk::onKey(int virtualKey, cocos2d::EventKeyboard::KeyCode, bool pressed, bool repeat)
{
    if (!pressed && _opening != -1) {
        // Let go for the game as the menu opens; the key opening it was
        // never the game's.
        if (virtualKey == _opening)
            return true;
        _letGoAtOpen.insert(virtualKey);
        return false;
    }
    if (!pressed)
        return _letGoAtOpen.erase(virtualKey) != 0 || _takenKeys.erase(virtualKey) != 0;
    if (repeat && _letGoAtOpen.count(virtualKey) != 0)
        return true;
    // Held, a key acts once, but Up and Down walk on; a key held since
    // before the menu opened does nothing while it is open.
    const bool taken = _takenKeys.count(virtualKey) != 0;
    if (repeat && !(taken && isOpen() && (virtualKey == vk::Down || virtualKey == vk::Up)))
        return taken || isOpen();
    // The context-menu key is the game's (a layer's "menuClicked"), not the window's.
    const bool menuKey = virtualKey == vk::F10;
    if (!isOpen() && !menuKey)
        return false;
    if (!isOpen()) {
        // Opening the menu takes the keyboard and the pointer from the game,
        // as a focus loss does: what the game holds is let go now (the left
        // button's touch cancelled), and the real releases reach it no more.
        _opening = virtualKey;
        _window.releaseHeldInput();
        _opening = -1;
        _takenKeys.insert(virtualKey);
        Level top{_model.systemMenu(_window.handle()), 0};
        if (top.menu == 0)
            top.menu = _model.menuBar(_window.handle());
        if (top.menu != 0 && moveTo(top, 0, 1)) {
            _path.push_back(top);
            speakCurrent();
        }
        return true;
    }
    _takenKeys.insert(virtualKey);
    Level& level = _path.back();
    const auto* entries = _model.entries(level.menu);
    const size_t count = entries ? entries->size() : 0;
    switch (virtualKey) {
    case vk::Down:
        if (count && moveTo(level, level.index + 1, 1))
            speakCurrent();
        break;
    case vk::Up:
        if (count && moveTo(level, level.index + count - 1, -1))
            speakCurrent();
        break;
    case vk::Right:
    case vk::Return: {
        const player::MenuModel::Entry* entry = current();
        if (!entry)
            break;
        if (entry->subMenu != 0) {
            Level child{entry->subMenu, 0};
            if (moveTo(child, 0, 1)) {
                _path.push_back(child);
                speakCurrent();
            }
        } else if (virtualKey == vk::Return) {
            const unsigned int command = entry->id;
            close(false);
            _window.sendMessage(Message::make(platform::window::msg::kSysCommand, command));
            speakWindowCommandResult(command);
        }
        break;
    }
    case vk::Left:
    case vk::Escape:
        _path.pop_back();
        if (_path.empty())
            close(true);
        else
            speakCurrent();
        break;
    default:
        if (menuKey)
            close(true);
        break;
    }
    return true;
}
