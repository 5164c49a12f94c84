// The game program: the shell builds the launch configuration, opens the
// window and runs the engine's main loop until the director ends.

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "platform/Clipboard.h"
#include "platform/ProgramPaths.h"
#include "platform/SdlEnd.h"
#include "script/LuaEngine.h"
#include "shell/AppDelegate.h"
#include "shell/SimulatorWin.h"

namespace {

constexpr int kCloseSignals[] = {SIGINT, SIGTERM};

// The first signal asks the window pump to close; the handler is then gone,
// so a second one ends the program even when a script never returns.
extern "C" void onInterrupt(int)
{
    SimulatorWin::requestClose();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signal : kCloseSignals)
        sigaction(signal, &fallback, nullptr);
}

void watchCloseSignals()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : kCloseSignals)
        sigaction(signal, &action, nullptr);
}

constexpr char kUsage[] =
    "usage: Orvane [-workdir <project>] [options]\n"
    "       Orvane <project>\n"
    "\n"
    "Runs a game project: its config.json, its scripts under src/ (the entry is\n"
    "src/update/UpdateApp.lua) and its resources.\n"
    "\n"
    "options:\n"
    "  -workdir <folder>        the project folder\n"
    "  -entry <file>            passed on to a restart only; the entry is always\n"
    "                           src/update/UpdateApp.lua\n"
    "  -writable-path <folder>  where the game writes its files\n"
    "  -resolution <W>x<H>      the window's size; -scale <n> zooms it\n"
    "  -landscape, -portrait    the orientation\n"
    "  -write-debug-log <file>  copy the log to a file\n"
    "  -console enable|disable  the console (F3 shows and hides it)\n"
    "  -position <X>,<Y>        the window's place on the screen\n"
    "  -retina-display          a double-density frame\n"
    "  -search-path <a;b;...>   passed on to a restart only; the game's search\n"
    "                           paths do not change\n"
    "\n"
    "environment:\n"
    "  ORVANE_WINDOW=headless|sdl   the window back end (SDL when a display is set)\n"
    "  ORVANE_INPUT_SCRIPT=<file>   scripted keys, swipes and taps\n"
    "  ORVANE_GL=none               draw nothing (no GL context)\n"
    "  ORVANE_FRAMES=<n>            end after n frames\n"
    "  ORVANE_VIRTUAL_TIME=1        frames follow each other without waiting\n"
    "  ORVANE_UPDATE_MIN_RATE=<n>   the update download's floor in bytes a second\n"
    "                               (1024; 0 turns it off), counted after\n"
    "  ORVANE_UPDATE_MIN_RATE_AFTER=<s>  seconds (120)\n"
    "  ORVANE_MARK_FIRST_FRAME=1    print \"Orvane: first frame drawn\" once it is\n"
    "  ORVANE_CONSOLE=shown         the console starts shown\n"
    "  ORVANE_SCREEN_DPI=<n>        the headless screen's DPI (96)\n"
    "  ORVANE_SPEECH_ECHO=1         print spoken texts to the terminal\n"
    "  ORVANE_SCRIPT_KEY, ORVANE_SCRIPT_SIGN   the script cipher's key and sign\n"
    "\n"
    "log:\n"
    "  The log (release_print, the engine's warnings) goes to the console, which\n"
    "  is this terminal and starts hidden: F3 in the window or ORVANE_CONSOLE=shown\n"
    "  shows it; -write-debug-log <file> copies it to a file. Script errors\n"
    "  ([LUA ERROR] with a traceback) always reach standard error; one that\n"
    "  repeats is printed once, then how often it came again.\n"
    "\n"
    "exit codes: 0 the game ended; 1 the work folder does not exist;\n"
    "            2 the input script cannot be run; a script's os.exit(n): n\n";

bool asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit a write fails with EFBIG, said like a full disk,
    // instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Whatever ends the process through std::exit still gives SDL back.
    platform::endSdlAtExit();
    // The engine's lower modules get the director's services (scheduler,
    // main-thread queue, view, texture cache, renderer) before anything of
    // the engine is made.
    cocos2d::Director::handServicesDown();
    platform::clipboard::setMirror(std::make_shared<platform::clipboard::SdlMirror>());
    watchCloseSignals();
    // Before anything can replace the program file: a restart starts it by this path.
    platform::programFilePath();

    SimulatorWin* shell = SimulatorWin::getInstance();
    // The command line is UTF-8 already; it is taken as it is.
    shell->setArguments(std::vector<std::string>(argv, argv + argc));
    int result = shell->run();

    // The Exit menu, a frame limit and a script's os.exit end the director
    // without the shutdown steps; the network thread must not outlive the loop.
    shutdownGameServices();
    // Once nothing runs scripts any more: the state's collectors free what
    // the scripts held, the C modules' buffers too.
    cocos2d::LuaEngine::destroyInstance();
    cocos2d::setLogSink(nullptr);
    // Last: the speech sink, sound and window are done with SDL.
    platform::endSdl();
    // Asked for by a script, also from a finalizer of the close.
    if (cocos2d::LuaEngine::exitRequested())
        result = cocos2d::LuaEngine::exitStatus();
    return result;
}
