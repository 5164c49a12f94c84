// Programs, their cache and states, and the GL state cache on a real context.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/platform/PlatformServices.h"
#include "support/GLFixture.h"
#include "support/LogCapture.h"

using namespace cocos2d;

namespace {

// CC_MVPMatrix is used without being declared, so this text compiles only with the declarations
// the engine puts in front of it. The name and type of v_texCoord must match the fragment texts,
// or the link fails.
const char* kVertex = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
varying mediump vec2 v_texCoord;
void main()
{
    gl_Position = CC_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

// Every uniform kind the setters reach; all of them feed the output so none is optimised away.
const char* kEveryKindFragment = R"(
varying mediump vec2 v_texCoord;
uniform float u_f1;
uniform vec2 u_f2;
uniform vec3 u_f3;
uniform vec4 u_f4;
uniform int u_i1;
uniform ivec2 u_i2;
uniform ivec3 u_i3;
uniform ivec4 u_i4;
uniform mat2 u_m2;
uniform mat3 u_m3;
uniform mat4 u_m4;
uniform vec2 u_array[2];
void main()
{
    float s = u_f1 + u_f2.x + u_f3.x + u_f4.x + float(u_i1 + u_i2.x + u_i3.x + u_i4.x);
    s += u_m2[0][0] + u_m3[0][0] + u_m4[0][0] + u_array[1].y;
    gl_FragColor = vec4(s) * texture2D(CC_Texture0, v_texCoord);
}
)";

// Asks GL itself for the value, so a setter that never reached the driver is noticed. count must
// be at least the number of components the uniform has (16 for a mat4), because glGetUniformfv
// writes that many and is told no buffer size. For an array, the plain name gives the first
// element only.
std::vector<float> floatsAt(GLProgram* program, const char* name, int count)
{
    std::vector<float> values(static_cast<size_t>(count));
    glGetUniformfv(program->getProgram(), program->getUniformLocation(name), values.data());
    return values;
}

// Serves samplers as well as int uniforms: a sampler's value is the number of its texture unit.
std::vector<int> intsAt(GLProgram* program, const char* name, int count)
{
    std::vector<int> values(static_cast<size_t>(count));
    glGetUniformiv(program->getProgram(), program->getUniformLocation(name), values.data());
    return values;
}

} // namespace

class GLProgramTest : public GLTest
{
};

TEST_F(GLProgramTest, EveryBuiltInProgramBuildsOnTheContext)
{
    const char* keys[] = {
        GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR,    GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP,
        GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV,
        GLProgram::SHADER_NAME_POSITION_COLOR,            GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP,
        GLProgram::SHADER_NAME_POSITION_TEXTURE,          GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR,
        GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, GLProgram::SHADER_NAME_POSITION_U_COLOR,
        GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, GLProgram::SHADER_NAME_POSITION_GRAYSCALE,
        GLProgram::SHADER_NAME_LABEL_NORMAL,              GLProgram::SHADER_NAME_LABEL_OUTLINE,
        GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW,
    };
    // Spans the whole loop, so one check after it covers the messages of each lookup.
    LogCapture logs;
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        GLProgram* program = GLProgramCache::getInstance()->getGLProgram(key);
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(program->isLinked());
        EXPECT_NE(0u, program->getProgram());
        // Asserted rather than expected, since the next check dereferences the result.
        ASSERT_NE(program->getVertexAttrib(GLProgram::ATTRIBUTE_NAME_POSITION), nullptr);
        // Vertex arrays are bound to fixed slots, so the position attribute has to sit at
        // VERTEX_ATTRIB_POSITION in each program. An index picked freely by the linker would make
        // a program read some other array.
        EXPECT_EQ(static_cast<GLuint>(VERTEX_ATTRIB_POSITION),
                  program->getVertexAttrib(GLProgram::ATTRIBUTE_NAME_POSITION)->index);
    }
    EXPECT_TRUE(logs.lines().empty());
    // The texts filters build on are the engine's own.
    EXPECT_NE(nullptr, GLProgram::createWithByteArrays(ccPositionTextureColor_noMVP_vert, ccPositionTextureColor_frag));
    EXPECT_NE(nullptr, GLProgram::createWithByteArrays(ccPositionTextureColor_vert, ccPositionTextureColor_frag));
}

