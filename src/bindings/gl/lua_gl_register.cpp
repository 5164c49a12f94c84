// The GL corner of the bindings: class cc.GLNode, module cc.DrawPrimitives
// and the global module gl (lua_gl_register_all), and the draw-handler
// methods of cc.GLNode (lua_glnode_extend, run later, once the class exists).

#include <new>

#include "bindings/gl/GLArguments.h"
#include "bindings/gl/GLNode.h"
#include "bindings/gl/lua_draw_primitives.h"
#include "bindings/gl/lua_opengl.h"
#include "engine/renderer/GLProgram.h"
#include "bindings/ModuleEntries.h"
#include "script/BindingSupport.h"
#include "script/LuaCallback.h"
#include "script/ScriptHandlerMgr.h"
#include "script/registry/ObjectRegistry.h"

using cocos2d::ScriptHandlerMgr;

namespace {

constexpr auto kDrawHandler = ScriptHandlerMgr::HandlerType::GLNODE_DRAW;

int create(lua_State* L)
{
    binding_support::checkArguments(L, "c", "create", {"cc.GLNode"});
    GLNode* node = new (std::nothrow) GLNode();
    if (!node)
        return 0;
    node->autorelease();
    return binding_support::pushObjectById(L, node, "cc.GLNode");
}

int setShaderProgram(lua_State* L)
{
    binding_support::checkArguments(L, "uu", "setShaderProgram", {"cc.GLNode", "cc.GLProgram"});
    auto* node = binding_support::checkedSelf<GLNode>(L, "setShaderProgram");
    node->setGLProgram(binding_support::objectOrNil<cocos2d::GLProgram>(L, 2, "cc.GLProgram", "setShaderProgram"));
    return 0;
}

int registerScriptDrawHandler(lua_State* L)
{
    binding_support::checkArguments(L, "uF", "registerScriptDrawHandler", {"cc.GLNode"});
    // Nil files nothing (the handler records ignore a null object); a freed node raises.
    auto* node = binding_support::receiverOrNil<GLNode>(L, "cc.GLNode", "registerScriptDrawHandler");
    binding_support::fileHandler(L, 2, node, kDrawHandler);
    return 0;
}

int unregisterScriptDrawHandler(lua_State* L)
{
    binding_support::checkArguments(L, "u", "unregisterScriptDrawHandler", {"cc.GLNode"});
    if (auto* node = binding_support::receiverOrNil<GLNode>(L, "cc.GLNode", "unregisterScriptDrawHandler"))
        binding_support::removeFiledHandler(node, kDrawHandler);
    return 0;
}

// Nodes reach scripts by object id and are never registered for collection:
// their lifetime is the engine's reference count (the scene may still hold a
// node no script refers to), so the collector leaves them alone.
int collectGLNode(lua_State*)
{
    return 0;
}

} // namespace

int lua_gl_register_all(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "cc.GLNode");
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_cclass(L, "GLNode", "cc.GLNode", "cc.Node", collectGLNode);
    tolua_beginmodule(L, "GLNode");
    tolua_function(L, "create", create);
    tolua_function(L, "setShaderProgram", setShaderProgram);
    tolua_endmodule(L);
    tolua_module(L, "DrawPrimitives", 0);
    tolua_beginmodule(L, "DrawPrimitives");
    lua_draw_primitives_register_functions(L);
    tolua_endmodule(L);
    tolua_endmodule(L);
    tolua_module(L, "gl", 0);
    tolua_beginmodule(L, "gl");
    lua_gl_register_functions(L);
    tolua_endmodule(L);
    return 1;
}

int lua_glnode_extend(lua_State* L)
{
    if (!L)
        return 0;
    binding_support::extendType(L, "cc.GLNode",
                                {
                                    {"registerScriptDrawHandler", registerScriptDrawHandler},
                                    {"unregisterScriptDrawHandler", unregisterScriptDrawHandler},
                                });
    return 1;
}
