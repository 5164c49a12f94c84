// For now the program runs the binding tour: the Lua host with the
// object-binding core on a bundled script. The real start-up replaces it.
#include "shell/BindingTour.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string workdir = ".";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-workdir") == 0 && i + 1 < argc) {
            workdir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [-workdir <project folder>]\n", argv[0]);
            return 2;
        }
    }
    return runBindingTour(workdir);
}
