#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/window/Window.h"

union SDL_Event;
struct SDL_Window;

namespace cocos2d {
class GLContext;
}

namespace platform {
namespace window {

// A real window through SDL2: titled, sized to the view, with an OpenGL ES
// 2.0 context when the display gives one, which the attached view draws
// with (without one the engine uses its headless context or none). Keys become virtual-key and engine key
// codes, the left mouse button touch 0, each finger the lowest free id from 1,
// dropped files one drop message, the close box a close message. Losing the
// focus or being hidden lets go of every key and button held.
class SdlWindow : public Window
{
public:
    SdlWindow() = default;
    ~SdlWindow() override;

    bool create(const std::string& title, int width, int height) override;
    const char* backendName() const override { return "sdl"; }
    void setTitle(const std::string& title) override;
    WindowRect rect() const override;
    bool move(int x, int y, int width, int height, bool repaint) override;
    int screenDpi() const override;
    bool screenWorkArea(WindowRect* area) const override;
    void focus() override;

    bool hasGLContext() const { return _glContext != nullptr; }
    // The engine's handle on the window's context (null without one).
    std::shared_ptr<cocos2d::GLContext> engineContext() const { return _engineContext; }
    // Handles one SDL event as the pump would (tests feed events directly).
    void handleEvent(const SDL_Event& event);

protected:
    void pollNative() override;
    void followTextInput();
    void onViewAttached(cocos2d::GLView* view) override;
    void applyClientSize(int width, int height) override;
    void destroyNative() override;
    bool applyShowState(ShowState state) override;

private:
    intptr_t fingerId(int64_t finger, bool allocate);
    // Focus lost or hidden: lets go of what is held.
    void letGoOfHeldInput();
    // Notes the buttons let go so whose next press SDL will not hand on.
    void findLostPresses();

    SDL_Window* _window = nullptr;
    void* _glContext = nullptr;
    std::shared_ptr<cocos2d::GLContext> _engineContext;
    // Started for the DPI query before the window exists, or by create.
    bool ensureVideo() const;
    mutable bool _videoStarted = false;
    std::map<int64_t, intptr_t> _fingers; // SDL finger -> touch id
    bool _collectingDrop = false;
    std::vector<std::string> _droppedFiles;
    // SDL button bits: let go by the window while SDL still holds them down,
    // and of those, the ones let go on the screen since.
    uint32_t _staleButtons = 0;
    uint32_t _lostPresses = 0;
};

} // namespace window
} // namespace platform
