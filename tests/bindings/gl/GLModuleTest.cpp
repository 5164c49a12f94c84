// Module gl on the EGL fixture: scripts drive OpenGL directly and read back
// what they drew; wrong arguments raise the binding library's texts; and
// without a context every function is a harmless no-op.

#include "BindingFixture.h"

#include <sstream>
#include <string>
#include <vector>

#include "support/GLFixture.h"

namespace {

// GL constants and a small program built through module gl itself.
const char kGLHelpers[] = R"lua(
GL = { COLOR_BUFFER_BIT = 0x4000, RGBA = 0x1908, UNSIGNED_BYTE = 0x1401, UNSIGNED_SHORT = 0x1403,
       FLOAT = 0x1406, ARRAY_BUFFER = 0x8892, ELEMENT_ARRAY_BUFFER = 0x8893, STATIC_DRAW = 0x88E4,
       VERTEX_SHADER = 0x8B31, FRAGMENT_SHADER = 0x8B30, COMPILE_STATUS = 0x8B81, LINK_STATUS = 0x8B82,
       POINTS = 0, BLEND = 0x0BE2 }
VS = [[
attribute vec2 a_position;
uniform vec4 u_color;
uniform ivec2 u_pair;
uniform float u_scale;
varying vec4 v_color;
void main()
{
    gl_Position = vec4(a_position * u_scale, 0.0, 1.0);
    gl_PointSize = 3.0;
    v_color = u_color + vec4(float(u_pair.x + u_pair.y) * 0.0);
}
]]
FS = [[
precision mediump float;
varying vec4 v_color;
void main() { gl_FragColor = v_color; }
]]
function compile(kind, source)
    local shader = gl._createShader(kind)
    gl._shaderSource(shader, source)
    gl._compileShader(shader)
    return shader, gl._getShaderParameter(shader, GL.COMPILE_STATUS), gl._getShaderInfoLog(shader)
end
function makeProgram()
    local program = gl._createProgram()
    gl._attachShader(program, (compile(GL.VERTEX_SHADER, VS)))
    gl._attachShader(program, (compile(GL.FRAGMENT_SHADER, FS)))
    gl._bindAttribLocation(program, 0, "a_position")
    gl._linkProgram(program)
    gl._useProgram(program)
    gl.uniform4f(gl._getUniformLocation(program, "u_color"), 1, 0, 0, 1)
    gl.uniform1f(gl._getUniformLocation(program, "u_scale"), 1)
    return program
end
-- Points from an array buffer of n vec2 (NDC), drawn in red on black.
function drawPointsFrom(buffer)
    gl.disable(GL.BLEND)
    gl.clearColor(0, 0, 0, 1)
    gl.clear(GL.COLOR_BUFFER_BIT)
    gl._bindBuffer(GL.ARRAY_BUFFER, buffer)
    gl.enableVertexAttribArray(0)
    gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0)
end
function pixelAt(x, y)
    local p = gl.readPixels(x, y, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, 4)
    return p[1] .. "," .. p[2] .. "," .. p[3] .. "," .. p[4]
end
)lua";

// Every test here works through the fixture's run(), which executes a chunk in the Lua state L and
// returns its results as text: strings quoted, tables in braces, several values joined by ", ", a
// raised error as "error: ...". Lua globals such as GL, compile or buffer survive from one run()
// to the next within a test, while locals end with their chunk. GL state changed by a script stays
// in the context, which is why TearDown has to undo it.
class GLModuleTest : public bindingtest::LuaBindingTest<GLTest>
{
protected:
    void SetUp() override
    {
        // The base goes first because the lines below already use L and run().
        LuaBindingTest::SetUp();
        // A fatal assertion inside the base SetUp only returns from that function, so the failure
        // has to be checked here before L is used.
        ASSERT_FALSE(HasFatalFailure());
        // Loaded directly rather than through run(), so that a syntax error in the helpers stops
        // the test with Lua's own message, which is then on top of the stack.
        ASSERT_EQ(luaL_dostring(L, kGLHelpers), 0) << lua_tostring(L, -1);
        // Leaves the stack empty for the run() calls that follow.
        lua_settop(L, 0);
        // The pixel positions in the drawing tests assume that normalized coordinates -1..1 span
        // the whole target, so the viewport is set explicitly for each test.
        run("gl.viewport(0, 0, " + std::to_string(kWidth) + ", " + std::to_string(kHeight) + ")");
    }

    // Runs after failed tests too. The scripts' bindings are undone while the Lua state still
    // exists, and the base class is torn down last.
    void TearDown() override
    {
        // The enums are written as numbers, so this line does not depend on the helper chunk
        // having defined its GL table. They are the ARRAY_BUFFER and ELEMENT_ARRAY_BUFFER values
        // from that table.
        run("gl._useProgram(0); gl._bindBuffer(0x8892, 0); gl._bindBuffer(0x8893, 0); gl.disableVertexAttribArray(0)");
        // Errors the tests provoked on purpose stay with the context otherwise.
        while (glGetError() != GL_NO_ERROR) {
        }
        // Scripts bind programs and textures behind the engine's back. Without this the engine
        // could skip a bind because its cache still holds the old name.
        cocos2d::GL::invalidateStateCache();
        LuaBindingTest::TearDown();
    }
};

