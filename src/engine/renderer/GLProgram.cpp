/*
 * Turns a pair of shader texts into a linked GL program, either at once or, without GL, at the
 * first use that finds a context, and uploads uniform values to it. compile() makes the GL
 * objects, link() joins them and fills the uniform and attribute tables, and updateUniforms()
 * picks out the built-in locations that setUniformsForBuiltins() writes to. Lookups and use() go
 * through realize(), which runs those steps from the kept texts if they are still to be done.
 * Setters compare against the last bytes sent to a location, so an unchanged value costs no
 * upload. A value set before the program is linked is dropped.
 */
#include "engine/renderer/GLProgram.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/renderer/GLDevice.h"
#include "engine/renderer/RendererServices.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {

const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP = "ShaderPositionTextureColor_noMVP";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST = "ShaderPositionTextureColorAlphaTest";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV = "ShaderPositionTextureColorAlphaTest_NoMV";
const char* GLProgram::SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
const char* GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP = "ShaderPositionColor_noMVP";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR = "ShaderPositionTexture_uColor";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
const char* GLProgram::SHADER_NAME_POSITION_U_COLOR = "ShaderPosition_uColor";
const char* GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR = "ShaderPositionLengthTextureColor";
const char* GLProgram::SHADER_NAME_POSITION_GRAYSCALE = "ShaderUIGrayScale";
const char* GLProgram::SHADER_NAME_LABEL_NORMAL = "ShaderLabelNormal";
const char* GLProgram::SHADER_NAME_LABEL_OUTLINE = "ShaderLabelOutline";
const char* GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL = "ShaderLabelDFNormal";
const char* GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW = "ShaderLabelDFGlow";

// updateUniforms() finds the built-in locations by these strings, so the CC_ names must stay
// spelled as in kBuiltinDeclarations; a mismatch leaves the location at -1 and the value is
// silently not sent.
const char* GLProgram::UNIFORM_NAME_P_MATRIX = "CC_PMatrix";
const char* GLProgram::UNIFORM_NAME_MV_MATRIX = "CC_MVMatrix";
const char* GLProgram::UNIFORM_NAME_MVP_MATRIX = "CC_MVPMatrix";
const char* GLProgram::UNIFORM_NAME_TIME = "CC_Time";
const char* GLProgram::UNIFORM_NAME_SIN_TIME = "CC_SinTime";
const char* GLProgram::UNIFORM_NAME_COS_TIME = "CC_CosTime";
const char* GLProgram::UNIFORM_NAME_RANDOM01 = "CC_Random01";
const char* GLProgram::UNIFORM_NAME_SAMPLER0 = "CC_Texture0";
const char* GLProgram::UNIFORM_NAME_SAMPLER1 = "CC_Texture1";
const char* GLProgram::UNIFORM_NAME_SAMPLER2 = "CC_Texture2";
const char* GLProgram::UNIFORM_NAME_SAMPLER3 = "CC_Texture3";
// Not among the built-in declarations, so a shader that uses it has to declare it itself.
const char* GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE = "u_alpha_value";

// The attribute names are spelled again in kPredefinedAttributes, which is what compile() binds;
// change both together.
const char* GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD1 = "a_texCoord1";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD2 = "a_texCoord2";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD3 = "a_texCoord3";
const char* GLProgram::ATTRIBUTE_NAME_NORMAL = "a_normal";
const char* GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT = "a_blendWeight";
const char* GLProgram::ATTRIBUTE_NAME_BLEND_INDEX = "a_blendIndex";

namespace {

// Declared in front of every text; GLSL drops the unused ones.
const char* kBuiltinDeclarations = R"(precision highp float;
uniform mat4 CC_PMatrix;
uniform mat4 CC_MVMatrix;
uniform mat4 CC_MVPMatrix;
uniform vec4 CC_Time;
uniform vec4 CC_SinTime;
uniform vec4 CC_CosTime;
uniform vec4 CC_Random01;
uniform sampler2D CC_Texture0;
uniform sampler2D CC_Texture1;
uniform sampler2D CC_Texture2;
uniform sampler2D CC_Texture3;
#line 1
)";