TEST_F(GLProgramTest, CompileErrorsReachTheLogsAndCreateGivesNull)
{
    LogCapture logs;
    // The vertex text is good and undefined_thing is declared nowhere, so the message has to name
    // the fragment stage.
    EXPECT_EQ(nullptr, GLProgram::createWithByteArrays(kVertex, "void main() { gl_FragColor = undefined_thing; }"));
    EXPECT_TRUE(logs.contains("fragment shader failed to compile"));

    // A failed create leaves no object to question, so the program is made by hand to read its
    // logs afterwards. The test owns this reference and gives it back with release.
    auto* program = new GLProgram();
    EXPECT_FALSE(program->initWithByteArrays("void main() { nonsense }", ccPositionColor_frag));
    EXPECT_FALSE(program->getVertexShaderLog().empty());
    // Each stage keeps its own log: only the vertex text is broken, so nothing may appear here.
    EXPECT_TRUE(program->getFragmentShaderLog().empty());
    program->release();

    // Linking fails when the vertex text writes no varying the fragment text reads.
    const char* reads = "varying vec4 v_never; void main() { gl_FragColor = v_never; }";
    // Valid on its own, as a_position is the only input it needs; the mismatch with the fragment
    // text shows up only when the two are joined.
    const char* writesNothing = "attribute vec4 a_position; void main() { gl_Position = a_position; }";
    // Emptied so that the compile messages from above cannot be taken for the link message.
    logs.clear();
    EXPECT_EQ(nullptr, GLProgram::createWithByteArrays(writesNothing, reads));
    EXPECT_TRUE(logs.contains("link failed"));
}

TEST_F(GLProgramTest, VersionAndExtensionLinesStayInFront)
{
    // GLSL ES wants #version before everything else and #extension before any ordinary code, so
    // the engine's own declarations have to go in after these two lines. In version 100, fwidth
    // exists only with the derivatives extension enabled; if either line were moved or dropped,
    // compiling would fail and create would give null.
    const char* fragment = "#version 100\n#extension GL_OES_standard_derivatives : enable\n"
                           "varying mediump vec2 v_texCoord;\n"
                           "void main() { gl_FragColor = vec4(fwidth(v_texCoord.x)); }\n";
    EXPECT_NE(nullptr, GLProgram::createWithByteArrays(kVertex, fragment));
}

TEST_F(GLProgramTest, UniformAndAttributeTablesDescribeTheLinkedProgram)
{
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, kEveryKindFragment);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(program->getUniform("u_f4"), nullptr);
    EXPECT_EQ(static_cast<unsigned>(GL_FLOAT_VEC4), program->getUniform("u_f4")->type);
    EXPECT_EQ(static_cast<unsigned>(GL_FLOAT_MAT3), program->getUniform("u_m3")->type);
    ASSERT_NE(program->getUniform("u_array"), nullptr);
    // An array's size counts elements, not floats: vec2 u_array[2] gives 2, not 4. GL may report
    // such a uniform as "u_array[0]", yet the table has to answer to the plain name.
    EXPECT_EQ(2, program->getUniform("u_array")->size);
    EXPECT_EQ(nullptr, program->getUniform("u_missing"));
    ASSERT_NE(program->getVertexAttrib("a_texCoord"), nullptr);
    EXPECT_EQ(static_cast<GLuint>(VERTEX_ATTRIB_TEX_COORD), program->getVertexAttrib("a_texCoord")->index);
    EXPECT_EQ(nullptr, program->getVertexAttrib("a_color")); // not used by the texts
    EXPECT_EQ(-1, program->getUniformLocation("u_missing"));
    // The vertex text reads CC_MVPMatrix, so it has a location. Neither text reads the time
    // uniform, so it has none, and -1 is the location at which GL silently ignores a glUniform
    // call.
    EXPECT_NE(-1, program->getBuiltinUniformLocation(GLProgram::UNIFORM_MVP_MATRIX));
    EXPECT_EQ(-1, program->getBuiltinUniformLocation(GLProgram::UNIFORM_TIME));
}