TEST_F(GLModuleTest, ClearColourReadsBackThroughReadPixels)
{
    // The clear value 0.5 becomes 0.5 * 255 = 127.5 and is expected back as 128. The table is
    // flat, one number per byte in RGBA order.
    EXPECT_EQ(run("gl.clearColor(1, 0.5, 0, 1); gl.clear(GL.COLOR_BUFFER_BIT); "
                  "return gl.readPixels(3, 4, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, 4)"),
              "{255,128,0,255}");
    // Reads the same pixel with the fixture's own reader, so the colour check does not rest on
    // gl.readPixels alone.
    EXPECT_TRUE(colorNear(cocos2d::Color4B(255, 128, 0, 255), pixel(3, 4)));
    // The result holds n numbers, whatever the image: fewer, or more (zeros past the pixels).
    EXPECT_EQ(run("return #gl.readPixels(0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, 3)"), "3");
    // One RGBA pixel fills four entries; the fifth and sixth were asked for as well and must exist
    // as zeros.
    EXPECT_EQ(run("local t = gl.readPixels(0, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, 6); return t[5], t[6], #t"),
              "0, 0, 6");
    // A count of zero still gives a table, an empty one, and not nil.
    EXPECT_EQ(run("return gl.readPixels(0, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, 0)"), "{}");
}

TEST_F(GLModuleTest, ShadersCompileLinkAndReportTheirLogs)
{
    // The compile status comes back as the number 1, not as a boolean. The source must survive the
    // round trip through GL unchanged, line breaks included.
    EXPECT_EQ(run("local s, ok, log = compile(GL.VERTEX_SHADER, VS); return ok, gl._getShaderSource(s) == VS"),
              "1, true");
    // A failed compile raises no Lua error: the status is 0, the log has text, and the shader
    // object still exists.
    EXPECT_EQ(run("local s, ok, log = compile(GL.FRAGMENT_SHADER, 'void main() { broken }'); "
                  "return ok, #log > 0, gl.isShader(s)"),
              "0, true, true");
    // Attribute location 0 is the one makeProgram binds before linking; a binding made after the
    // link would not count until the next one. Two shaders are still attached because makeProgram
    // never detaches them, and an unknown uniform name gives -1.
    EXPECT_EQ(run("local p = makeProgram(); return gl._getProgramParameter(p, GL.LINK_STATUS), "
                  "gl.isProgram(p), #gl._getAttachedShaders(p), gl._getAttribLocation(p, 'a_position'), "
                  "gl._getUniformLocation(p, 'nothing')"),
              "1, true, 2, 0, -1");
    // A rejected object answers the presets.
    EXPECT_EQ(run("return gl._getProgramInfoLog(987654), gl._getShaderSource(987654), gl.isProgram(987654)"),
              "\"\", \"\", false");
    // Index 99 is past the program's few uniforms, so GL writes nothing and the starting values
    // come back: size -1, the same -1 seen as an unsigned 32-bit type (4294967295), and an empty
    // name.
    EXPECT_EQ(run("local p = makeProgram(); return gl._getActiveUniform(p, 99)"), "-1, 4294967295, \"\"");
    // The size is 1 because a_position is not an array, and the kind is GL's number for its
    // declared type, vec2.
    EXPECT_EQ(run("local p = makeProgram(); local size, kind, name = gl._getActiveAttrib(p, 0); "
                  "return size, kind, name"),
              "1, 35664, \"a_position\"");
}

