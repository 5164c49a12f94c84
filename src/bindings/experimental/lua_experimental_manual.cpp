// Hand-written experimental tile map binding: getTileGIDAt of ccexp.TMXLayer,
// which gives the tile's flags as a second result.

#include "bindings/experimental/experimental_bindings.h"
#include "engine/tilemap/TMXLayer.h"
#include "script/BindingSupport.h"
#include "script/BindingErrors.h"
#include "bindings/ModuleEntries.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;

namespace {

// The argument count leaves out the layer, so the position is at stack index 2 and the flags at 3.
// One argument gives the gid and a fixed 0; two give the gid and the flags as the layer left them.
int lua_cocos2dx_experimental_TMXLayer_getTileGIDAt(lua_State* L)
{
    const char* name = "ccexp.TMXLayer:getTileGIDAt";
    // A value that is not a layer is a null one: no results; a freed layer raises.
    auto* layer = binding_support::quietReceiver<experimental::TMXLayer>(
        L, "ccexp.TMXLayer", "lua_cocos2dx_experimental_TMXLayer_getTileGIDAt");
    const int argc = binding_support::argumentCount(L);
    if (argc == 1) {
        Vec2 position;
        if (!luaval_to_vec2(L, 2, &position, name) || !layer)
            return 0;
        const uint32_t gid = layer->getTileGIDAt(position);
        // The signed cast makes a gid with its top bit set negative: 0x80000001 is pushed as
        // -2147483647.
        lua_pushnumber(L, static_cast<int32_t>(gid));
        lua_pushnumber(L, 0);
        return 2;
    }
    if (argc == 2) {
        int flags = 0;
        Vec2 position;
        const bool ok = luaval_to_vec2(L, 2, &position, name);
        // The flags are converted before the earlier result is tested, so both conversions run
        // even when the position was bad.
        if (!luaval_to_int32(L, 3, &flags, name) || !ok || !layer)
            return 0;
        // Starts with the script's flags; the layer gets its address and may overwrite it.
        TMXTileFlags stored = static_cast<TMXTileFlags>(flags);
        const uint32_t gid = layer->getTileGIDAt(position, &stored);
        // Pushed unsigned, so 0x80000001 arrives as 2147483649.
        lua_pushnumber(L, gid);
        lua_pushnumber(L, static_cast<int32_t>(stored));
        return 2;
    }
    // Reached with no argument or with more than two. It raises a Lua error, so no return follows.
    binding_support::raiseWrongCount(L, binding_support::CountFormat::Member, name, argc, 1);
}

int lua_experimental_extend_TMXLayer(lua_State* L)
{
    binding_support::extendType(L, "ccexp.TMXLayer",
                                {{"getTileGIDAt", lua_cocos2dx_experimental_TMXLayer_getTileGIDAt}});
    return 0;
}

} // namespace

int lua_experimental_manual_register_all(lua_State* L)
{
    if (!L)
        return 0;
    lua_experimental_extend_TMXLayer(L);
    return 0;
}
