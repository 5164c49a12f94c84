/*
 * Collects the binding entry functions into three ordered lists for the Lua host, and registers
 * the game's own modules directly. Building the lists calls none of the entries: they run later,
 * when the host walks each list with its Lua state. The game's modules skip the lists and run at
 * once on the state they are given, so that call belongs after the host's steps.
 */
#include "bindings/ProgramBindings.h"

#include "bindings/ModuleEntries.h"
#include "bindings/game/MusicManager_bindings.h"
#include "bindings/game/updater_bindings.h"
#include "bindings/gestures/FingerGestures_bindings.h"
#include "bindings/gestures/InteractiveClass_bindings.h"
#include "bindings/gestures/lua_FingerGestures_manual.h"
#include "bindings/gestures/lua_InteractiveClass_manual.h"
#include "extensions/ExtensionModules.h"
#include "game/memcomm/MemoryCommunicate.h"
#include "game/pb/ProtobufWire.h"
#include "game/services/ProgramGlobals.h"

// One entry per line, in both functions below:
// tests/support/check_registration_symbols.sh reads the names to check that
// every program carries them as strong symbols.
LuaBindingSteps programLuaBindingSteps()
{
    LuaBindingSteps steps;
    // Each manual entry stands after the entry of the same name without "manual"; keep that order
    // when adding a pair.
    steps.stackSets = {
        lua_core_register_all,
        lua_gl_register_all,
        lua_core_manual_register_all,
        lua_utils_register_all,
        lua_math_register_all,
        lua_experimental_register_all,
        lua_experimental_manual_register_all,
        lua_glnode_extend,
        lua_physics_register_all,
        lua_physics_manual_register_all,
        lua_deprecated_register_all,
        lua_deprecated_extras_register_all,
    };
    // Unlike the stack sets, one entry can cover a whole module: lua_module_register_3d runs its
    // generated and its hand-written parts itself.
    steps.moduleSteps = {
        lua_module_register_cocosdenshion,
        lua_module_register_network,
        lua_module_register_cocosbuilder,
        lua_module_register_studio,
        lua_module_register_ui,
        lua_module_register_extension,
        lua_module_register_spine,
        lua_module_register_3d,
        lua_module_register_audioengine,
    };
    steps.extensionSteps = {
        lua_zip_and_touch_register_all,
        lua_extra_register_all,
        lua_filters_register_all,
        lua_nanovg_register_all,
        lua_nanovg_manual_register_all,
        lua_helperfunc_register_all,
    };
    return steps;
}

void installProgramLuaBindingSteps()
{
    setLuaBindingSteps(programLuaBindingSteps());
}

void lua_game_modules_register(lua_State* L)
{
    lua_updater_register_all(L);
    lua_InteractiveClass_register_all(L);
    lua_FingerGestures_register_all(L);
    lua_MusicManager_register_all(L);
    lua_register_MemComm(L);
    lua_register_pb(L);
    // These two add to the InteractiveClass and FingerGestures modules, so they stay below the
    // calls that register those.
    lua_InteractiveClass_manual_register_all(L);
    lua_FingerGestures_manual_register_all(L);
    lua_register_program_globals(L);
}
