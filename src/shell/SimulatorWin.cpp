#include "shell/SimulatorWin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/2d/Director.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/GLViewImpl.h"
#include "engine/renderer/GLDevice.h"
#include "game/services/PlatformAdaptManage.h"
#include "platform/Iconv.h"
#include "platform/Process.h"
#include "platform/ProgramPaths.h"
#include "platform/SdlEnd.h"
#include "platform/window/InputScript.h"
#include "platform/window/LogConsole.h"
#include "platform/window/WindowFactory.h"
#include "script/LuaStack.h"
#include "platform/speech/TtsBackend.h"
#include "shell/AppDelegate.h"
#include "shell/MenuKeyboardWalk.h"
#include "shell/ProjectJsonSettings.h"
#include "shell/RuntimeManager.h"
#include "shell/SpokenTextEcho.h"
#include "shell/player/MenuModel.h"
#include "shell/player/PlayerWin.h"

using platform::window::Backend;
using platform::window::Window;

namespace {

volatile std::sig_atomic_t g_closeRequested = 0;
SimulatorWin* g_processShell = nullptr;
SimulatorWin* g_shell = nullptr;

std::mutex& logFileMutex()
{
    static std::mutex mutex;
    return mutex;
}

const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool environmentIs(const char* name, const char* expected)
{
    const char* value = environment(name);
    return value && std::strcmp(value, expected) == 0;
}

unsigned int environmentCount(const char* name)
{
    const char* value = environment(name);
    if (!value)
        return 0;
    char* end = nullptr;
    const unsigned long count = std::strtoul(value, &end, 10);
    return end != value && *end == '\0' && count < UINT_MAX ? static_cast<unsigned int>(count) : 0;
}

// With ORVANE_MARK_FIRST_FRAME=1 the program prints this line on standard
// output once its first frame is drawn, for start-up measurements.
const char* const kFirstFrameMark = "Orvane: first frame drawn";

// GL is finished before the line is printed, so the line means the frame's
// pixels are there, not only queued.
void markFirstFrame()
{
    static bool marked = false;
    cocos2d::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        cocos2d::Director::EVENT_AFTER_DRAW, [](cocos2d::EventCustom*) {
            if (marked)
                return;
            marked = true;
            cocos2d::GL::device().finish();
            std::printf("%s\n", kFirstFrameMark);
            std::fflush(stdout);
        });
}

// A folder relative to the current folder when the program started: it must
// keep naming the same folder after the start-up moves there.
std::string absoluteProjectFolder(const std::string& folder)
{
    const std::string native = LaunchConfig::toNativePath(folder);
    if (native.empty() || native[0] == '/')
        return folder;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return folder;
    std::string absolute = cwd;
    if (absolute.back() != '/')
        absolute += '/';
    return absolute + (native.compare(0, 2, "./") == 0 ? native.substr(2) : native);
}

} // namespace

SimulatorWin* SimulatorWin::getInstance()
{
    if (g_shell)
        return g_shell;
    if (!g_processShell)
        g_processShell = new SimulatorWin(); // lives as long as the process
    return g_processShell;
}

void SimulatorWin::requestClose()
{
    g_closeRequested = 1;
}

void SimulatorWin::setInstance(SimulatorWin* shell)
{
    g_shell = shell;
}

SimulatorWin::SimulatorWin() = default;

SimulatorWin::~SimulatorWin()
{
    openLogFile(std::string());
}

void SimulatorWin::quit()
{
    cocos2d::Director::getInstance()->end();
}

void SimulatorWin::restart()
{
    _config.setWindowOffset(
        cocos2d::Vec2(static_cast<float>(getWindowLeft()), static_cast<float>(getWindowTop())));
    restartWithConfig(_config);
}

bool SimulatorWin::startInstance(const LaunchConfig& config)
{
    // One element per argument: nothing is parsed again on the way.
    return platform::processStarter()->startDetached(getApplicationExePath(),
                                                     config.buildArgumentVector(LaunchConfig::kOptionAll));
}

void SimulatorWin::restartWithConfig(const LaunchConfig& config)
{
    // Without a new instance, quitting would leave the player nothing.
    if (!startInstance(config)) {
        cocos2d::log("-----restart error: the new instance did not start, %s keeps running----",
                     getApplicationExePath().c_str());
        return;
    }
    quit();
}

int SimulatorWin::getWindowLeft()
{
    return _window ? _window->rect().left : 0;
}

int SimulatorWin::getWindowTop()
{
    return _window ? _window->rect().top : 0;
}

std::string SimulatorWin::getApplicationExePath()
{
    return platform::programFilePath();
}

std::string SimulatorWin::getApplicationPath()
{
    return platform::folderOf(getApplicationExePath());
}

