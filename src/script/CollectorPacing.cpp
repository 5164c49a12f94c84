#include "script/CollectorPacing.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine/base/Log.h"
#include "script/LuaStack.h"
#include "lua.h"

namespace cocos2d {

namespace {

// What one allocation check pays off of the collector's debt.
constexpr size_t kPacedByItsCheck = 1024;

int stepCollector(lua_State* L)
{
    const auto kilobytes = static_cast<int>(reinterpret_cast<intptr_t>(lua_touserdata(L, 1)));
    lua_gc(L, LUA_GCSTEP, kilobytes);
    return 0;
}

} // namespace

void stepCollectorForAllocation(lua_State* L, size_t bytes)
{
    if (L == nullptr || bytes < kPacedByItsCheck || lua_gc(L, LUA_GCISRUNNING, 0) == 0)
        return;
    const auto kilobytes = static_cast<intptr_t>(std::min<size_t>(bytes / 1024, INT_MAX));
    // The step may run finalizers; their errors must not unwind through the
    // binding that called.
    if (lua_cpcall(L, stepCollector, reinterpret_cast<void*>(kilobytes)) != 0) {
        if (LuaStack::isScriptsStoppedError(L, -1)) { // a finalizer's os.exit
            lua_pop(L, 1);
            return;
        }
        const char* text = lua_tostring(L, -1);
        log("%s%s", kScriptErrorPrefix, text ? text : "(an error of no text in a finalizer)");
        lua_pop(L, 1);
    }
}

} // namespace cocos2d