// Fragment shaders need not support highp; the declarations fall back.
const char* kFragmentPrecision = R"(#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
)";

// `at` must not lie past the end of `text`, or compare() throws. A text shorter than the prefix
// simply compares unequal.
bool startsWith(const std::string& text, size_t at, const char* prefix)
{
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

// "#version" and "#extension" must come before anything else, so the
// declarations go after the text's leading lines of those kinds.
std::string withDeclarations(const std::string& source, bool fragment)
{
    // `bodyStart` is the offset just after the last leading line that may stay in front. For
    // "#version 100\nvoid main..." the newline is at 12, so bodyStart becomes 13, the next line
    // ends the loop, and the declarations go in between the two.
    size_t bodyStart = 0;
    size_t at = 0;
    while (at < source.size()) {
        size_t end = source.find('\n', at);
        if (end == std::string::npos)
            end = source.size();
        // The newline is not in the skipped set, so on a blank line the search stops at `end` or
        // beyond it; both count as blank and the scan goes on.
        size_t first = source.find_first_not_of(" \t\r", at);
        const bool blank = first == std::string::npos || first >= end;
        if (!blank && !startsWith(source, first, "#version") && !startsWith(source, first, "#extension"))
            break;
        at = end + 1;
        // A last line without a newline puts `at` one past the size; the clamp keeps both substr()
        // calls below in range.
        bodyStart = std::min(at, source.size());
    }
    std::string declarations = kBuiltinDeclarations;
    // Overwrites the first line of the declarations by its length, so "precision highp float;"
    // must remain the very first line of kBuiltinDeclarations. Vertex shaders keep that line as it
    // is.
    if (fragment)
        declarations.replace(0, std::strlen("precision highp float;\n"), kFragmentPrecision);
    return source.substr(0, bodyStart) + declarations + source.substr(bodyStart);
}

// Counts from its own first call, which therefore gives about 0, not from the launch of the
// process. The clock is steady, so shader time never jumps back when the system time is changed.
double secondsSinceStart()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fixed indices, the same for each program compiled here, so one vertex layout can serve several
// programs. bindAttribLocation() can still move a name, since GL keeps the latest binding made
// before the link.
const std::pair<const char*, GLuint> kPredefinedAttributes[] = {
    {"a_position", VERTEX_ATTRIB_POSITION},   {"a_color", VERTEX_ATTRIB_COLOR},
    {"a_texCoord", VERTEX_ATTRIB_TEX_COORD},  {"a_texCoord1", VERTEX_ATTRIB_TEX_COORD1},
    {"a_texCoord2", VERTEX_ATTRIB_TEX_COORD2}, {"a_texCoord3", VERTEX_ATTRIB_TEX_COORD3},
    {"a_normal", VERTEX_ATTRIB_NORMAL},       {"a_blendWeight", VERTEX_ATTRIB_BLEND_WEIGHT},
    {"a_blendIndex", VERTEX_ATTRIB_BLEND_INDEX},
};

} // namespace

GLProgram::GLProgram()
{
    // 0 is a valid uniform location, so "not there" has to be GL's -1; the setters ignore negative
    // locations.
    for (GLint& location : _builtInUniforms)
        location = -1;
}

GLProgram::~GLProgram()
{
    reset();
}

// The result is an empty shell: it needs one of the init methods, and after initWithByteArrays()
// or initWithFilenames() also link() and updateUniforms(), before it can draw.
GLProgram* GLProgram::create()
{
    auto* program = new GLProgram();
    program->autorelease();
    return program;
}

// Answers null only when compiling or linking fails. Without GL both steps succeed by putting the
// work off, so the caller gets a program that builds itself at first use; updateUniforms() then
// just marks the built-ins as absent.
GLProgram* GLProgram::createWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    auto* program = new GLProgram();
    if (program->initWithByteArrays(vShaderByteArray, fShaderByteArray) && program->link()) {
        program->updateUniforms();
        program->autorelease();
        return program;
    }
    // Not autoreleased yet on this path, so it is deleted directly; the destructor's reset() frees
    // the GL objects a failed compile leaves behind.
    delete program;
    return nullptr;
}

