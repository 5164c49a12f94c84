#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/Geometry.h"
#include "platform/window/Window.h"
#include "shell/LaunchConfig.h"

class AppDelegate;
class MenuKeyboardWalk;

namespace platform {
namespace window {
class InputScript;
class LogConsole;
} // namespace window
} // namespace platform

// The game window and the start-up: run builds the launch configuration from
// config.json and the command line, creates the application delegate, the
// console and log file, the view and its window, the window menus and the
// window procedure, then enters the engine's main loop. One instance for the
// process, never destroyed.
class SimulatorWin
{
public:
    static SimulatorWin* getInstance();
    // Points getInstance (and so the window procedure and the menu handlers)
    // at another shell; null restores the process one. For tests.
    static void setInstance(SimulatorWin* shell);

    SimulatorWin();
    virtual ~SimulatorWin();

    // Ends the director, which ends the main loop.
    virtual void quit();
    // Starts a new instance at the window's current position, then quits.
    virtual void restart();
    // Starts a new process of the program with the configuration's options
    // as its argument vector, not waited for; false when it did not start.
    virtual bool startInstance(const LaunchConfig& config);
    // Starts a new instance, then quits; when the instance did not start,
    // logs it and keeps running.
    virtual void restartWithConfig(const LaunchConfig& config);
    virtual int getWindowLeft();
    virtual int getWindowTop();

    // The command line, program path first (main's argv, taken as UTF-8).
    void setArguments(std::vector<std::string> arguments) { _arguments = std::move(arguments); }
    const std::vector<std::string>& arguments() const { return _arguments; }

    // Exit codes of a run that could not start.
    static constexpr int kExitNoWorkFolder = 1;
    static constexpr int kExitBadInputScript = 2;

    // startUp, then the engine's main loop; returns the loop's result, or one
    // of the codes above when the start-up failed.
    int run();
    // Everything of run before the main loop, in four phases:
    void startUp();
    // the launch configuration from config.json and the command line;
    void buildLaunchConfig();
    // the delegate, runtime manager, console, log file and folders;
    void prepareEnvironment();
    // the view and its window (the one setWindow gave, not yet created), the
    // player, the director's view, zoom, position and the program folder;
    void openWindow();
    // the menus, the window procedure and the keyboard walk of the menus.
    void finishWindow();

    // Asks the window to close at its next pump, as its close box would.
    // Safe in a signal handler.
    static void requestClose();

    static std::string getApplicationExePath();
    static std::string getApplicationPath();

    // Appends the text and a line feed to the log file, when one is open.
    void writeDebugLog(const char* text);
    // Reads the project's config.json into the configuration before the
    // command line is applied.
    void loadProjectSettings();
    // The window menus and the two application-event listeners.
    void setupMenus();

    // The screen scale for a horizontal DPI: 1.0 below 120, 1.25 up to 143,
    // 1.5 up to 191, 2.0 from 192.
    static float screenScaleForDpi(int dpi);
    // The frame size and zoom for the screen scale: with retina the size
    // grows and the zoom stays 1.0, otherwise the zoom is the scale.
    static void scaleFrame(const cocos2d::Size& frameSize, bool retinaDisplay, float screenScale,
                           cocos2d::Size* size, float* zoom);
    // The zoom at which a frame of this size fits a screen work area
    // (keeping its aspect ratio): `zoom` itself when it fits, or no screen is known.
    static float zoomToFit(const cocos2d::Size& frameSize, float zoom, int screenWidth, int screenHeight);
    // Moves a window's place (*x, *y) so that a window of that size lies in
    // the screen's work area; one larger than the area keeps its top left corner on it.
    static void keepInWorkArea(int width, int height, const platform::window::WindowRect& workArea, int* x, int* y);

    LaunchConfig& config() { return _config; }
    platform::window::Window* window() const { return _window.get(); }
    platform::window::LogConsole* console() const { return _console.get(); }
    AppDelegate* appDelegate() const { return _appDelegate; }
    bool hasLogFile() const { return _logFile != nullptr; }

    // Lets tests build the pieces run would: a window (not yet created for
    // openWindow), a delegate, a console.
    void setWindow(std::unique_ptr<platform::window::Window> window);
    void setAppDelegate(AppDelegate* delegate) { _appDelegate = delegate; }
    void setConsole(std::unique_ptr<platform::window::LogConsole> console);
    // Installs the window procedure on the window, keeping the old one.
    void installWindowProc();
    // Opens (or with an empty path closes) the log file.
    void openLogFile(const std::string& path);

private:
    friend intptr_t simulatorWindowProc(platform::window::Window& window, const platform::window::Message& message);

    void createWindow(const std::string& viewName, int width, int height);
    void installLogSink();
    // Keeps the log's lines until installLogSink (or a failed start) lets
    // them go where the log goes.
    void holdLog();
    void releaseHeldLog();
    // Says on standard error which command-line elements changed nothing.
    void reportIgnoredArguments();
    // Says on standard error what the project lacks; false when there is no
    // work folder to run.
    bool checkProject();

    LaunchConfig _config;
    std::unique_ptr<platform::window::Window> _window;    // hwnd
    std::unique_ptr<platform::window::LogConsole> _console; // consoleHwnd
    AppDelegate* _appDelegate = nullptr;                   // owned, never deleted
    std::FILE* _logFile = nullptr;
    std::vector<std::string> _arguments;
    platform::window::WindowProc _previousProc;
    std::unique_ptr<MenuKeyboardWalk> _menuWalk;
    std::unique_ptr<platform::window::InputScript> _inputScript;
    int _startFailure = 0;
    std::vector<std::string> _heldLog;
    std::vector<LaunchConfig::IgnoredArgument> _ignoredArguments; // of the last buildLaunchConfig
};

// The game window's procedure: F3 toggles the console, copy data 1 goes to the
// log file, other copy data, close and destroy run the shutdown steps and quit,
// menu commands and dropped files become application events; then every
// message goes on to the procedure it replaced.
intptr_t simulatorWindowProc(platform::window::Window& window, const platform::window::Message& message);
