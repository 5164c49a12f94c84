// Wendrel <installer-url> <package-name>: downloads an installer and starts it.
#include <csignal>

#include "launcher/WendrelApp.h"

int main(int argc, char** argv)
{
    // Past a file-size limit a write fails with EFBIG, said like a full disk,
    // instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    CWendrelApp app;
    return app.Run(argc, argv);
}