GLProgram* GLProgram::createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename)
{
    auto* program = new GLProgram();
    if (program->initWithFilenames(vShaderFilename, fShaderFilename) && program->link()) {
        program->updateUniforms();
        program->autorelease();
        return program;
    }
    delete program;
    return nullptr;
}

// Copies both texts, so the caller's arrays may go away afterwards even if the build has to wait
// for a context. A null text is kept as an empty one.
bool GLProgram::initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    reset();
    _vertexSource = vShaderByteArray ? vShaderByteArray : "";
    _fragmentSource = fShaderByteArray ? fShaderByteArray : "";
    _hasSources = true;
    return compile();
}

// Makes the program and both shaders from the kept texts, but does not link. True also means
// "waiting for a context", so callers that need a real program must check _waitsForContext too. On
// failure the GL objects stay until reset(), and the non-zero _program stops build() from
// compiling the same broken texts at each use.
bool GLProgram::compile()
{
    GLDevice& device = GL::device();
    _program = device.createProgram();
    // No program without GL: built at first use with a context.
    _waitsForContext = _program == 0;
    if (_waitsForContext)
        return true;
    bool ok = compileShader(device, &_vertShader, ShaderStage::Vertex, _vertexSource, &_vertexShaderLog);
    // The call stands before `&& ok` so that the fragment shader is compiled even when the vertex
    // shader failed, and both logs are reported in one go.
    ok = compileShader(device, &_fragShader, ShaderStage::Fragment, _fragmentSource, &_fragmentShaderLog) && ok;
    if (!ok) {
        if (!_vertexShaderLog.empty())
            log("-----GLProgram: vertex shader failed to compile: %s----", _vertexShaderLog.c_str());
        if (!_fragmentShaderLog.empty())
            log("-----GLProgram: fragment shader failed to compile: %s----", _fragmentShaderLog.c_str());
        return false;
    }
    device.attachShader(_program, _vertShader);
    device.attachShader(_program, _fragShader);
    // Attribute bindings take effect only at the next link, so they have to be made here, before
    // link() runs.
    for (const auto& attribute : kPredefinedAttributes)
        device.bindAttribLocation(_program, attribute.second, attribute.first);
    return true;
}

// Only stores the texts; the build happens in realize() at the first lookup or use(). Nothing is
// returned, so a text that does not compile shows up then, in the log and as a program that use()
// leaves alone.
void GLProgram::initLazily(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    reset();
    _vertexSource = vShaderByteArray ? vShaderByteArray : "";
    _fragmentSource = fShaderByteArray ? fShaderByteArray : "";
    _hasSources = true;
    // Set after reset(), which clears it. Without it build() would compile the shaders and then
    // stop short of linking.
    _linkRequested = true;
}

bool GLProgram::initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string vertex = files->getStringFromFile(files->fullPathForFilename(vShaderFilename));
    const std::string fragment = files->getStringFromFile(files->fullPathForFilename(fShaderFilename));
    // The pointers are into the two local strings, which is enough because initWithByteArrays()
    // copies the texts before returning.
    return initWithByteArrays(vertex.c_str(), fragment.c_str());
}

bool GLProgram::compileShader(GLDevice& device, GLuint* shader, ShaderStage stage, const std::string& source,
                              std::string* logText)
{
    *shader = device.createShader(stage);
    return device.compileShader(*shader, withDeclarations(source, stage == ShaderStage::Fragment), logText);
}

// Remembers the binding as well as passing it on, so that build() can repeat it on a program made
// later. Binding the same name again replaces its index. It has no effect on a program already
// linked until that is linked again.
void GLProgram::bindAttribLocation(const std::string& attributeName, GLuint index) const
{
    auto bound = std::find_if(_boundAttribs.begin(), _boundAttribs.end(),
                              [&](const auto& attribute) { return attribute.first == attributeName; });
    if (bound != _boundAttribs.end())
        bound->second = index;
    else
        _boundAttribs.emplace_back(attributeName, index);
    if (_program)
        GL::device().bindAttribLocation(_program, index, attributeName.c_str());
}

