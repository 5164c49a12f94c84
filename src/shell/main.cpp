// The game program: the shell builds the launch configuration, opens the
// window and runs the engine's main loop until the director ends.

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "platform/Clipboard.h"
#include "shell/AppDelegate.h"
#include "shell/SimulatorWin.h"

namespace {

void onInterrupt(int)
{
    SimulatorWin::requestClose();
}

} // namespace

int main(int argc, char** argv)
{
    platform::clipboard::setMirror(std::make_shared<platform::clipboard::SdlMirror>());
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);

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