TEST_F(GLProgramTest, EverySetterSizeReachesTheUniform)
{
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, kEveryKindFragment);
    ASSERT_NE(program, nullptr);
    // glUniform calls write to the program in use, so this has to come before the setters.
    program->use();
    auto at = [&](const char* name) { return program->getUniformLocation(name); };
    program->setUniformLocationWith1f(at("u_f1"), 0.5f);
    program->setUniformLocationWith2f(at("u_f2"), 1, 2);
    program->setUniformLocationWith3f(at("u_f3"), 1, 2, 3);
    program->setUniformLocationWith4f(at("u_f4"), 1, 2, 3, 4);
    program->setUniformLocationWith1i(at("u_i1"), 7);
    program->setUniformLocationWith2i(at("u_i2"), 1, 2);
    program->setUniformLocationWith3i(at("u_i3"), 1, 2, 3);
    const GLint ints[] = {5, 6, 7, 8};
    // The last argument counts vectors, not numbers: 1 stands for the four ints.
    program->setUniformLocationWith4iv(at("u_i4"), ints, 1);
    const GLfloat m2[] = {1, 2, 3, 4};
    // ES 2.0 takes matrices column by column and allows no transposing, so the numbers are
    // expected back in the order they went in.
    program->setUniformLocationWithMatrix2fv(at("u_m2"), m2, 1);
    const GLfloat m3[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    program->setUniformLocationWithMatrix3fv(at("u_m3"), m3, 1);
    Mat4 m4;
    Mat4::createTranslation(1, 2, 3, &m4);
    program->setUniformLocationWithMatrix4fv(at("u_m4"), m4.m, 1);
    const GLfloat pairs[] = {1, 2, 3, 4};
    // Two pairs fill both elements: {1, 2} goes to u_array[0] and {3, 4} to u_array[1].
    program->setUniformLocationWith2fv(at("u_array"), pairs, 2);

    EXPECT_EQ(std::vector<float>{0.5f}, floatsAt(program, "u_f1", 1));
    EXPECT_EQ((std::vector<float>{1, 2}), floatsAt(program, "u_f2", 2));
    EXPECT_EQ((std::vector<float>{1, 2, 3}), floatsAt(program, "u_f3", 3));
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), floatsAt(program, "u_f4", 4));
    EXPECT_EQ(std::vector<int>{7}, intsAt(program, "u_i1", 1));
    EXPECT_EQ((std::vector<int>{1, 2}), intsAt(program, "u_i2", 2));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), intsAt(program, "u_i3", 3));
    EXPECT_EQ((std::vector<int>{5, 6, 7, 8}), intsAt(program, "u_i4", 4));
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), floatsAt(program, "u_m2", 4));
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}), floatsAt(program, "u_m3", 9));
    EXPECT_EQ(std::vector<float>(m4.m, m4.m + 16), floatsAt(program, "u_m4", 16));
    std::vector<float> second(2);
    // glGetUniformfv returns one array element at a time, so the second is read through its own
    // location. Finding {3, 4} there shows that the count of 2 was passed on and not cut to 1.
    glGetUniformfv(program->getProgram(), glGetUniformLocation(program->getProgram(), "u_array[1]"), second.data());
    EXPECT_EQ((std::vector<float>{3, 4}), second);
}

TEST_F(GLProgramTest, BuiltinsComeFromTheDirectorProjectionAndTheModelView)
{
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, kEveryKindFragment);
    ASSERT_NE(program, nullptr);
    Mat4 modelView;
    Mat4::createTranslation(5, 6, 0, &modelView);
    program->use();
    program->setUniformsForBuiltins(modelView);
    // The projection stands on the left, so a point is first moved by (5, 6, 0) and then
    // projected. With the factors swapped, the move would be applied to projected coordinates.
    const Mat4 expected = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION) * modelView;
    const std::vector<float> mvp = floatsAt(program, "CC_MVPMatrix", 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(expected.m[i], mvp[static_cast<size_t>(i)]) << i;
    // The sampler holds a texture unit, not a texture name, so 0 means the first unit.
    EXPECT_EQ(std::vector<int>{0}, intsAt(program, "CC_Texture0", 1));
}