GLint GLProgram::getAttribLocation(const std::string& attributeName) const
{
    if (!realize())
        return -1;
    return GL::device().attribLocation(_program, attributeName.c_str());
}

GLint GLProgram::getUniformLocation(const std::string& uniformName) const
{
    // The result can be ignored: if the build fails the table is empty and the _linked test below
    // answers -1.
    realize();
    auto found = _uniforms.find(uniformName);
    if (found != _uniforms.end())
        return found->second.location;
    if (!_linked)
        return -1;
    // Names missing from the table still go to GL, which is how an array element such as "name[2]"
    // is found; the table lists an array once, under its bare name.
    return GL::device().uniformLocation(_program, uniformName.c_str());
}

// With no program yet this goes through realize(), whose build() calls link() again once _program
// is set, so the second pass does the linking. True without GL means only that the link was noted
// for later.
bool GLProgram::link()
{
    _linkRequested = true;
    // Not made yet: made now when GL is there, else the texts wait for it.
    if (!_program)
        return realize() || _waitsForContext;
    GLDevice& device = GL::device();
    const bool linked = device.linkProgram(_program, &_programLog);
    // The shaders are no longer needed once linked (or failed).
    for (GLuint* shader : {&_vertShader, &_fragShader}) {
        if (*shader) {
            // GL keeps a deleted shader alive while it is attached to a program, so it is detached
            // first to be really freed.
            device.detachShader(_program, *shader);
            device.deleteShader(*shader);
            *shader = 0;
        }
    }
    if (!linked) {
        log("-----GLProgram: link failed: %s----", _programLog.c_str());
        // With _program back at 0 and the shaders already gone, reset() has no GL object left to
        // delete.
        GL::deleteProgram(_program);
        _program = 0;
        _linked = false;
        return false;
    }
    _linked = true;
    // Needs a linked program: GL hands out uniform locations only at the link.
    parseTables(device);
    return true;
}

void GLProgram::parseTables(GLDevice& device)
{
    _uniforms.clear();
    _vertexAttribs.clear();
    // A link sets uniforms back to their initial values, so the remembered bytes no longer match
    // GL. Left in place, they would make the setters skip uploads that are needed.
    _uniformValues.clear();
    _uniformSizes.clear();
    for (const GLDevice::ActiveVariable& active : device.activeAttributes(_program)) {
        VertexAttrib attrib;
        attrib.name = active.name;
        attrib.size = active.size;
        attrib.type = active.type;
        attrib.index = static_cast<GLuint>(device.attribLocation(_program, attrib.name.c_str()));
        _vertexAttribs[attrib.name] = attrib;
    }
    for (const GLDevice::ActiveVariable& active : device.activeUniforms(_program)) {
        Uniform uniform;
        uniform.name = active.name;
        uniform.size = active.size;
        uniform.type = active.type;
        // Arrays are reported as "name[0]"; they are set through the bare name.
        if (uniform.size > 1 && uniform.name.size() > 3 && uniform.name.compare(uniform.name.size() - 3, 3, "[0]") == 0)
            uniform.name.resize(uniform.name.size() - 3);
        // Asked after the name is shortened: "lights[0]" of size 4 becomes "lights", and GL gives
        // the same location for both, that of the first element.
        uniform.location = device.uniformLocation(_program, uniform.name.c_str());
        _uniformSizes[uniform.location] = uniform.size;
        _uniforms[uniform.name] = uniform;
    }
}

// Const so that the const lookups can trigger the build; the cast is sound for the heap objects
// the create methods make. Without a context it fails and tries again at the next call.
bool GLProgram::realize() const
{
    if (_linked)
        return true;
    return const_cast<GLProgram*>(this)->build();
}

// Runs compile(), the stored attribute bindings, link() and updateUniforms() in that order. False
// covers a missing text, a context still awaited, a failed step and a link nobody has asked for
// yet.
bool GLProgram::build()
{
    // Compiled but not linked yet, or failed: nothing to build.
    if (!_hasSources || _program)
        return false;
    if (!compile() || _waitsForContext)
        return false;
    GLDevice& device = GL::device();
    // Repeated after compile() has bound the predefined names, so a caller's index for one of
    // those wins, and before link(), which is when the bindings count.
    for (const auto& attribute : _boundAttribs)
        device.bindAttribLocation(_program, attribute.second, attribute.first.c_str());
    if (!_linkRequested || !link())
        return false;
    updateUniforms();
    return true;
}