TEST_F(GLModuleTest, UniformsReadBackByTheirType)
{
    // A program whose only uniform is `x`: active index 0 and location 0, the
    // two meanings _getUniform gives its second argument.
    run(R"lua(
        function single(declaration, use)
            local vs = "attribute vec2 a_position; uniform " .. declaration .. " x; "
                .. "void main() { gl_Position = vec4(a_position, " .. use .. ", 1.0); }"
            local program = gl._createProgram()
            gl._attachShader(program, (compile(GL.VERTEX_SHADER, vs)))
            gl._attachShader(program, (compile(GL.FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }")))
            gl._linkProgram(program)
            gl._useProgram(program)
            return program, gl._getUniformLocation(program, "x")
        end
    )lua");
    struct Case
    {
        // GLSL type placed in front of the uniform x.
        const char* declaration;
        // A float expression that ends up in gl_Position. It has to read x, or the compiler may
        // drop the uniform and its location would be -1 instead of 0.
        const char* use;
        // Lua call that stores the value; it sees the location as the local loc.
        const char* set;
        // Start of the text run() must return. For tables the closing brace is part of it, so a
        // result with extra entries does not match.
        const char* expected;
    };
    // The vector setters take location, element count, number of table entries to use, and the
    // table. Values not supplied become zero: one entry for a vec2 gives {9,0}, two for a mat3
    // give 1, 2 and seven zeros. Integer setters cut towards zero, so -3.7 is stored as -3.
    // Reading back differs by type: float vectors and matrices return all their components,
    // integer vectors just the first ({4} after setting 4, 5, 6), and a bool raises an error.
    const Case cases[] = {
        {"float", "x", "gl.uniform1f(loc, 0.5)", "{0.5}"},
        {"vec2", "x.x + x.y", "gl.uniform2f(loc, 0.5, 1.5)", "{0.5,1.5}"},
        {"vec3", "x.z", "gl.uniform3f(loc, 0.5, 1.5, 2.5)", "{0.5,1.5,2.5}"},
        {"vec4", "x.w", "gl.uniform4fv(loc, 1, 4, {1, 2, 3, 4})", "{1,2,3,4}"},
        {"vec2", "x.y", "gl.uniform2fv(loc, 1, 1, {9})", "{9,0}"},
        {"mat2", "x[0][0]", "gl.uniformMatrix2fv(loc, 0, 4, {1, 2, 3, 4})", "{1,2,3,4}"},
        {"mat3", "x[0][0]", "gl.uniformMatrix3fv(loc, 0, 2, {1, 2})", "{1,2,0,0,0,0,0,0,0}"},
        {"mat4", "x[0][0]", "gl.uniformMatrix4fv(loc, false, 3, {5, 6, 7})",
         "{5,6,7,0,0,0,0,0,0,0,0,0,0,0,0,0}"},
        {"int", "float(x)", "gl.uniform1i(loc, 7)", "{7}"},
        {"int", "float(x)", "gl.uniform1iv(loc, 1, 1, {-3.7})", "{-3}"},
        {"ivec3", "float(x.y)", "gl.uniform3iv(loc, 1, 3, {4, 5, 6})", "{4}"},
        {"ivec2", "float(x.y)", "gl.uniform2i(loc, 8, 9)", "{8}"},
        {"bool", "x ? 1.0 : 0.0", "gl.uniform1i(loc, 1)", "error: error in function 'glGetUniformfv'."},
    };
    for (const Case& c : cases) {
        // Everything goes into one chunk because p and loc are locals. The assert guards the
        // premise of the test: only at location 0 does the same number serve as both active index
        // and location.
        const std::string code = std::string("local p, loc = single('") + c.declaration + "', '" + c.use + "'); " +
                                 "assert(loc == 0, 'location ' .. loc); " + c.set + "; return gl._getUniform(p, loc)";
        const std::string result = run(code);
        // Compares just the beginning of the result, since error texts go on after the part listed
        // in the table.
        EXPECT_EQ(result.substr(0, std::string(c.expected).size()), c.expected) << c.declaration << ": " << c.set;
    }
}

// The offset counts floats, not bytes, so offset 2 starts at byte 8. The points begin as (-0.5,
// -0.5), (0, 0), (0, 0), (0.5, 0.5); replacing floats 2, 3 and 4 with 0.5, -0.5, -0.5 gives (-0.5,
// -0.5), (0.5, -0.5), (-0.5, 0), (0.5, 0.5).
TEST_F(GLModuleTest, BufferSubDataWritesAtItsFloatOffset)
{
    // Four points; floats 2..4 are replaced: the second point and the third one's x move.
    run("makeProgram(); buffer = gl._createBuffer(); gl._bindBuffer(GL.ARRAY_BUFFER, buffer); "
        "gl.bufferData(GL.ARRAY_BUFFER, 8, {-0.5, -0.5, 0, 0, 0, 0, 0.5, 0.5}, GL.STATIC_DRAW); "
        "gl.bufferSubData(GL.ARRAY_BUFFER, 2, 3, {0.5, -0.5, -0.5}); "
        "drawPointsFrom(buffer); gl.drawArrays(GL.POINTS, 0, 4); gl.finish()");
    struct Case
    {
        // Window position of a point: (ndc + 1) / 2 times the target size. On 64 by 48, -0.5 falls
        // on x = 16 and y = 12, and 0.5 on x = 48 and y = 36. The point size of 3 set in the
        // vertex shader makes the point cover this pixel.
        int x, y;
        // Includes the quotes, because pixelAt returns a string and run() quotes strings.
        const char* expected;
    };
    // The black centre matters as much as the red pixels: both middle points started there, so it
    // stays black only if each of them really moved.
    const Case cases[] = {
        {16, 12, "\"255,0,0,255\""}, // (-0.5, -0.5)
        {48, 12, "\"255,0,0,255\""}, // (0.5, -0.5): written
        {16, 24, "\"255,0,0,255\""}, // (-0.5, 0): x written, y kept
        {48, 36, "\"255,0,0,255\""}, // (0.5, 0.5)
        {32, 24, "\"0,0,0,255\""},   // (0, 0): where the second point was
    };
    // All five pixels come from the single draw above; nothing is cleared or redrawn between the
    // reads.
    for (const Case& c : cases)
        EXPECT_EQ(run("return pixelAt(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")"), c.expected)
            << c.x << "," << c.y;
}

TEST_F(GLModuleTest, DrawElementsTakesIndicesFromTheBufferOrTheTable)
{
    // Point 0 is (-0.5, -0.5) and point 1 is (0.5, 0.5). Both buffers stay bound for all the
    // cases, so the table cases also show that a bound element buffer does not take over client
    // indices.
    run("makeProgram(); buffer = gl._createBuffer(); gl._bindBuffer(GL.ARRAY_BUFFER, buffer); "
        "gl.bufferData(GL.ARRAY_BUFFER, 4, {-0.5, -0.5, 0.5, 0.5}, GL.STATIC_DRAW); "
        "elements = gl._createBuffer(); gl._bindBuffer(GL.ELEMENT_ARRAY_BUFFER, elements); "
        "gl.bufferData(GL.ELEMENT_ARRAY_BUFFER, 1, {0}, GL.STATIC_DRAW)");
    struct Case
    {
        // Arguments are mode, index count, index type, number of table entries, and the table,
        // which is left out when that number is 0.
        const char* draw;
        const char* first;  // pixel of point 0
        const char* second; // pixel of point 1
    };
    // Which points light up tells which indices were used. Indices 0, 0 light only the first point
    // and 1, 1 only the second. In the last case a count of 50 with one table entry draws index 1
    // once and then index 0 for the 49 missing entries, so both points are red.
    const Case cases[] = {
        // n = 0: the bound element buffer's indices (two shorts 0, 0: the float 0 is all zero bits).
        {"gl.drawElements(GL.POINTS, 2, GL.UNSIGNED_SHORT, 0)", "\"255,0,0,255\"", "\"0,0,0,255\""},
        // A table: client indices, though an element buffer is bound.
        {"gl.drawElements(GL.POINTS, 1, GL.UNSIGNED_SHORT, 1, {1})", "\"0,0,0,255\"", "\"255,0,0,255\""},
        {"gl.drawElements(GL.POINTS, 2, GL.UNSIGNED_BYTE, 2, {0, 1})", "\"255,0,0,255\"", "\"255,0,0,255\""},
        {"gl.drawElements(GL.POINTS, 2, 0x1405, 2, {1, 1})", "\"0,0,0,255\"", "\"255,0,0,255\""},
        // A float index type draws nothing and raises nothing.
        {"gl.drawElements(GL.POINTS, 2, GL.FLOAT, 2, {0, 1})", "\"0,0,0,255\"", "\"0,0,0,255\""},
        // A count beyond the table reads zeros, never past the array.
        {"gl.drawElements(GL.POINTS, 50, GL.UNSIGNED_SHORT, 1, {1})", "\"255,0,0,255\"", "\"255,0,0,255\""},
    };
    // drawPointsFrom clears to black before each draw, so no case sees the pixels of the one
    // before it.
    for (const Case& c : cases) {
        // The empty string means the chunk returned nothing and raised nothing, which is the part
        // that matters for the float index type.
        EXPECT_EQ(run(std::string("drawPointsFrom(buffer); ") + c.draw + "; gl.finish()"), "") << c.draw;
        EXPECT_EQ(run("return pixelAt(16, 12)"), c.first) << c.draw;
        EXPECT_EQ(run("return pixelAt(48, 36)"), c.second) << c.draw;
    }
}

TEST_F(GLModuleTest, AttributeOffsetsNeedABoundBuffer)
{
    // With a buffer bound the last argument is a byte offset and is passed on as it stands, unlike
    // the float offset of bufferSubData.
    run("local b = gl._createBuffer(); gl._bindBuffer(GL.ARRAY_BUFFER, b); "
        "gl.vertexAttribPointer(3, 2, GL.FLOAT, false, 0, 8)");
    void* pointer = nullptr;
    // Asks GL itself what it stored; for a buffer-backed attribute the offset comes back in the
    // form of a pointer.
    glGetVertexAttribPointerv(3, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    EXPECT_EQ(pointer, reinterpret_cast<void*>(8));
    // Without a buffer the number would be taken for an address: refused.
    run("gl._bindBuffer(GL.ARRAY_BUFFER, 0); gl.vertexAttribPointer(3, 2, GL.FLOAT, false, 0, 64)");
    glGetVertexAttribPointerv(3, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    // Still 8 and not 64: the refused call left the earlier attribute setting alone.
    EXPECT_EQ(pointer, reinterpret_cast<void*>(8));
}

TEST_F(GLModuleTest, StateSettersReachGL)
{
    // Empties GL's error queue, so the zero expected from gl.getError() further down speaks for
    // this test's calls and not for leftovers.
    run("while gl.getError() ~= 0 do end");
    // The masks are given as numbers; colorMask raises an error when it is handed booleans.
    run("gl.blendColor(0.5, 0.5, 0.5, 1); gl.colorMask(1, 1, 1, 0); gl.depthMask(0); gl.lineWidth(2)");
    GLfloat blend[4] = {};
    glGetFloatv(GL_BLEND_COLOR, blend);
    EXPECT_FLOAT_EQ(blend[0], 0.5f);
    EXPECT_FLOAT_EQ(blend[3], 1.0f);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0], GL_TRUE);
    EXPECT_EQ(mask[3], GL_FALSE);
    // Starts at the opposite of the expected value, so a query that wrote nothing would fail the
    // check.
    GLboolean depth = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth);
    EXPECT_EQ(depth, GL_FALSE);
    // glClear obeys the write masks, so leaving alpha and depth masked would affect later clears
    // in the same context.
    run("gl.colorMask(1, 1, 1, 1); gl.depthMask(1)");
    // Return values are evaluated from left to right, so gl.getError() is asked last and covers
    // the enable, disable and isEnabled calls before it.
    EXPECT_EQ(run("gl.enable(GL.BLEND); local on = gl.isEnabled(GL.BLEND); gl.disable(GL.BLEND); "
                  "return on, gl.isEnabled(GL.BLEND), gl.getError()"),
              "true, false, 0");
    // The parameter reads back as the value that was set: 0x2600 is 9728. The texture is bound
    // first because a generated name only counts as a texture once it has been bound.
    EXPECT_EQ(run("local t = gl._createTexture(); gl._bindTexture(0x0DE1, t); "
                  "gl.texParameteri(0x0DE1, 0x2801, 0x2600); "
                  "return gl.isTexture(t), gl.getTexParameter(0x0DE1, 0x2801)"),
              "true, 9728");
}

// The upload fills both texels; the sub-image then replaces the whole second texel at x = 1,
// although its table has two of the four bytes. That texel reads back as 70, 80, 0, 0, while the
// first keeps 10, 20, 30, 255.
TEST_F(GLModuleTest, TexturesTakeTheirBytesFromTables)
{
    // A 2x1 texture, attached to a framebuffer and read back.
    EXPECT_EQ(run("local t = gl._createTexture(); gl._bindTexture(0x0DE1, t); "
                  "gl._texImage2D(0x0DE1, 0, GL.RGBA, 2, 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, 8, "
                  "  {10, 20, 30, 255, 256 + 40, 50, 60, 255}); "
                  "gl._texSubImage2D(0x0DE1, 0, 1, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, 2, {70, 80}); "
                  "local before = {}; "
                  "local fb = gl._createFramebuffer(0); gl._bindFramebuffer(0x8D40, fb); "
                  "gl.framebufferTexture2D(0x8D40, 0x8CE0, 0x0DE1, t, 0); "
                  "local status = gl.checkFramebufferStatus(0x8D40); "
                  "local pixels = gl.readPixels(0, 0, 2, 1, GL.RGBA, GL.UNSIGNED_BYTE, 8); "
                  "gl._bindFramebuffer(0x8D40, 0); gl._deleteFramebuffer(fb); gl._deleteTexture(t); "
                  "return status, pixels, gl.isTexture(t)"),
              // The sub-image's missing bytes are zeros.
              "36053, {10,20,30,255,70,80,0,0}, false");
    // The engine's frame target is bound again for the rest of the fixture.
    cocos2d::GL::invalidateStateCache();
    // The cache is invalidated first so that this frame binds its objects afresh instead of
    // relying on names from before the script's own binds and deletes.
    frame();
}

// The context is ES 3: row lengths, skipped rows and pixels, and pixel
// buffers change where GL reads and writes an image. The arrays are sized for
// them, and a bound pixel buffer is set aside for the call.
TEST_F(GLModuleTest, PixelStoreAndPixelBuffersKeepImagesInTheirArrays)
{
    // epoxy reports the version as ten times the major number plus the minor, so 30 is ES 3.0. An
    // ES 2 context does not accept the pack and unpack parameters used below.
    ASSERT_GE(epoxy_gl_version(), 30);
    run("gl.clearColor(0, 1, 0, 1); gl.clear(GL.COLOR_BUFFER_BIT)");
    // With a row length of 1000, two skipped rows and three skipped pixels, the last pixel of the
    // 2x2 image is number (2 + 1) * 1000 + 3 + 1 = 3004, so GL writes up to byte 12020 although
    // the script wants 8 numbers. The native array must be sized for the former and the table for
    // the latter. The settings go back to 0 in the same chunk because they would affect every
    // later read.
    EXPECT_EQ(run("gl.pixelStorei(0x0D02, 1000); gl.pixelStorei(0x0D03, 2); gl.pixelStorei(0x0D04, 3); "
                  "local t = gl.readPixels(0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, 8); "
                  "gl.pixelStorei(0x0D02, 0); gl.pixelStorei(0x0D03, 0); gl.pixelStorei(0x0D04, 0); return #t"),
              "8");
    // Unpacking skips rows the table never had: GL reads zeros, never past the array.
    EXPECT_EQ(run("local t = gl._createTexture(); gl._bindTexture(0x0DE1, t); "
                  "gl.pixelStorei(0x0CF2, 50); gl.pixelStorei(0x0CF3, 3); gl.pixelStorei(0x0CF4, 5); "
                  "gl._texImage2D(0x0DE1, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, 16, "
                  "  {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}); "
                  "gl.pixelStorei(0x0CF2, 0); gl.pixelStorei(0x0CF3, 0); gl.pixelStorei(0x0CF4, 0); "
                  "local fb = gl._createFramebuffer(0); gl._bindFramebuffer(0x8D40, fb); "
                  "gl.framebufferTexture2D(0x8D40, 0x8CE0, 0x0DE1, t, 0); "
                  "local pixels = gl.readPixels(0, 0, 2, 1, GL.RGBA, GL.UNSIGNED_BYTE, 8); "
                  "gl._bindFramebuffer(0x8D40, 0); gl._deleteFramebuffer(fb); gl._deleteTexture(t); return pixels"),
              "{0,0,0,0,0,0,0,0}");
    cocos2d::GL::invalidateStateCache();
    // Draws an engine frame again, for the same reason as in the texture test: the script has left
    // its own framebuffer and texture bindings behind.
    frame();
    // A bound pack buffer: the pixels still come back in the table, and the binding stays.
    run("gl.clearColor(0, 0, 1, 1); gl.clear(GL.COLOR_BUFFER_BIT)");
    // pbo is a global because the read and the cleanup happen in later chunks. The name is
    // returned as text and compared with GL's binding below.
    const std::string buffer = run("pbo = gl._createBuffer(); gl._bindBuffer(0x88EB, pbo); "
                                   "gl.bufferData(0x88EB, 16, {}, 0x88E4); return pbo");
    // The clear to blue proves that the numbers come from the image: the buffer itself was filled
    // with zeros.
    EXPECT_EQ(run("return gl.readPixels(1, 1, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, 4)"), "{0,0,255,255}");
    GLint bound = 0;
    // GL is asked directly, because the binding must be put back after being set aside for the
    // read.
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    EXPECT_EQ(std::to_string(bound), buffer);
    // Unbound before anything else reads pixels: while a pack buffer is bound, glReadPixels treats
    // its pointer argument as an offset into that buffer.
    run("gl._bindBuffer(0x88EB, 0); gl._deleteBuffer(pbo); pbo = nil");
}

TEST_F(GLModuleTest, ExtensionsAreSplitIntoNames)
{
    // The reference list is built from GL's own string, so the test holds on any driver, whatever
    // extensions it offers.
    const char* text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(text, nullptr);
    std::istringstream words(text);
    std::vector<std::string> names;
    // Stream extraction skips runs of spaces and a trailing one, so no empty names are counted.
    for (std::string word; words >> word;)
        names.push_back(word);
    EXPECT_EQ(run("return #gl.getSupportedExtensions()"), std::to_string(names.size()));
    // Lua tables count from 1, so this is the first name and must match the first word of the
    // string.
    EXPECT_EQ(run("return gl.getSupportedExtensions()[1]"), "\"" + names.front() + "\"");
    // Returns the first name that is empty or still contains a separator, so a failure shows the
    // offending text; the fixed word comes back when there is none.
    EXPECT_EQ(run("for _, name in ipairs(gl.getSupportedExtensions()) do "
                  "if name == '' or name:find('[ ,]') then return name end end return 'clean'"),
              "\"clean\"");
}

TEST_F(GLModuleTest, NamesAreMadeAndDeleted)
{
    // isBuffer is asked after the bind because a generated name becomes a buffer object only when
    // first bound. The last value shows that the name is no longer one after deletion.
    EXPECT_EQ(run("local b = gl._createBuffer(); gl._bindBuffer(GL.ARRAY_BUFFER, b); local was = gl.isBuffer(b); "
                  "gl._deleteBuffer(b); return b > 0, was, gl.isBuffer(b)"),
              "true, true, false");
    // The renderbuffer also has to be bound before isRenderbuffer can be true. It is unbound again
    // before it is deleted.
    EXPECT_EQ(run("local r = gl._createRenderbuffer(0); gl._bindRenderbuffer(0x8D41, r); "
                  "gl.renderbufferStorage(0x8D41, 0x8056, 4, 4); local was = gl.isRenderbuffer(r); "
                  "gl._bindRenderbuffer(0x8D41, 0); gl._deleteRenderbuffer(r); return r > 0, was"),
              "true, true");
}

TEST_F(GLModuleTest, WrongArgumentsRaiseTheLibraryTexts)
{
    struct Case
    {
        // Lua code expected to raise an error.
        const char* code;
        // Beginning of the error text; a longer entry also pins the line that names the argument
        // and its type.
        const char* expected;
    };
    // The cases mix wrong counts, wrong types and an unusable value: index 99 has the right type
    // but names no active uniform. The transpose flag differs between the matrix setters:
    // uniformMatrix4fv wants a boolean and refuses 1, while uniformMatrix3fv wants a number and
    // refuses false. drawElements needs its table as soon as the entry count is not 0.
    const Case cases[] = {
        {"gl.colorMask(true, true, true, false)",
         "error: error in function 'glColorMask'.\n     argument #1 is 'boolean'; 'number' expected.\n"},
        {"gl.flush(1)", "error: error in function 'glFlush'."},
        {"gl._createFramebuffer()", "error: error in function 'glGenFramebuffers'."},
        {"gl._bindTexture(0x0DE1)", "error: error in function 'glBindTexture'."},
        {"gl.getSupportedExtensions(1)", "error: error in function 'glGetSupportedExtensions'."},
        {"gl.glEnableVertexAttribs('x')", "error: error in function 'glEnableVertexAttribs'."},
        {"gl._getUniform(makeProgram(), 99)", "error: error in function 'glGetUniformfv'."},
        {"gl.uniformMatrix4fv(0, 1, 16, {})", "error: error in function 'glUniformMatrix4fv'."},
        {"gl.uniformMatrix3fv(0, false, 9, {})", "error: error in function 'glUniformMatrix3fv'."},
        {"gl.bufferData(GL.ARRAY_BUFFER, 1, 5, GL.STATIC_DRAW)", "error: error in function 'glBufferData'."},
        {"gl.vertexAttribPointer(0, 2, GL.FLOAT, 0, 0, 0)", "error: error in function 'glVertexAttribPointer'."},
        {"gl.drawElements(GL.POINTS, 1, GL.UNSIGNED_SHORT, 1)", "error: error in function 'glDrawElements'."},
        {"gl.readPixels(0, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE)", "error: error in function 'glReadPixels'."},
        {"gl._shaderSource(1, {})", "error: error in function 'glShaderSource'."},
    };
    for (const Case& c : cases) {
        const std::string result = run(c.code);
        // Only the beginning is compared, but the message prints the whole result, so a changed
        // text can be read from the test output.
        EXPECT_EQ(result.substr(0, std::string(c.expected).size()), c.expected) << c.code << " -> " << result;
    }
    // nil passes the string and boolean checks.
    EXPECT_EQ(run("local s = gl._createShader(GL.VERTEX_SHADER); gl._shaderSource(s, nil); "
                  "gl.vertexAttribPointer(0, 2, GL.FLOAT, nil, 0, 0); return gl._getShaderSource(s)"),
              "\"\"");
}

TEST_F(GLModuleTest, WithoutAContextEveryFunctionIsAHarmlessNoOp)
{
    // The engine's context stops being current (as when its window goes).
    cocos2d::GLContext* context = cocos2d::GLContext::current();
    // The pointer is taken while the context is still current, as it is needed below to make it
    // current again.
    ASSERT_NE(context, nullptr);
    context->lost();
    // One chunk makes all the calls, and its results are kept as text until the context is back.
    // It covers setters, uploads with counts larger than their tables, and functions that must
    // return something.
    const std::string results = run(
        "gl.clearColor(1, 1, 1, 1); gl.clear(GL.COLOR_BUFFER_BIT); gl.bufferData(GL.ARRAY_BUFFER, 3, {1}, 0); "
        "gl.drawElements(GL.POINTS, 6, GL.UNSIGNED_SHORT, 0); gl.uniform4fv(0, 100, 4, {}); "
        "gl._texImage2D(0x0DE1, 0, GL.RGBA, 4, 4, 0, GL.RGBA, GL.UNSIGNED_BYTE, 0, {}); "
        "return gl._createBuffer(), gl._createFramebuffer(7), gl._createProgram(), gl.isBuffer(1), "
        "gl._getUniformLocation(1, 'x'), gl.getError(), gl._getShaderInfoLog(1), "
        "gl.readPixels(0, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, 2), gl.getSupportedExtensions(), "
        "gl._getActiveAttrib(1, 0)");
    // Comes before the checks on the results, because the rest of the test and TearDown call GL
    // again.
    ASSERT_TRUE(context->makeCurrent());
    // Without a context each function returns its starting value: _createFramebuffer gives back
    // its own argument, 7, readPixels still returns the two zeros asked for, and _getActiveAttrib
    // answers -1, 4294967295 and an empty name, just as _getActiveUniform does for a bad index.
    EXPECT_EQ(results, "0, 7, 0, false, -1, 0, \"\", {0,0}, {}, -1, 4294967295, \"\"");
    // Nothing reached GL: the clear colour was not set.
    run("gl.clear(GL.COLOR_BUFFER_BIT); while gl.getError() ~= 0 do end");
    // White here would mean that the clearColor call made without a context had taken effect after
    // all.
    EXPECT_TRUE(colorNear(cocos2d::Color4B(0, 0, 0, 255), pixel(1, 1)));
}

// Random counts, image sizes and table lengths against every function that
// fills a native array: no call may read or write past its array (run under
// AddressSanitizer by `make asan`); refused sizes only raise or do nothing.
TEST_F(GLModuleTest, ArrayFunctionsSurviveRandomCountsAndTables)
{
    // The script replaces the globals VS and FS, so makeProgram builds a program with uniform
    // arrays and matrices; its lookups of u_color and u_scale then give -1, which GL ignores. The
    // fixed seed repeats the same choices under the same random generator. Each of the 3000 rounds
    // runs one call under pcall, and only the three known kinds of message are tolerated; anything
    // else, including a readPixels table of the wrong length, is raised again and ends the script.
    // The pixel store settings are random too, so they are reset at the end.
    const std::string result = run(R"lua(
        math.randomseed(20261214)
        VS = [[
attribute vec4 a_position;
uniform vec4 u_v[8];
uniform ivec3 u_i[4];
uniform mat2 u_m2;
uniform mat3 u_m3;
uniform mat4 u_m4;
void main()
{
    gl_Position = u_m4 * a_position + u_v[7] + vec4(float(u_i[3].z) + u_m2[1][1] + u_m3[2][2]);
}
]]
        FS = "void main() { gl_FragColor = vec4(1.0); }"
        local program = makeProgram()
        local locations = {-1, 0, 1, 2, 3, 40}
        for _, name in ipairs({"u_v", "u_v[7]", "u_i", "u_i[2]", "u_m2", "u_m3", "u_m4"}) do
            locations[#locations + 1] = gl._getUniformLocation(program, name)
        end
        local buffer = gl._createBuffer()
        gl._bindBuffer(GL.ARRAY_BUFFER, buffer)
        gl._bindBuffer(GL.ELEMENT_ARRAY_BUFFER, gl._createBuffer())
        gl.bufferData(GL.ELEMENT_ARRAY_BUFFER, 4, {}, GL.STATIC_DRAW)
        local texture = gl._createTexture()
        gl._bindTexture(0x0DE1, texture)
        local engineProgram = cc.GLProgramCache:getInstance():getGLProgram("ShaderPositionColor")

        local counts = {-2147483648, -1000000000, -5, -1, 0, 1, 2, 3, 4, 7, 16, 100, 1000, 4097,
                        2147483647, 4294967295, 1e12}
        local sizes = {-1, 0, 1, 2, 3, 7, 64, 300, 4097, 100000}
        local formats = {0x1906, 0x1907, 0x1908, 0x1909, 0x190A, 0x1902, 0x1234}
        local types = {0x1401, 0x1403, 0x1405, 0x1406, 0x8363, 0x8033, 0x8034, 0x8D61, 0x9999}
        local function pick(list) return list[math.random(#list)] end
        -- Row lengths, skipped rows and pixels, alignments: pack and unpack.
        local store = {0x0D02, 0x0D03, 0x0D04, 0x0D05, 0x0CF2, 0x0CF3, 0x0CF4, 0x0CF5}
        local function count() if math.random() < 0.6 then return math.random(0, 80) end return pick(counts) end
        local function size() if math.random() < 0.6 then return math.random(0, 20) end return pick(sizes) end
        local function tbl()
            local t = {}
            for i = 1, math.random(0, 48) do t[i] = math.random(-100000, 100000) / 7 end
            if math.random() < 0.1 then t[1] = "x" end -- a non-number entry reads 0
            return t
        end
        local location = function() return pick(locations) end
        local calls = {
            function() gl.bufferData(GL.ARRAY_BUFFER, count(), tbl(), GL.STATIC_DRAW) end,
            function() gl.bufferSubData(GL.ARRAY_BUFFER, count(), count(), tbl()) end,
            function() gl.compressedTexImage2D(0x0DE1, 0, 0x8D64, size(), size(), 0, count(), count(), tbl()) end,
            function() gl.compressedTexSubImage2D(0x0DE1, 0, size(), size(), size(), size(), 0x8D64, count(), count(),
                                                  tbl()) end,
            function() gl._texImage2D(0x0DE1, 0, pick(formats), size(), size(), 0, pick(formats), pick(types),
                                      count(), tbl()) end,
            function() gl._texSubImage2D(0x0DE1, 0, size(), size(), size(), size(), pick(formats), pick(types),
                                         count(), tbl()) end,
            function()
                local n = count()
                local pixels = gl.readPixels(size(), size(), size(), size(), pick(formats), pick(types), n)
                -- Counts beyond the signed 32-bit range read as none.
                local wanted = (n >= 0 and n <= 2147483647) and n or 0
                if pixels ~= nil and #pixels ~= wanted then error("readPixels gave " .. #pixels) end
            end,
            function() gl.drawElements(0, count(), pick(types), count(), tbl()) end,
            function() gl.drawElements(0, math.random(0, 8), GL.UNSIGNED_SHORT, 0) end,
            function() gl.uniform1fv(location(), count(), count(), tbl()) end,
            function() gl.uniform2fv(location(), count(), count(), tbl()) end,
            function() gl.uniform3fv(location(), count(), count(), tbl()) end,
            function() gl.uniform4fv(location(), count(), count(), tbl()) end,
            function() gl.uniform1iv(location(), count(), count(), tbl()) end,
            function() gl.uniform2iv(location(), count(), count(), tbl()) end,
            function() gl.uniform3iv(location(), count(), count(), tbl()) end,
            function() gl.uniform4iv(location(), count(), count(), tbl()) end,
            function() gl.uniformMatrix2fv(location(), 0, count(), tbl()) end,
            function() gl.uniformMatrix3fv(location(), 1, count(), tbl()) end,
            function() gl.uniformMatrix4fv(location(), false, count(), tbl()) end,
            function() gl.vertexAttrib1fv(math.random(0, 3), count(), tbl()) end,
            function() gl.vertexAttrib2fv(math.random(0, 3), count(), tbl()) end,
            function() gl.vertexAttrib3fv(math.random(0, 3), count(), tbl()) end,
            function() gl.vertexAttrib4fv(math.random(0, 3), count(), tbl()) end,
            function() gl.pixelStorei(pick(store), pick({0, 1, 2, 4, 8, 50, 1000})) end,
            function() engineProgram:setUniformLocationWith2iv(location(), tbl(), count()) end,
            function() engineProgram:setUniformLocationWith4iv(location(), tbl(), count()) end,
            function() engineProgram:setUniformLocationWithMatrix3fv(location(), tbl(), count()) end,
            function() engineProgram:setUniformLocationWithMatrix4fv(location(), tbl(), count()) end,
        }
        local failures = 0
        for i = 1, 3000 do -- about 2% raise (allocation and parse refusals)
            local ok, message = pcall(calls[math.random(#calls)])
            if not ok then
                failures = failures + 1
                if not tostring(message):find("error in function") and not tostring(message):find("Allocate")
                   and not tostring(message):find("Parse params") then
                    error(message)
                end
            end
        end
        for _, parameter in ipairs(store) do gl.pixelStorei(parameter, 0) end
        gl.pixelStorei(0x0D05, 4)
        gl.pixelStorei(0x0CF5, 4)
        gl._deleteTexture(texture)
        gl._deleteBuffer(buffer)
        return failures < 300
    )lua");
    // True means that fewer than 300 of the 3000 calls raised. The limit keeps the test from
    // passing when most calls are refused before they reach an array; an unexpected error would
    // show here as its text.
    EXPECT_EQ(result, "true");
}

TEST_F(GLModuleTest, RegistersAllFunctionsInOrder)
{
    // Counts every entry of the module table, so adding or removing a function means changing this
    // number.
    EXPECT_EQ(run("local n = 0; for _ in pairs(gl) do n = n + 1 end; return n"), "128");
    // The module is the global gl and is not reachable as cc.gl. Some functions keep a gl prefix
    // inside the module, as glEnableVertexAttribs does.
    EXPECT_EQ(run("return type(gl.getSupportedExtensions), type(gl.glEnableVertexAttribs), type(cc.gl)"),
              "\"function\", \"function\", \"nil\"");
}

} // namespace
