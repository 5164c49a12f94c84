// cc.GLProgram's hand-written methods and cc.GLProgramState's
// setVertexAttribPointer on the EGL fixture: Lua arrays become the engine's
// uniform arrays (read back from GL), sizes are checked before allocating,
// and client vertex data is copied into the state.

#include "BindingFixture.h"

#include "support/GLFixture.h"
#include "support/TempDir.h"
#include "engine/renderer/GLProgramState.h"

namespace {

// Drives the shader program bindings from Lua and checks what they leave behind in C++ and GL.
// SetUp writes the two shaders to a temp directory and has a script create and link the program,
// which stays in the Lua global p while the fixture keeps a raw pointer to it. Tests pass snippets
// to run, which hands results or errors back as text, then read uniforms from GL or attribute
// values from the program state. The shader output depends on each uniform declared here, so the
// linker has no ground to drop one.
const char kVertexShader[] = R"(
attribute vec4 a_position;
uniform ivec2 u_pairs[2];
uniform mat4 u_matrix;
uniform mat3 u_middle;
uniform float u_alpha;
uniform vec4 u_tint;
varying lowp vec4 v_color;
void main()
{
    gl_Position = CC_MVPMatrix * u_matrix * a_position;
    v_color = u_tint * u_alpha + vec4(float(u_pairs[0].x + u_pairs[1].y), u_middle[0][0], u_middle[2][2], 0.0) * 0.001;
}
)";

const char kFragmentShader[] = R"(
varying lowp vec4 v_color;
void main() { gl_FragColor = v_color; }
)";

class GLProgramBindingsTest : public bindingtest::LuaBindingTest<GLTest>
{
protected:
    // A fatal assertion inside the base SetUp returns from that function alone, so HasFatalFailure
    // is tested before anything here relies on what the base prepared.
    void SetUp() override
    {
        LuaBindingTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        const std::string vertex = files.write("shader.vsh", kVertexShader);
        const std::string fragment = files.write("shader.fsh", kFragmentShader);
        // Created programs are linked by the script, after binding their attributes.
        ASSERT_EQ(run("p = cc.GLProgram:create('" + vertex + "', '" + fragment + "'); "
                      "p:bindAttribLocation('a_position', 0); p:link(); p:updateUniforms(); return tolua.type(p)"),
                  "\"cc.GLProgram\"");
        // Clearing the stack drops the pushed userdata, not the program: the global p still refers
        // to it until TearDown sets it to nil.
        lua_getglobal(L, "p");
        program = static_cast<cocos2d::GLProgram*>(tolua_tousertype(L, -1, nullptr));
        lua_settop(L, 0);
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->isLinked()) << program->getProgramLog();
    }

    void TearDown() override
    {
        // Both globals are cleared while the Lua state still exists, ahead of the base class.
        // Tests that never set state lose nothing by it.
        run("p = nil; state = nil");
        LuaBindingTest::TearDown();
    }

    // GL writes as many components as the uniform's type has, whatever count says, so the buffer
    // has room for the 16 of a mat4 and is trimmed afterwards. A name such as u_pairs[1] selects
    // one array element, so pairs are read one at a time.
    std::vector<GLint> ints(const char* name, int count)
    {
        std::vector<GLint> values(16, 0);
        glGetUniformiv(program->getProgram(), program->getUniformLocation(name), values.data());
        values.resize(static_cast<size_t>(count));
        return values;
    }

    // Works like ints: asked for one value of the mat3, it lets GL write nine and keeps the first.
    std::vector<GLfloat> floats(const char* name, int count)
    {
        std::vector<GLfloat> values(16, 0);
        glGetUniformfv(program->getProgram(), program->getUniformLocation(name), values.data());
        values.resize(static_cast<size_t>(count));
        return values;
    }

    TempDir files;
    cocos2d::GLProgram* program = nullptr;
};

TEST_F(GLProgramBindingsTest, DescribesItsUniformsAndAttributes)
{
    EXPECT_EQ(run("return p:getProgram() == " + std::to_string(program->getProgram())), "true");
    EXPECT_EQ(run("local u = p:getUniform('u_tint'); return u.name, u.size, u.type, u.location == " +
                  std::to_string(program->getUniformLocation("u_tint"))),
              "\"u_tint\", 1, 35666, true");
    EXPECT_EQ(run("return p:getUniform('missing'), p:getVertexAttrib('missing')"), "nil, nil");
    EXPECT_EQ(run("local a = p:getVertexAttrib('a_position'); return a.name, a.index, a.type"),
              "\"a_position\", 0, 35666");
    // The empty text means that the snippet returned no value at all, unlike the nil that an
    // unknown name gives above.
    EXPECT_EQ(run("return p:getUniform({})"), "");
}