// Must run after each link, as locations may have changed. Called on an unlinked program it finds
// empty tables, sets the built-ins to -1 and stops before touching GL.
void GLProgram::updateUniforms()
{
    static const char* const names[UNIFORM_MAX] = {
        UNIFORM_NAME_P_MATRIX, UNIFORM_NAME_MV_MATRIX, UNIFORM_NAME_MVP_MATRIX, UNIFORM_NAME_TIME,
        UNIFORM_NAME_SIN_TIME, UNIFORM_NAME_COS_TIME,  UNIFORM_NAME_RANDOM01,   UNIFORM_NAME_SAMPLER0,
        UNIFORM_NAME_SAMPLER1, UNIFORM_NAME_SAMPLER2,  UNIFORM_NAME_SAMPLER3,
    };
    for (int i = 0; i < UNIFORM_MAX; ++i) {
        auto found = _uniforms.find(names[i]);
        _builtInUniforms[i] = found == _uniforms.end() ? -1 : found->second.location;
    }
    _usesTime = _builtInUniforms[UNIFORM_TIME] != -1 || _builtInUniforms[UNIFORM_SIN_TIME] != -1 ||
                _builtInUniforms[UNIFORM_COS_TIME] != -1;
    _usesRandom = _builtInUniforms[UNIFORM_RANDOM01] != -1;
    if (!_linked)
        return;
    use();
    // Points each sampler at the texture unit of its own number, CC_Texture2 at unit 2 for
    // example. This relies on the four sampler enumerators being consecutive. Samplers the shader
    // does not use have location -1 and are skipped.
    for (int unit = 0; unit < 4; ++unit)
        setUniformLocationWith1i(_builtInUniforms[UNIFORM_SAMPLER0 + unit], unit);
}

// If the program cannot be built, whatever program was in use stays in use.
void GLProgram::use()
{
    if (!realize())
        return;
    GL::useProgram(_program);
}

// Drops the GL objects and all that was learnt from them, but keeps the texts and _boundAttribs;
// the init methods then overwrite the texts.
void GLProgram::reset()
{
    // GL::device() can open a context waiting for first need, so it is asked only when there is
    // something to delete; dropping a program that was never built opens none.
    if (_program || _vertShader || _fragShader) {
        GLDevice& device = GL::device();
        for (GLuint* shader : {&_vertShader, &_fragShader})
            if (*shader)
                device.deleteShader(*shader);
        GL::deleteProgram(_program);
    }
    _vertShader = _fragShader = _program = 0;
    _waitsForContext = false;
    _linked = false;
    _linkRequested = false;
    _uniforms.clear();
    _vertexAttribs.clear();
    _uniformValues.clear();
    _uniformSizes.clear();
    for (GLint& location : _builtInUniforms)
        location = -1;
    _vertexShaderLog.clear();
    _fragmentShaderLog.clear();
    _programLog.clear();
}

// The pointer is into the program's own table and goes stale when reset() or another link() clears
// it. Null when the name is not active or the program cannot be built.
Uniform* GLProgram::getUniform(const std::string& name)
{
    realize();
    auto found = _uniforms.find(name);
    return found == _uniforms.end() ? nullptr : &found->second;
}

VertexAttrib* GLProgram::getVertexAttrib(const std::string& name)
{
    realize();
    auto found = _vertexAttribs.find(name);
    return found == _vertexAttribs.end() ? nullptr : &found->second;
}

