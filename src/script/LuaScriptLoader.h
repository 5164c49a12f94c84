#pragma once

#include <string>

extern "C" {
#include "lua.h"
}

// The module loader that require uses (installed by the stack's init as
// entry 2 of package.loaders). For the module name a.b it probes, per
// package.path entry, <prefix>a/b.luac and then <prefix>a/b.lua through the
// engine's file utilities and returns the compiled chunk; a file that does
// not compile or decipher raises its message ("failed to decipher chunk
// '<file>'") as require's error; no result when no entry gives a file.
int lua_module_loader(lua_State* L);

namespace cocos2d {

// The name without its script extension: cut at the last ".luac" wherever
// it stands, else a trailing ".lua" removed.
std::string stripScriptExtension(const std::string& name);

} // namespace cocos2d