TEST_F(GLProgramBindingsTest, ArraySettersPassTheTableInOrder)
{
    // The last argument counts vectors, not numbers: 2 pairs take 4 entries. 3.9 arrives as 3, so
    // the fraction is cut off, not rounded.
    EXPECT_EQ(run("return p:setUniformLocationWith2iv(p:getUniform('u_pairs').location, {1, 2, 3.9, -4}, 2) == p"),
              "true");
    EXPECT_EQ(ints("u_pairs[0]", 2), (std::vector<GLint>{1, 2}));
    EXPECT_EQ(ints("u_pairs[1]", 2), (std::vector<GLint>{3, -4}));
    // Missing entries are 0.
    run("p:setUniformLocationWithMatrix4fv(p:getUniform('u_matrix').location, {1, 2, 3}, 1)");
    // The three values fill the start of the first column. A transposing call would have put them
    // at indices 0, 4 and 8.
    EXPECT_EQ(floats("u_matrix", 16),
              (std::vector<GLfloat>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    run("p:setUniformLocationWithMatrix3fv(p:getUniform('u_middle').location, {9, 8, 7, 6, 5, 4, 3, 2, 1}, 1)");
    EXPECT_EQ(floats("u_middle", 9), (std::vector<GLfloat>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // n = 0 sends nothing.
    run("p:setUniformLocationWithMatrix3fv(p:getUniform('u_middle').location, {}, 0)");
    // The 9 left by the earlier call shows that the empty table was not sent as zeros, so this
    // check must run after it.
    EXPECT_EQ(floats("u_middle", 1), (std::vector<GLfloat>{9}));
}

TEST_F(GLProgramBindingsTest, F32SetsOneToFourFloats)
{
    run("p:setUniformLocationF32(p:getUniform('u_alpha').location, 0.5)");
    EXPECT_EQ(floats("u_alpha", 1), (std::vector<GLfloat>{0.5f}));
    run("p:setUniformLocationF32(p:getUniform('u_tint').location, 0.25, 0.5, 0.75, 1)");
    EXPECT_EQ(floats("u_tint", 4), (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST_F(GLProgramBindingsTest, WrongCallsRaiseTheirTexts)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // Texts are compared whole, so odd spacing, spelling and line ends count. The two huge sizes
    // must raise an error before any allocation: 2147483648 vectors of 4 ints make 2^33 entries,
    // which would wrap to 0 in 32 bits. The last row uses a dot call to pass a cc.Node as self.
    const Case cases[] = {
        {"p:setUniformLocationWith3iv(0, {}, 'x')",
         "error: Parse params error in the lua_cocos2dx_GLProgram_setUniformLocationWith3iv"},
        {"p:setUniformLocationWith4iv({}, {}, 1)",
         "error: Parse params error in the lua_cocos2dx_GLProgram_setUniformLocationWith4iv"},
        {"p:setUniformLocationWithMatrix4fv(0, {}, 4294967295)",
         "error: Allocate matrixArry in the lua_cocos2dx_GLProgram_setUniformLocationWithMatrix4fv failed!"},
        {"p:setUniformLocationWith4iv(0, {}, 2147483648)",
         "error: Allocate intArray in the lua_cocos2dx_GLProgram_setUniformLocationWith4iv failed!"},
        {"p:setUniformLocationWith2iv(0, {})",
         "error: cc.GLProgram:setUniformLocationWith2iv has wrong number of arguments: 2, was expecting 3 \n"},
        {"p:getProgram(1)", "error: cc.GLProgram:getProgram has wrong number of arguments: 1, was expecting 0\n"},
        {"p:getUniform()",
         "error: cc.GLProgram:getUniform:getUniform has wrong number of arguments: 0, was expecting 1 \n"},
        {"p:setUniformLocationF32(0)",
         "error:  cc.GLProgram:setUniformLocationF32 has wrong number of arguments: 1, was expecting 2\n"},
        {"cc.GLProgram:create('a')", "error: cc.GLProgram:create wrong number of arguments: 1, was expecting 2\n"},
        {"cc.GLProgram.getProgram(cc.Node:create())",
         "error: invalid 'cobj' in function 'lua_cocos2dx_GLProgram_getProgram'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(GLProgramBindingsTest, VertexAttribPointerCopiesClientData)
{
    run("state = cc.GLProgramState:create(p)");
    lua_getglobal(L, "state");
    auto* state = static_cast<cocos2d::GLProgramState*>(tolua_tousertype(L, -1, nullptr));
    lua_settop(L, 0);
    ASSERT_NE(state, nullptr);

    EXPECT_EQ(run("return state:setVertexAttribPointer('a_position', 2, 0x1406, false, 0, {1, 2, 3, 4}, 4) == state"),
              "true");
    const cocos2d::VertexAttribValue* value = state->getVertexAttribValue("a_position");
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(value->getOwnedData().size(), 4 * sizeof(GLfloat));
    const auto* copied = reinterpret_cast<const GLfloat*>(value->getOwnedData().data());
    EXPECT_EQ(std::vector<GLfloat>(copied, copied + 4), (std::vector<GLfloat>{1, 2, 3, 4}));
    // The pointer leads into the state's own copy, so it does not depend on the Lua table, which
    // may be collected after the call.
    EXPECT_EQ(value->getPointer(), value->getOwnedData().data());

    // The offset form keeps a pointer value into the bound buffer.
    run("state:setVertexAttribPointer('a_position', 2, 0x1406, true, 8, 16)");
    value = state->getVertexAttribValue("a_position");
    EXPECT_EQ(value->getPointer(), reinterpret_cast<const GLvoid*>(16));
    EXPECT_EQ(value->getStride(), 8);
    EXPECT_EQ(value->isNormalized(), GL_TRUE);

    EXPECT_EQ(run("state:setVertexAttribPointer('a_position', 2, 0x1406, false, 0, {1, 2, 3, 4, 5}, 6)"),
              "error: table size is  5,but input size is 6 \n");
    // The count leaves out self. Six arguments make the offset form; the table form adds a
    // seventh, the number of entries.
    EXPECT_EQ(run("state:setVertexAttribPointer('a_position', 2)"),
              "error: cc.GLProgramState:setVertexAttribPointer has wrong number of arguments: 2, was expecting 6 \n");
    // A value that does not convert: nothing happens, nothing is returned.
    EXPECT_EQ(run("return state:setVertexAttribPointer('a_position', 2, 0x1406, false, 0, 'x')"), "");
}

} // namespace