TEST_F(GLProgramTest, ProgramStateKeepsValuesByNameAndLocation)
{
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, kEveryKindFragment);
    ASSERT_NE(program, nullptr);
    GLProgramState* state = GLProgramState::create(program);
    // Twelve is four floats kinds, four int kinds, three matrices and u_array counted once. The
    // built-ins CC_MVPMatrix and CC_Texture0 are left out, although the linked program uses both.
    EXPECT_EQ(12, state->getUniformCount()); // the program's own uniforms, none set yet
    // A uniform the program has but nobody has set gives null, so callers must test before reading
    // a value.
    EXPECT_EQ(nullptr, state->getUniformValue("u_f1"));

    state->setUniformFloat("u_f1", 0.25f);
    state->setUniformVec3(program->getUniformLocation("u_f3"), Vec3(1, 2, 3));
    state->setUniformMat4("u_m4", Mat4::IDENTITY);
    state->setUniformInt("u_i1", 3);
    // Names the program lacks are kept as well: this one and u_not_in_program are read back below.
    state->setUniformTexture("u_unknown_sampler", 42u);
    state->setUniformFloat("u_not_in_program", 9.0f);
    ASSERT_NE(state->getUniformValue("u_f3"), nullptr); // set by location, found by name
    EXPECT_EQ(Vec3(1, 2, 3), state->getUniformValue("u_f3")->getVec3());
    EXPECT_EQ(UniformValue::Type::FLOAT, state->getUniformValue(program->getUniformLocation("u_f1"))->getType());
    EXPECT_FLOAT_EQ(9.0f, state->getUniformValue("u_not_in_program")->getFloat());
    EXPECT_EQ(42u, state->getUniformValue("u_unknown_sampler")->getTextureId());
    // The first texture set by name gets unit 1, which leaves unit 0 to CC_Texture0.
    EXPECT_EQ(1u, state->getUniformValue("u_unknown_sampler")->getTextureUnit());

    // Sends the stored values to GL. The two entries the program has no uniform for must not keep
    // the others from arriving.
    state->apply(Mat4::IDENTITY);
    EXPECT_EQ(std::vector<float>{0.25f}, floatsAt(program, "u_f1", 1));
    EXPECT_EQ((std::vector<float>{1, 2, 3}), floatsAt(program, "u_f3", 3));
    EXPECT_EQ(std::vector<int>{3}, intsAt(program, "u_i1", 1));

    // One shared state per program.
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgram(program), GLProgramState::getOrCreateWithGLProgram(program));
    // create made a separate state, so values set on it do not turn up in the one shared by users
    // of the program.
    EXPECT_NE(state, GLProgramState::getOrCreateWithGLProgram(program));
}

TEST_F(GLProgramTest, VertexAttribClientDataIsCopied)
{
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, kEveryKindFragment);
    ASSERT_NE(program, nullptr);
    GLProgramState* state = GLProgramState::create(program);
    std::vector<float> coordinates = {0, 0, 1, 0, 0, 1, 1, 1};
    // A stride of 0 means tightly packed pairs. The length is given in bytes, 8 * sizeof(float),
    // because the bare pointer does not tell how much to copy.
    state->setVertexAttribPointer("a_texCoord", 2, GL_FLOAT, GL_FALSE, 0, coordinates.data(),
                                  coordinates.size() * sizeof(float));
    // Overwriting the source tells a copy from a kept pointer: element 2 was 1 and is now -1, so
    // the check for 1.0 passes only on copied data.
    coordinates.assign(coordinates.size(), -1.0f); // the caller's array is gone or changed
    const VertexAttribValue* value = state->getVertexAttribValue("a_texCoord");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(static_cast<GLuint>(VERTEX_ATTRIB_TEX_COORD), value->getIndex());
    EXPECT_EQ(8 * sizeof(float), value->getOwnedData().size());
    EXPECT_EQ(1.0f, static_cast<const float*>(value->getPointer())[2]);
    // One bit per attribute that was set, so a single pointer gives exactly the texture coordinate
    // flag.
    EXPECT_EQ(static_cast<uint32_t>(GL::VERTEX_ATTRIB_FLAG_TEX_COORD), state->getVertexAttribsFlags());
    EXPECT_EQ(1, state->getVertexAttribCount());
    state->applyAttributes();
    GLint enabled = 0;
    glGetVertexAttribiv(VERTEX_ATTRIB_TEX_COORD, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(GL_TRUE, enabled);
}

TEST_F(GLProgramTest, CacheHoldsProgramsByKey)
{
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, kEveryKindFragment);
    GLProgramCache::getInstance()->addGLProgram(program, "ccFilterShader_test_key");
    EXPECT_EQ(program, GLProgramCache::getInstance()->getGLProgram("ccFilterShader_test_key"));
    EXPECT_EQ(nullptr, GLProgramCache::getInstance()->getGLProgram("no such key"));
    // An unknown key gives null here too, not a state without a program.
    EXPECT_EQ(nullptr, GLProgramState::getOrCreateWithGLProgramName("no such key"));
}