void SimulatorWin::writeDebugLog(const char* text)
{
    std::lock_guard<std::mutex> lock(logFileMutex());
    if (!_logFile)
        return;
    std::fputs(text, _logFile);
    std::fputc('\n', _logFile);
    std::fflush(_logFile);
}

void SimulatorWin::openLogFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(logFileMutex());
    if (_logFile) {
        std::fclose(_logFile);
        _logFile = nullptr;
    }
    if (!path.empty())
        _logFile = std::fopen(path.c_str(), "w");
}

void SimulatorWin::setWindow(std::unique_ptr<Window> window)
{
    _window = std::move(window);
}

void SimulatorWin::setConsole(std::unique_ptr<platform::window::LogConsole> console)
{
    _console = std::move(console);
}

void SimulatorWin::installWindowProc()
{
    if (_window)
        _previousProc = _window->setWindowProc(simulatorWindowProc);
}

void SimulatorWin::installLogSink()
{
    cocos2d::setLogSink([this](const std::string& line) {
        // A script error goes to standard error whatever the console, and only
        // there: the shown console is the same terminal.
        if (line.rfind(cocos2d::kScriptErrorPrefix, 0) == 0)
            std::fprintf(stderr, "%s\n", line.c_str());
        else if (_console && _console->isVisible())
            _console->write(line);
        writeDebugLog(line.c_str());
    });
    releaseHeldLog();
}

void SimulatorWin::holdLog()
{
    _heldLog.clear();
    cocos2d::setLogSink([this](const std::string& line) { _heldLog.push_back(line); });
}

void SimulatorWin::releaseHeldLog()
{
    std::vector<std::string> lines;
    lines.swap(_heldLog);
    for (const std::string& line : lines)
        cocos2d::log("%s", line.c_str());
}

void SimulatorWin::reportIgnoredArguments()
{
    for (const LaunchConfig::IgnoredArgument& ignored : _ignoredArguments)
        std::fprintf(stderr, "Orvane: ignored %s\n", ignored.note.c_str());
}

float SimulatorWin::screenScaleForDpi(int dpi)
{
    if (dpi >= 192)
        return 2.0f;
    if (dpi >= 144)
        return 1.5f;
    if (dpi >= 120)
        return 1.25f;
    return 1.0f;
}

void SimulatorWin::scaleFrame(const cocos2d::Size& frameSize, bool retinaDisplay, float screenScale,
                              cocos2d::Size* size, float* zoom)
{
    if (retinaDisplay) {
        *size = cocos2d::Size(frameSize.width * screenScale, frameSize.height * screenScale);
        *zoom = 1.0f;
    } else {
        *size = frameSize;
        *zoom = screenScale;
    }
}

float SimulatorWin::zoomToFit(const cocos2d::Size& frameSize, float zoom, int screenWidth, int screenHeight)
{
    if (screenWidth <= 0 || screenHeight <= 0 || frameSize.width <= 0 || frameSize.height <= 0)
        return zoom;
    const float fit = std::min(screenWidth / frameSize.width, screenHeight / frameSize.height);
    return std::min(zoom, fit);
}

void SimulatorWin::keepInWorkArea(int width, int height, const platform::window::WindowRect& workArea, int* x, int* y)
{
    *x = std::max(workArea.left, std::min(*x, workArea.right - width));
    *y = std::max(workArea.top, std::min(*y, workArea.bottom - height));
}

void SimulatorWin::loadProjectSettings()
{
    LaunchConfig project;
    if (_arguments.size() >= 2) {
        if (!_arguments[1].empty() && _arguments[1][0] == '/')
            project.setWorkDir(_arguments[1]);
        project.applyArguments(_arguments);
    }
    const std::string workDir = LaunchConfig::toNativePath(absoluteProjectFolder(project.getWorkDir()));
    cocos2d::FileUtils::getInstance()->setDefaultResourceRootPath(workDir);

    ProjectJsonSettings* settings = ProjectJsonSettings::getInstance();
    settings->readFile(workDir + "config.json");
    if (!settings->readFailure().empty())
        std::fprintf(stderr, "Orvane: %sconfig.json is not valid JSON: %s; the default window is used\n",
                     workDir.c_str(), settings->readFailure().c_str());
    _config.setConsolePort(settings->getConsolePort());
    _config.setUploadPort(settings->getUploadPort());
    _config.setFrameSize(settings->getInitViewSize()); // a non-positive side is not taken
    if (settings->isLandscape())
        _config.toLandscape();
    else
        _config.toPortrait();
    _config.setEntryFile(settings->getEntry());
}

