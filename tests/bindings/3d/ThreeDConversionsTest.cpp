// The 3D module's mesh vertex attribute crossing into Lua.
#include "bindings/3d/ThreeDConversions.h"
#include "engine/3d/MeshVertexAttrib.h"
#include "script/conversions/ConversionsFixture.h"

using namespace cocos2d;

namespace {

using ThreeDConversionTest = ConversionLuaTest;

// Fills an attribute with four different values, so swapped fields would show, and reads them back
// from the Lua table; the type 0x1406 arrives as decimal 5126.
TEST_F(ThreeDConversionTest, MeshVertexAttribPushesItsFields)
{
    MeshVertexAttrib attrib;
    attrib.size = 3;
    attrib.type = 0x1406;
    attrib.vertexAttrib = 2;
    attrib.attribSizeBytes = 12;
    expectWritersPushOneValue({{"mesh_vertex_attrib", [&](lua_State* L) { mesh_vertex_attrib_to_luaval(L, attrib); }}});
    mesh_vertex_attrib_to_luaval(L(), attrib);
    EXPECT_TRUE(check("return v.size == 3 and v.type == 5126 and v.vertexAttrib == 2 and v.attribSizeBytes == 12"));
    // With a null state there is nothing to compare; the test passes if the call returns.
    mesh_vertex_attrib_to_luaval(nullptr, attrib);
}

}  // namespace