TEST_F(GLProgramTest, StateCacheAnswersARepeatedBindWithoutGL)
{
    // Same colour, but two textures with different names, and the name is what the binds below go
    // by.
    Texture2D* a = makeSolidTexture(Color4B(1, 2, 3, 4));
    Texture2D* b = makeSolidTexture(Color4B(1, 2, 3, 4));
    // Puts a known texture in place before the counters are read, so the next bind is certain to
    // be a repeat. Only differences are compared afterwards, as the counters are not reset here.
    GL::bindTexture2D(a->getName());
    const uint64_t hits = GL::getStateCacheHits(), misses = GL::getStateCacheMisses();
    GL::bindTexture2D(a->getName());
    EXPECT_EQ(hits + 1, GL::getStateCacheHits());
    EXPECT_EQ(misses, GL::getStateCacheMisses());
    GL::bindTexture2D(b->getName());
    EXPECT_EQ(misses + 1, GL::getStateCacheMisses());
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLint>(b->getName()), bound);

    // A deleted texture is no longer cached as bound: binding a new one with its name reaches GL.
    const GLuint name = b->getName();
    b->releaseGLTexture();
    // Deleting a bound texture sets GL's binding to 0, and ES 2.0 makes a new object when an
    // unused name is bound. The query therefore gives the name only if this call went through to
    // GL; answered from the cache, it would give 0.
    GL::bindTexture2D(name);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLint>(name), bound);

    // One and zero simply copy the source, so blending is switched off for this pair. The next
    // pair needs the destination and has to switch it on again.
    GL::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint src = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    EXPECT_EQ(GL_SRC_ALPHA, src);
}

// The cache asks the contexts rather than being told: with nothing handed
// over to the platform module, it goes quiet while no context is current and
// forgets what it knew when one becomes current again.
TEST_F(GLProgramTest, StateCacheFollowsTheCurrentContextWithNothingHandedOver)
{
    // platformServices() gives access to shared state, so a copy is kept and put back at the end
    // for the tests that follow.
    const PlatformServices handed = platformServices();
    platformServices() = PlatformServices();
    GLContext* context = GLContext::current();
    ASSERT_NE(context, nullptr);
    Texture2D* a = makeSolidTexture(Color4B(1, 2, 3, 4));
    Texture2D* b = makeSolidTexture(Color4B(5, 6, 7, 8));
    GL::bindTexture2D(a->getName());
    GLint bound = 0;

    context->lost();
    GL::bindTexture2D(b->getName()); // no context: nothing reaches GL
    // Asked directly, GL still answers after lost(), and it still has the first texture bound. The
    // bind just above was therefore held back by the engine and not by the driver.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLint>(a->getName()), bound);

    ASSERT_TRUE(context->makeCurrent());
    // Changes the binding without the cache knowing. If it still believed the first texture to be
    // bound, it would skip the next bind and the query would give 0.
    glBindTexture(GL_TEXTURE_2D, 0); // what another user of the context might leave
    GL::bindTexture2D(a->getName());
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLint>(a->getName()), bound) << "the cache answered from before the context changed";
    platformServices() = handed;
}

TEST_F(GLProgramTest, CountsBeyondTheUniformReadNoFurtherThanItsSize)
{
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, kEveryKindFragment);
    ASSERT_NE(program, nullptr);
    program->use();
    // Only as many values as the uniform holds are read (the leak and bounds
    // checkers watch these buffers in the sanitizer run).
    const std::vector<GLfloat> four = {1, 2, 3, 4};
    // The uniform holds one vec4, so four floats are read. Taken at its word, the count would ask
    // for 400 million floats from a buffer of four.
    program->setUniformLocationWith4fv(program->getUniformLocation("u_f4"), four.data(), 100000000u);
    EXPECT_EQ(four, floatsAt(program, "u_f4", 4));
    const std::vector<GLfloat> pairs = {5, 6, 7, 8};
    // This count is also larger than a signed 32-bit integer can hold and would turn negative if
    // converted before being limited. The limit is the array's two elements, which is exactly the
    // four floats in the buffer.
    program->setUniformLocationWith2fv(program->getUniformLocation("u_array"), pairs.data(), 4000000000u);
    EXPECT_EQ((std::vector<float>{5, 6}), floatsAt(program, "u_array", 2));
}