void SimulatorWin::createWindow(const std::string& viewName, int width, int height)
{
    if (!_window->create(viewName, width, height) && std::strcmp(_window->backendName(), "headless") != 0) {
        cocos2d::log("-----no window on this display; running without one----");
        _window = platform::window::makeWindow(Backend::Headless);
        _window->create(viewName, width, height);
    }
    _window->setHandle(player::MenuModel::getInstance().createWindow(true));
    platform::keepLibrariesLoadedUnderLeakCheck(); // the window has its GL context
}

void SimulatorWin::startUp()
{
    const Backend backend = platform::window::chooseBackend();
    // Without a screen the user reads what is spoken. The adapter opens its
    // speech later, with the back end chosen here.
    if (backend == Backend::Headless || environmentIs("ORVANE_SPEECH_ECHO", "1"))
        platform::speech::setBackend(std::make_shared<SpokenTextEcho>(platform::speech::backend()));
    // Read before the start-up changes the current folder.
    if (const char* script = environment("ORVANE_INPUT_SCRIPT")) {
        _inputScript = std::make_unique<platform::window::InputScript>();
        std::string error;
        if (!_inputScript->load(script, &error)) {
            cocos2d::log("-----input script not run: %s----", error.c_str());
            // Nobody would ever give the run its input: stop instead of idling.
            std::fprintf(stderr, "Orvane: the input script %s cannot be run: %s\n", script, error.c_str());
            _startFailure = kExitBadInputScript;
            return;
        }
    }

    // Until the log has its place (console, log file), its lines wait.
    holdLog();
    buildLaunchConfig();
    reportIgnoredArguments();
    if (!checkProject()) {
        cocos2d::setLogSink(nullptr);
        releaseHeldLog();
        return;
    }
    prepareEnvironment();
    _window = platform::window::makeWindow(backend);
    openWindow();
    finishWindow();
}

void SimulatorWin::buildLaunchConfig()
{
    loadProjectSettings();
    // The command line as given (UTF-8), program path first.
    _ignoredArguments.clear();
    _config.applyArguments(_arguments, &_ignoredArguments);
    // A single argument is the project folder.
    const bool folderOnly = _config.getWorkDir().empty() && _arguments.size() == 2;
    if (folderOnly) {
        _config.setWorkDir(_arguments[1]);
        _config.setDebuggerKind(LaunchConfig::kDebuggerCodeIDE);
    }
    // The project folder as the first argument is an option of none: only
    // alone does it become the work folder, followed by options it does not.
    for (LaunchConfig::IgnoredArgument& ignored : _ignoredArguments) {
        if (ignored.index != 1)
            continue;
        if (folderOnly)
            ignored.note.clear();
        else if (_config.getWorkDir().empty() && !_arguments[1].empty() && _arguments[1][0] == '/')
            ignored.note = "the project folder " + _arguments[1] +
                           ": followed by options it is not used; give it as -workdir " + _arguments[1];
    }
    _ignoredArguments.erase(std::remove_if(_ignoredArguments.begin(), _ignoredArguments.end(),
                                           [](const LaunchConfig::IgnoredArgument& i) { return i.note.empty(); }),
                            _ignoredArguments.end());
    if (!_config.getWorkDir().empty())
        _config.setWorkDir(absoluteProjectFolder(_config.getWorkDir()));
}

void SimulatorWin::prepareEnvironment()
{
    _appDelegate = new AppDelegate();
    if (const unsigned int frames = environmentCount("ORVANE_FRAMES"))
        _appDelegate->setFrameLimit(frames);
    _appDelegate->setVirtualTime(environmentIs("ORVANE_VIRTUAL_TIME", "1"));
    RuntimeManager::getInstance()->applyLaunchConfig(_config);
    // The console is the terminal; it starts hidden (F3 shows it).
    if (_config.isShowConsole()) {
        _console = std::make_unique<platform::window::LogConsole>();
        if (_console->allocate())
            _console->show(environmentIs("ORVANE_CONSOLE", "shown"));
    }
    if (_config.isLogToFile())
        openLogFile(LaunchConfig::toNativePath(_config.getLogFilePath()));
    installLogSink();

    const std::string workDir = LaunchConfig::toNativePath(_config.getWorkDir());
    auto* fileUtils = cocos2d::FileUtils::getInstance();
    // A folder that cannot be entered is only logged: resources still resolve
    // through the resource root below.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0)
        cocos2d::log("-----cannot enter the work folder %s----", workDir.c_str());
    fileUtils->setDefaultResourceRootPath(workDir);
    fileUtils->setWritablePath(LaunchConfig::toNativePath(_config.getWritablePath()));
}

