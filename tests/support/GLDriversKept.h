// Under the leak checker: the GL libraries SDL loads for a window (the EGL or
// GLX vendor library, its dispatch and the Mesa driver) keep blocks past SDL's
// unloading of them. Once unloaded, their globals are no longer scanned and
// their frames cannot be named, so those blocks would look like anyone's.
// Keeping every library loaded for the rest of the process leaves them
// reachable as they are in a running program, while every block a test
// allocates itself stays checked. Call once a window has its GL context.
#pragma once

#include "engine/base/AddressSanitizer.h"

#if ORVANE_ADDRESS_SANITIZER
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>
#endif

inline void keepGLDriversLoaded()
{
#if ORVANE_ADDRESS_SANITIZER
    std::vector<std::string> loaded;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* names) {
            if (info->dlpi_name && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
            return 0;
        },
        &loaded);
    // Outside the walk: it holds the loader's lock.
    for (const std::string& library : loaded)
        dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}
