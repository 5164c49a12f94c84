// The game program: the shell builds the launch configuration, opens the
// window and runs the engine's main loop until the director ends.

#include <signal.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "platform/Clipboard.h"
#include "platform/ProgramPaths.h"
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

} // namespace

int main(int argc, char** argv)
{
    platform::clipboard::setMirror(std::make_shared<platform::clipboard::SdlMirror>());
    watchCloseSignals();
    // Before anything can replace the program file: a restart starts it by this path.
    platform::programFilePath();

    SimulatorWin* shell = SimulatorWin::getInstance();
    // The command line is UTF-8 already; it is taken as it is.
    shell->setArguments(std::vector<std::string>(argv, argv + argc));
    const int result = shell->run();

    // The Exit menu and a frame limit end the director without the shutdown
    // steps; the network thread must not outlive the loop.
    shutdownGameServices();
    cocos2d::setLogSink(nullptr);
    return result;
}