// Answers whether the caller must upload, and if so records the bytes and puts this program in
// use, so the upload has to follow at once. When it answers false the program in use is left
// unchanged, so setting values does not replace a call to use().
bool GLProgram::updateUniformLocation(GLint location, const void* data, size_t bytes)
{
    if (location < 0 || !_linked)
        return false;
    std::string& last = _uniformValues[location];
    // A raw byte comparison: 0.0 and -0.0 count as different and are sent, which costs an upload
    // but is never wrong. A location not seen before starts with an empty string, so its first
    // value goes through.
    if (last.size() == bytes && std::memcmp(last.data(), data, bytes) == 0)
        return false;
    last.assign(static_cast<const char*>(data), bytes);
    // Uniforms go to the program in use.
    GL::useProgram(_program);
    return true;
}

// Keeps the upload within the uniform's declared size: 10 values for an array of 4 become 4. For a
// uniform that is no array the limit is 1, as GL rejects a larger count there.
unsigned int GLProgram::clampCount(GLint location, unsigned int count) const
{
    auto found = _uniformSizes.find(location);
    // A location inside an array (name[i]) is not listed: one value.
    const GLint size = found == _uniformSizes.end() ? 1 : found->second;
    return std::min(count, static_cast<unsigned int>(std::max(size, 1)));
}

// --- setters --------------------------------------------------------------------

void GLProgram::setUniformLocationWith1i(GLint location, GLint i1)
{
    // The int setters go straight to updateUniformLocation(), with the count fixed at 1, so there
    // is nothing to clamp.
    if (updateUniformLocation(location, &i1, sizeof(i1)))
        GL::device().uniformInts(location, 1, 1, &i1);
}

void GLProgram::setUniformLocationWith2i(GLint location, GLint i1, GLint i2)
{
    const GLint v[] = {i1, i2};
    if (updateUniformLocation(location, v, sizeof(v)))
        GL::device().uniformInts(location, 2, 1, v);
}

void GLProgram::setUniformLocationWith3i(GLint location, GLint i1, GLint i2, GLint i3)
{
    const GLint v[] = {i1, i2, i3};
    if (updateUniformLocation(location, v, sizeof(v)))
        GL::device().uniformInts(location, 3, 1, v);
}

void GLProgram::setUniformLocationWith4i(GLint location, GLint i1, GLint i2, GLint i3, GLint i4)
{
    const GLint v[] = {i1, i2, i3, i4};
    if (updateUniformLocation(location, v, sizeof(v)))
        GL::device().uniformInts(location, 4, 1, v);
}

// Writes one array setter. PER is the number of elements in one value, so a matrix of side 4 needs
// 16, and one such matrix compares 4 * 16 = 64 bytes; a PER that is too small would miss changes
// in the tail. CALL is pasted into the body and uses its `location`, `values` and clamped `count`
// by name. The count is clamped first so that the comparison covers exactly what is uploaded.
#define CC_UNIFORM_ARRAY_SETTER(NAME, TYPE, PER, CALL)                                                  \
    void GLProgram::NAME(GLint location, const TYPE* values, unsigned int count)                        \
    {                                                                                                   \
        count = clampCount(location, count);                                                            \
        if (!values || count == 0)                                                                      \
            return;                                                                                     \
        if (updateUniformLocation(location, values, sizeof(TYPE) * (PER) * static_cast<size_t>(count))) \
            CALL;                                                                                       \
    }

CC_UNIFORM_ARRAY_SETTER(setUniformLocationWith1iv, GLint, 1,
                        GL::device().uniformInts(location, 1, (GLsizei)count, values))
CC_UNIFORM_ARRAY_SETTER(setUniformLocationWith2iv, GLint, 2,
                        GL::device().uniformInts(location, 2, (GLsizei)count, values))
CC_UNIFORM_ARRAY_SETTER(setUniformLocationWith3iv, GLint, 3,
                        GL::device().uniformInts(location, 3, (GLsizei)count, values))
CC_UNIFORM_ARRAY_SETTER(setUniformLocationWith4iv, GLint, 4,
                        GL::device().uniformInts(location, 4, (GLsizei)count, values))
CC_UNIFORM_ARRAY_SETTER(setUniformLocationWith1fv, GLfloat, 1,
                        GL::device().uniformFloats(location, 1, (GLsizei)count, values))
CC_UNIFORM_ARRAY_SETTER(setUniformLocationWith2fv, GLfloat, 2,
                        GL::device().uniformFloats(location, 2, (GLsizei)count, values))
