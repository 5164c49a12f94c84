/*
 * Decides how a modal question is answered and holds the back ends that answer it. nativePrompts
 * prefers the replacement; otherwise it looks for an SDL window on each call and builds a new
 * object, so the choice can change while the program runs. SDL text input runs its own event loop
 * and returns only when that loop ends. The recording back end guards its state with a mutex,
 * while the replacement pointer has no lock.
 */
#include "platform/NativePrompts.h"

#include <SDL.h>

#include "engine/base/Log.h"

namespace platform {

namespace {

std::shared_ptr<NativePrompts>& replacement()
{
    static std::shared_ptr<NativePrompts> prompts;
    return prompts;
}

SDL_Window* promptWindow()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return nullptr;
    // The focused window comes first; the window of the current GL context serves when none of the
    // program's windows has keyboard focus.
    if (SDL_Window* focused = SDL_GetKeyboardFocus())
        return focused;
    return SDL_GL_GetCurrentWindow();
}

// Drops the last UTF-8 character.
void eraseLastCharacter(std::string& text)
{
    while (!text.empty()) {
        // Bytes of the form 10xxxxxx continue a character, so removal goes on until a first byte
        // is gone: for C3 A9, A9 is dropped, then C3, and the loop stops.
        const unsigned char last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((last & 0xC0) != 0x80)
            break;
    }
}

} // namespace

NativePrompts::Answer HeadlessPrompts::alert(const std::string& title, const std::string& message)
{
    cocos2d::log("Native alert without a window, answered Cancel: %s", (title + ": " + message).c_str());
    return Answer::Cancel;
}

std::string HeadlessPrompts::inputText(const std::string& title, const std::string&, const std::string& text)
{
    cocos2d::log("Native text input without a window, answered the default text: %s", title.c_str());
    return text;
}

bool SdlPrompts::available()
{
    return promptWindow() != nullptr;
}

NativePrompts::Answer SdlPrompts::alert(const std::string& title, const std::string& message)
{
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "Cancel"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.window = nullptr; // no owner, as the game's own alert
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = 2;
    box.buttons = buttons;
    // Stays -1 when the box is closed without a button, which the test for 1 below turns into
    // Cancel.
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) {
        cocos2d::log("Native alert could not be shown: %s", SDL_GetError());
        return Answer::Cancel;
    }
    return chosen == 1 ? Answer::Ok : Answer::Cancel;
}

std::string SdlPrompts::inputText(const std::string& title, const std::string& message, const std::string& text)
{
    SDL_Window* window = promptWindow();
    if (!window)
        return HeadlessPrompts().inputText(title, message, text);
    // A copy is needed because the loop rewrites the title on every pass and the old one is put
    // back at the end.
    const std::string windowTitle = SDL_GetWindowTitle(window);
    // Starts empty, not with `text`: Enter pressed at once returns an empty string, while Escape,
    // a quit or a failed wait returns `text`.
    std::string typed;
    SDL_StartTextInput();
    bool done = false;
    bool accepted = false;
    while (!done) {
        SDL_SetWindowTitle(window, (title + " - " + message + ": " + typed).c_str());
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0)
            break;
        switch (event.type) {
        case SDL_TEXTINPUT:
            typed += event.text.text;
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
                done = accepted = true;
            else if (event.key.keysym.sym == SDLK_ESCAPE)
                done = true;
            else if (event.key.keysym.sym == SDLK_BACKSPACE)
                eraseLastCharacter(typed);
            break;
        case SDL_QUIT:
            SDL_PushEvent(&event); // the main loop still sees it
            done = true;
            break;
        // Other events are taken off the queue and dropped while the prompt is open.
        default:
            break;
        }
    }
    SDL_StopTextInput();
    SDL_SetWindowTitle(window, windowTitle.c_str());
    return accepted ? typed : text;
}

NativePrompts::Answer RecordingPrompts::alert(const std::string& title, const std::string& message)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _questions.push_back({"alert", title, message, ""});
    return _alertAnswer;
}

std::string RecordingPrompts::inputText(const std::string& title, const std::string& message,
                                        const std::string& text)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _questions.push_back({"input", title, message, text});
    return _hasInputAnswer ? _inputAnswer : text;
}

void RecordingPrompts::setAlertAnswer(Answer answer)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _alertAnswer = answer;
}

void RecordingPrompts::setInputAnswer(const std::string& text)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A separate flag lets an empty string be a chosen answer, distinct from no answer set.
    _hasInputAnswer = true;
    _inputAnswer = text;
}

std::vector<RecordingPrompts::Question> RecordingPrompts::questions() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _questions;
}

std::shared_ptr<NativePrompts> nativePrompts()
{
    if (replacement())
        return replacement();
    if (SdlPrompts::available())
        return std::make_shared<SdlPrompts>();
    return std::make_shared<HeadlessPrompts>();
}

void setNativePrompts(std::shared_ptr<NativePrompts> prompts)
{
    replacement() = std::move(prompts);
}

} // namespace platform
