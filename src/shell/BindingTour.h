#pragma once

#include <string>

// Opens a Lua state with the object-binding core and the registries,
// registers two small engine classes (module "demo") and runs
// <workdir>/src/binding_tour.lua, draining the autorelease pool between the
// script's frames. Returns the process exit status.
int runBindingTour(const std::string& workdir);