CC_UNIFORM_ARRAY_SETTER(setUniformLocationWith3fv, GLfloat, 3,
                        GL::device().uniformFloats(location, 3, (GLsizei)count, values))
CC_UNIFORM_ARRAY_SETTER(setUniformLocationWith4fv, GLfloat, 4,
                        GL::device().uniformFloats(location, 4, (GLsizei)count, values))
CC_UNIFORM_ARRAY_SETTER(setUniformLocationWithMatrix2fv, GLfloat, 4,
                        GL::device().uniformMatrices(location, 2, (GLsizei)count, values))
CC_UNIFORM_ARRAY_SETTER(setUniformLocationWithMatrix3fv, GLfloat, 9,
                        GL::device().uniformMatrices(location, 3, (GLsizei)count, values))
CC_UNIFORM_ARRAY_SETTER(setUniformLocationWithMatrix4fv, GLfloat, 16,
                        GL::device().uniformMatrices(location, 4, (GLsizei)count, values))

#undef CC_UNIFORM_ARRAY_SETTER

void GLProgram::setUniformLocationWith1f(GLint location, GLfloat f1)
{
    // A single value is an array of one; clampCount() leaves a count of 1 as it is.
    setUniformLocationWith1fv(location, &f1, 1);
}

void GLProgram::setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2)
{
    const GLfloat v[] = {f1, f2};
    setUniformLocationWith2fv(location, v, 1);
}

void GLProgram::setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3)
{
    const GLfloat v[] = {f1, f2, f3};
    setUniformLocationWith3fv(location, v, 1);
}

void GLProgram::setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4)
{
    const GLfloat v[] = {f1, f2, f3, f4};
    setUniformLocationWith4fv(location, v, 1);
}

void GLProgram::setUniformsForBuiltins()
{
    setUniformsForBuiltins(services::matrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW));
}

void GLProgram::setUniformsForBuiltins(const Mat4& modelView)
{
    // Also makes sure the built-in locations and the two flags below are filled in, since build()
    // ends with updateUniforms().
    if (!realize())
        return;
    const Mat4& projection = services::matrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    if (_builtInUniforms[UNIFORM_P_MATRIX] != -1)
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_P_MATRIX], projection.m, 1);
    if (_builtInUniforms[UNIFORM_MV_MATRIX] != -1)
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MV_MATRIX], modelView.m, 1);
    if (_builtInUniforms[UNIFORM_MVP_MATRIX] != -1) {
        // Multiplied on the CPU once per call, and only for shaders that read the product, rather
        // than per vertex.
        const Mat4 mvp = projection * modelView;
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MVP_MATRIX], mvp.m, 1);
    }
    if (_usesTime) {
        const float t = static_cast<float>(secondsSinceStart());
        // At t = 8 seconds CC_Time is (0.8, 8, 16, 32), CC_SinTime the sines of 1, 2, 4 and 8, and
        // CC_CosTime their cosines. One flag covers all three uniforms; those the shader lacks are
        // at -1 and dropped by the setter.
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_TIME], t / 10.0f, t, t * 2.0f, t * 4.0f);
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_SIN_TIME], std::sin(t / 8.0f), std::sin(t / 4.0f),
                                 std::sin(t / 2.0f), std::sin(t));
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_COS_TIME], std::cos(t / 8.0f), std::cos(t / 4.0f),
                                 std::cos(t / 2.0f), std::cos(t));
    }
    if (_usesRandom) {
        // One generator, seeded once, is shared by the programs. Each call draws four fresh
        // numbers from 0 up to but not including 1, so the shader sees new values at each call.
        static std::mt19937 generator(std::random_device{}());
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_RANDOM01], unit(generator), unit(generator),
                                 unit(generator), unit(generator));
    }
}

// Does not trigger the build, so the program number reads 0 until the first use with a context.
std::string GLProgram::getDescription() const
{
    return "<GLProgram = " + std::to_string(reinterpret_cast<uintptr_t>(this)) +
           " | Program = " + std::to_string(_program) + ">";
}

} // namespace cocos2d
