// Wendrel <installer-url> <package-name>: downloads an installer and starts it.
#include "launcher/WendrelApp.h"

int main(int argc, char** argv)
{
    CWendrelApp app;
    return app.Run(argc, argv);
}
