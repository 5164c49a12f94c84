// The hand-written additions to the core classes of module cc, registered
// after the generated ones: a function of the same Lua name replaces the
// generated one. Each concern has its own file (lua_cocos2dx_*_manual.cpp);
// this one holds the entry.

#include "bindings/core/ManualBindings.h"
#include "bindings/ModuleEntries.h"

// Runs every extension step on one Lua state. It has to come after the generated bindings, because
// a step replaces functions of the same name already on a type; run earlier, its versions would be
// overwritten. The 0 it returns means that no Lua results are left on the stack.
int lua_core_manual_register_all(lua_State* L)
{
    // A null state is answered with 0 before the loop, so no step is ever handed one.
    if (!L)
        return 0;
    using Step = void (*)(lua_State*);
    // The steps run from top to bottom. Each is a plain function that takes the state and returns
    // nothing.
    static const Step steps[] = {
        lua_core_extend_Node,
        lua_core_extend_Scene,
        lua_core_extend_Layer,
        lua_core_extend_MenuItemImage,
        lua_core_extend_MenuItemLabel,
        lua_core_extend_MenuItemFont,
        lua_core_extend_MenuItemSprite,
        lua_core_extend_MenuItemToggle,
        lua_core_extend_Menu,
        lua_core_extend_Scheduler,
        lua_core_extend_Sequence,
        lua_core_extend_CallFunc,
        lua_core_extend_Spawn,
        lua_core_extend_CardinalSplineBy,
        lua_core_extend_CatmullRomBy,
        lua_core_extend_CatmullRomTo,
        lua_core_extend_BezierBy,
        lua_core_extend_BezierTo,
        lua_core_extend_DrawNode,
        lua_core_extend_Sprite,
        lua_core_extend_LayerColor,
        lua_core_extend_LayerMultiplex,
        lua_core_extend_ParticleSystem,
        lua_core_extend_FileUtils,
        lua_core_extend_UserDefault,
        lua_core_extend_GLProgram,
        lua_core_extend_Texture2D,
        lua_core_extend_SpriteBatchNode,
        lua_core_extend_EventListenerKeyboard,
        lua_core_extend_EventListenerTouchOneByOne,
        lua_core_extend_EventListenerTouchAllAtOnce,
        lua_core_extend_EventListenerMouse,
        lua_core_extend_EventListenerCustom,
        lua_core_extend_EventListenerAcceleration,
        lua_core_extend_ActionCamera,
        lua_core_extend_GridAction,
        lua_core_extend_MotionStreak,
        lua_core_extend_AtlasNode,
        lua_core_extend_ParticleBatchNode,
        lua_core_extend_Label,
        lua_core_extend_TMXTiledMap,
        lua_core_extend_Console,
        lua_core_extend_GLProgramState,
        lua_core_extend_OrbitCamera,
        lua_core_extend_TMXLayer,
        lua_core_extend_Application,
        lua_core_extend_TextureCache,
        lua_core_extend_GLView,
        lua_core_extend_Camera,
    };
    // The array takes its length from the list, so adding or dropping a line without changing this
    // number stops the build.
    static_assert(sizeof steps / sizeof steps[0] == 49, "one step per extended Lua type");
    // A step has no way to report failure. A Lua error raised inside one leaves the loop, and the
    // steps after it do not run.
    for (Step step : steps)
        step(L);
    return 0;
}