void SimulatorWin::openWindow()
{
    cocos2d::Size frameSize;
    float frameZoom = 1.0f;
    scaleFrame(_config.getFrameSize(), _config.isRetinaDisplay(), screenScaleForDpi(_window->screenDpi()), &frameSize,
               &frameZoom);
    // A window larger than the screen is shrunk to fit it, never refused.
    platform::window::WindowRect workArea;
    const bool screenKnown = _window->screenWorkArea(&workArea);
    if (screenKnown)
        frameZoom = zoomToFit(frameSize, frameZoom, workArea.width(), workArea.height());
    const cocos2d::Rect viewRect(0, 0, frameSize.width, frameSize.height);
    ProjectJsonSettings::getInstance()->setInitViewSize(frameSize);
    const std::string viewName = ProjectJsonSettings::getInstance()->getInitViewName();
    cocos2d::GLContextAttrs attrs = {8, 8, 8, 8, 24, 8};
    cocos2d::GLView::setGLContextAttrs(attrs);
    cocos2d::GLView* view = cocos2d::GLViewImpl::createWithRect(viewName, viewRect, frameZoom);
    createWindow(viewName, static_cast<int>(frameSize.width * frameZoom), static_cast<int>(frameSize.height * frameZoom));
    _window->attachView(view);
    // The game's own title, whatever config.json names.
    _window->setTitle("Velmora");
    // The player registers itself as the process-wide player.
    player::PlayerWin::create(_window->handle());
    _window->setAcceptDrops(true);
    cocos2d::Director* director = cocos2d::Director::getInstance();
    director->setOpenGLView(view);
    director->setAnimationInterval(1.0 / 60);
    if (!_config.getWorkDir().empty())
        view->setFrameZoomFactor(screenKnown ? zoomToFit(frameSize, _config.getFrameScale(), workArea.width(),
                                                         workArea.height())
                                             : _config.getFrameScale());
    // A restart passes the old window's place: after a change of size the
    // window must still fit the screen, so the place is kept inside it.
    const cocos2d::Vec2 offset = _config.getWindowOffset();
    if (offset.x != 0 && offset.y != 0) {
        const platform::window::WindowRect rect = _window->rect();
        int x = static_cast<int>(offset.x);
        int y = static_cast<int>(offset.y);
        if (screenKnown)
            keepInWorkArea(rect.width(), rect.height(), workArea, &x, &y);
        _window->move(x, y, rect.width(), rect.height(), false);
    }
    cocos2d::FileUtils::getInstance()->addSearchPath(getApplicationPath(), false);
}

void SimulatorWin::finishWindow()
{
    setupMenus();
    player::MenuModel::getInstance().drawMenuBar(_window->handle());
    cocos2d::FileUtils::getInstance()->setPopupNotify(false);
    installWindowProc();

    // The menus from the keyboard, since the window draws none.
    _menuWalk = std::make_unique<MenuKeyboardWalk>(
        player::MenuModel::getInstance(), *_window,
        [](const std::string& text) { CPlatformAdaptManage::GetInstance()->PlayTtsSpecial(platform::utf8ToGbk(text), true); });
    _window->setKeyFilter([this](int virtualKey, cocos2d::EventKeyboard::KeyCode key, bool pressed, bool repeat) {
        return _menuWalk->onKey(virtualKey, key, pressed, repeat);
    });
    _window->addPumpListener([this] {
        if (g_closeRequested) {
            g_closeRequested = 0;
            _window->injectClose();
        }
    });
    // Input for a run without a user.
    if (_inputScript)
        _inputScript->attach(*_window);
}

bool SimulatorWin::checkProject()
{
    const std::string workDir = LaunchConfig::toNativePath(_config.getWorkDir());
    if (workDir.empty())
        return true;
    struct stat info;
    if (stat(workDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "Orvane: the work folder %s does not exist\n", workDir.c_str());
        _startFailure = kExitNoWorkFolder;
        return false;
    }
    // The program still starts: the engine has defaults, and the entry may
    // come from a chunk archive; the line says why the screen stays empty.
    if (access((workDir + "config.json").c_str(), R_OK) != 0)
        std::fprintf(stderr, "Orvane: no config.json in %s; the default window is used\n", workDir.c_str());
    if (access((workDir + "src/update/UpdateApp.lua").c_str(), R_OK) != 0 &&
        access((workDir + "src/update/UpdateApp.luac").c_str(), R_OK) != 0)
        std::fprintf(stderr, "Orvane: no entry script src/update/UpdateApp.lua in %s\n", workDir.c_str());
    return true;
}

int SimulatorWin::run()
{
    startUp();
    if (_startFailure != 0)
        return _startFailure;
    if (environmentIs("ORVANE_MARK_FIRST_FRAME", "1"))
        markFirstFrame();
    return cocos2d::Application::getInstance()->run();
}
