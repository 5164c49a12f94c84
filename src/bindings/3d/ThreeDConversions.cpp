/*
 * Copies the four numbers of a mesh vertex attribute into a new Lua table left on top of the
 * stack, or pushes nothing for a null state.
 */
#include "bindings/3d/ThreeDConversions.h"

#include "engine/3d/MeshVertexAttrib.h"
#include "script/conversions/LuaTableAccess.h"

using namespace cocos2d;
using namespace cocos2d::lua_table_access;

void mesh_vertex_attrib_to_luaval(lua_State* L, const MeshVertexAttrib& attrib)
{
    if (!L)
        return;
    lua_newtable(L);
    setNumber(L, "size", attrib.size);
    setNumber(L, "type", attrib.type);
    setNumber(L, "vertexAttrib", attrib.vertexAttrib);
    setNumber(L, "attribSizeBytes", attrib.attribSizeBytes);
}
