/*
 * Stores uniform values and vertex attribute pointers for a program and sends them to GL when a
 * draw calls apply. Setters only write into the _uniforms and _attributes lists; a value is tied
 * to its program through a cached location, which is looked up again by name when the program
 * changes or gets linked later. At draw time applyGLProgram has to come first, because uniforms go
 * to the program in use. A separate map keeps one shared state per program, and that state in turn
 * retains the program.
 */
#include "engine/renderer/GLProgramState.h"

#include <epoxy/gl.h>

#include <cstring>

#include "engine/base/FiniteValue.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/Texture2D.h"

namespace cocos2d {

namespace {

// Allocated once and not deleted, so no static destructor tears the map down at exit. It owns one
// reference to each state in it.
std::unordered_map<GLProgram*, GLProgramState*>& sharedStates()
{
    static auto* states = new std::unordered_map<GLProgram*, GLProgramState*>();
    return *states;
}

} // namespace

void UniformValue::apply(GLProgram* program) const
{
    // The uniform has no place in the current program; the value stays stored for a later one.
    if (_location < 0)
        return;
    switch (_type) {
    case Type::INT: program->setUniformLocationWith1i(_location, _int); break;
    case Type::FLOAT: program->setUniformLocationWith1fv(_location, _floats, 1); break;
    case Type::VEC2: program->setUniformLocationWith2fv(_location, _floats, 1); break;
    case Type::VEC3: program->setUniformLocationWith3fv(_location, _floats, 1); break;
    case Type::VEC4: program->setUniformLocationWith4fv(_location, _floats, 1); break;
    case Type::MAT4: program->setUniformLocationWithMatrix4fv(_location, _floats, 1); break;
    case Type::TEXTURE:
        // For a texture, _int is the unit number: the texture is bound to that unit and the
        // sampler is then given the same number.
        GL::bindTexture2DN(static_cast<GLuint>(_int), _textureId);
        program->setUniformLocationWith1i(_location, _int);
        break;
    // Listed but not set yet, so the uniform keeps whatever the program already has.
    case Type::NONE: break;
    }
}

// GL records the array buffer bound at this moment together with the pointer, so applyAttributes
// has to settle the buffer binding before calling this.
void VertexAttribValue::apply() const
{
    GL::device().vertexAttribPointer(_index, _size, static_cast<DataType>(_type), _normalized, _stride, getPointer());
}

GLProgramState* GLProgramState::create()
{
    auto* state = new GLProgramState();
    state->autorelease();
    return state;
}

GLProgramState* GLProgramState::create(GLProgram* program)
{
    auto* state = new GLProgramState();
    return autoreleaseIfInitialised(state, state->init(program));
}

GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* program)
{
    if (!program)
        return nullptr;
    auto& states = sharedStates();
    auto found = states.find(program);
    if (found != states.end())
        return found->second;
    // Not autoreleased: the reference from new belongs to the map, and a caller that keeps the
    // state retains it for itself.
    auto* state = new GLProgramState();
    state->init(program);
    states.emplace(program, state);
    return state;
}

// An unknown key yields a null program, which getOrCreateWithGLProgram turns into a null state.
GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& glProgramName)
{
    return getOrCreateWithGLProgram(GLProgramCache::getInstance()->getGLProgram(glProgramName));
}

// States retained elsewhere live on, but are no longer found here, so their program gets a new
// shared state on the next request.
void GLProgramState::removeAllSharedStates()
{
    auto& states = sharedStates();
    // The entries are moved out first, so that a destructor run by release and reaching
    // sharedStates finds an empty map and not the one being walked. The clear is needed because a
    // moved-from map has no guaranteed contents.
    auto held = std::move(states);
    states.clear();
    for (auto& entry : held)
        entry.second->release();
}

GLProgramState::~GLProgramState()
{
    CC_SAFE_RELEASE(_glProgram);
}

bool GLProgramState::init(GLProgram* program)
{
    if (!program)
        return false;
    setGLProgram(program);
    return true;
}

// Switches programs while keeping the stored values: named values are looked up again in the new
// program, and values known only by a location are no longer sent, since that number belonged to
// the old one.
void GLProgramState::setGLProgram(GLProgram* program)
{
    if (program == _glProgram)
        return;
    CC_SAFE_RETAIN(program);
    CC_SAFE_RELEASE(_glProgram);
    _glProgram = program;
    // Locations differ between programs, so an old one left in place could write to an unrelated
    // uniform.
    for (UniformValue& value : _uniforms)
        value._location = -1;
    if (!program)
        return;
    // The program's own uniforms, not yet set.
    for (const auto& entry : program->getUniforms()) {
        // Names starting with CC_ are left out because setUniformsForBuiltins supplies the
        // built-in uniforms at each applyGLProgram.
        if (entry.first.compare(0, 3, "CC_") == 0)
            continue;
        // A value set earlier under this name is kept; otherwise an entry of type NONE is added,
        // which counts in getUniformCount but reads back as null.
        if (!uniformByName(entry.first)) {
            UniformValue value;
            value._name = entry.first;
            value._location = entry.second.location;
            _uniforms.push_back(value);
        }
    }
    bindLocations();
}

// Refreshes the cached locations by name. Before linking there is nothing to look up, so it leaves
// them alone.
void GLProgramState::bindLocations()
{
    if (!_glProgram || !_glProgram->isLinked())
        return;
    for (UniformValue& value : _uniforms)
        if (!value._name.empty())
            value._location = _glProgram->getUniformLocation(value._name);
    for (VertexAttribValue& attribute : _attributes) {
        const GLint index = _glProgram->getAttribLocation(attribute._name);
        // An attribute the program does not have keeps the index it had.
        if (index >= 0)
            attribute._index = static_cast<GLuint>(index);
    }
}

// The pointer leads into the _uniforms vector, so it is valid only until the next entry is added;
// the setters use it at once.
UniformValue* GLProgramState::uniformByName(const std::string& name)
{
    for (UniformValue& value : _uniforms)
        if (value._name == name)
            return &value;
    return nullptr;
}

// Adds an entry even for a name the program lacks, so the value can be read back and may find its
// uniform after a change of program.
UniformValue* GLProgramState::uniformForName(const std::string& name)
{
    if (UniformValue* value = uniformByName(name))
        return value;
    _uniforms.emplace_back();
    UniformValue* value = &_uniforms.back();
    value->_name = name;
    value->_location = _glProgram && _glProgram->isLinked() ? _glProgram->getUniformLocation(name) : -1;
    return value;
}

// Returns null for a negative location, which makes the location setters do nothing. Any other
// location without an entry gets a new one, named from the program's table when it is listed
// there, so that it can follow a later change of program.
UniformValue* GLProgramState::uniformByLocation(GLint location)
{
    if (location < 0)
        return nullptr;
    for (UniformValue& value : _uniforms)
        if (value._location == location)
            return &value;
    // A location of the program whose name is known gets its name.
    UniformValue made;
    made._location = location;
    if (_glProgram)
        for (const auto& entry : _glProgram->getUniforms())
            if (entry.second.location == location)
                made._name = entry.first;
    _uniforms.push_back(made);
    return &_uniforms.back();
}

// Copies count floats, at most the 16 that _floats holds. Slots past count keep older numbers: a
// VEC2 set after a MAT4 changes slots 0 and 1 only, so _type tells how many are meaningful.
UniformValue* GLProgramState::setValue(UniformValue* value, UniformValue::Type type, const float* floats, int count)
{
    value->_type = type;
    std::memcpy(value->_floats, floats, sizeof(float) * static_cast<size_t>(count));
    return value;
}

void GLProgramState::setTexture(UniformValue* value, GLuint textureId)
{
    // A uniform takes a unit when it first becomes a texture and keeps it when the texture is
    // replaced. The first two samplers get units 1 and 2; a new texture for the first stays on 1.
    // A plain int set in between overwrites _int, which is why the type is tested and a fresh unit
    // is then taken.
    if (value->_type != UniformValue::Type::TEXTURE) {
        value->_type = UniformValue::Type::TEXTURE;
        value->_int = static_cast<int>(_nextTextureUnit++);
    }
    value->_textureId = textureId;
}

void GLProgramState::setUniformInt(const std::string& uniformName, int v)
{
    UniformValue* value = uniformForName(uniformName);
    value->_type = UniformValue::Type::INT;
    value->_int = v;
}

void GLProgramState::setUniformFloat(const std::string& uniformName, float v)
{
    // Checked before the lookup, so a refused value neither adds an entry nor disturbs the stored
    // one. The other float setters keep the same order.
    if (!acceptFinite("GLProgramState setUniformFloat", {v}))
        return;
    UniformValue* value = uniformForName(uniformName);
    setValue(value, UniformValue::Type::FLOAT, &v, 1);
}

void GLProgramState::setUniformVec2(const std::string& uniformName, const Vec2& v)
{
    if (!acceptFinite("GLProgramState setUniformVec2", {v.x, v.y}))
        return;
    UniformValue* value = uniformForName(uniformName);
    // Components are laid out in a plain array because setValue copies consecutive floats.
    const float f[] = {v.x, v.y};
    setValue(value, UniformValue::Type::VEC2, f, 2);
}

void GLProgramState::setUniformVec3(const std::string& uniformName, const Vec3& v)
{
    if (!acceptFinite("GLProgramState setUniformVec3", {v.x, v.y, v.z}))
        return;
    UniformValue* value = uniformForName(uniformName);
    const float f[] = {v.x, v.y, v.z};
    setValue(value, UniformValue::Type::VEC3, f, 3);
}

void GLProgramState::setUniformVec4(const std::string& uniformName, const Vec4& v)
{
    if (!acceptFinite("GLProgramState setUniformVec4", {v.x, v.y, v.z, v.w}))
        return;
    UniformValue* value = uniformForName(uniformName);
    const float f[] = {v.x, v.y, v.z, v.w};
    setValue(value, UniformValue::Type::VEC4, f, 4);
}

void GLProgramState::setUniformMat4(const std::string& uniformName, const Mat4& v)
{
    if (!acceptFinite("GLProgramState setUniformMat4", v.m, 16))
        return;
    UniformValue* value = uniformForName(uniformName);
    setValue(value, UniformValue::Type::MAT4, v.m, 16);
}

void GLProgramState::setUniformTexture(const std::string& uniformName, GLuint textureId)
{
    UniformValue* value = uniformForName(uniformName);
    setTexture(value, textureId);
}

void GLProgramState::setUniformTexture(const std::string& uniformName, Texture2D* texture)
{
    // Only the GL name is stored, read now, and the texture is not retained: the caller keeps it
    // alive until the draw and sets it again if its name changes. Null stores 0, and the unsigned
    // type of the expression selects the id overload.
    setUniformTexture(uniformName, texture ? texture->getName() : 0u);
}

void GLProgramState::setUniformInt(GLint location, int v)
{
    // Unlike the lookup by name, this one can give null, for a negative location.
    if (UniformValue* value = uniformByLocation(location)) {
        value->_type = UniformValue::Type::INT;
        value->_int = v;
    }
}

void GLProgramState::setUniformFloat(GLint location, float v)
{
    if (!acceptFinite("GLProgramState setUniformFloat", {v}))
        return;
    if (UniformValue* value = uniformByLocation(location))
        setValue(value, UniformValue::Type::FLOAT, &v, 1);
}

void GLProgramState::setUniformVec2(GLint location, const Vec2& v)
{
    if (!acceptFinite("GLProgramState setUniformVec2", {v.x, v.y}))
        return;
    const float f[] = {v.x, v.y};
    if (UniformValue* value = uniformByLocation(location))
        setValue(value, UniformValue::Type::VEC2, f, 2);
}

void GLProgramState::setUniformVec3(GLint location, const Vec3& v)
{
    if (!acceptFinite("GLProgramState setUniformVec3", {v.x, v.y, v.z}))
        return;
    const float f[] = {v.x, v.y, v.z};
    if (UniformValue* value = uniformByLocation(location))
        setValue(value, UniformValue::Type::VEC3, f, 3);
}

void GLProgramState::setUniformVec4(GLint location, const Vec4& v)
{
    if (!acceptFinite("GLProgramState setUniformVec4", {v.x, v.y, v.z, v.w}))
        return;
    const float f[] = {v.x, v.y, v.z, v.w};
    if (UniformValue* value = uniformByLocation(location))
        setValue(value, UniformValue::Type::VEC4, f, 4);
}

void GLProgramState::setUniformMat4(GLint location, const Mat4& v)
{
    if (!acceptFinite("GLProgramState setUniformMat4", v.m, 16))
        return;
    if (UniformValue* value = uniformByLocation(location))
        setValue(value, UniformValue::Type::MAT4, v.m, 16);
}

void GLProgramState::setUniformTexture(GLint location, GLuint textureId)
{
    if (UniformValue* value = uniformByLocation(location))
        setTexture(value, textureId);
}

void GLProgramState::setUniformTexture(GLint location, Texture2D* texture)
{
    setUniformTexture(location, texture ? texture->getName() : 0u);
}

const UniformValue* GLProgramState::getUniformValue(const std::string& uniformName) const
{
    for (const UniformValue& value : _uniforms)
        if (value._name == uniformName)
            return value._type == UniformValue::Type::NONE ? nullptr : &value;
    return nullptr;
}

const UniformValue* GLProgramState::getUniformValue(GLint uniformLocation) const
{
    // Several entries can share -1, so a negative location identifies none of them.
    if (uniformLocation < 0)
        return nullptr;
    for (const UniformValue& value : _uniforms)
        if (value._location == uniformLocation)
            return value._type == UniformValue::Type::NONE ? nullptr : &value;
    return nullptr;
}

// Sets or replaces the pointer stored under the name. The index is worked out only when the entry
// is made; for an existing entry only the layout and pointer change, and bindLocations refreshes
// the index.
void GLProgramState::setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                            GLsizei stride, GLvoid* pointer)
{
    VertexAttribValue* attribute = nullptr;
    for (VertexAttribValue& existing : _attributes)
        if (existing._name == name)
            attribute = &existing;
    if (!attribute) {
        _attributes.emplace_back();
        attribute = &_attributes.back();
        attribute->_name = name;
        const GLint index = _glProgram ? _glProgram->getAttribLocation(name) : -1;
        if (index >= 0) {
            attribute->_index = static_cast<GLuint>(index);
        } else if (const VertexAttrib* known = _glProgram ? _glProgram->getVertexAttrib(name) : nullptr) {
            attribute->_index = known->index;
        } else {
            // Not (yet) in the program: the engine's fixed location for its names.
            static const char* const fixed[] = {"a_position", "a_color", "a_texCoord"};
            attribute->_index = VERTEX_ATTRIB_MAX;
            for (GLuint i = 0; i < 3; ++i)
                if (name == fixed[i])
                    attribute->_index = i;
        }
    }
    attribute->_size = size;
    attribute->_type = type;
    attribute->_normalized = normalized;
    attribute->_stride = stride;
    attribute->_pointer = pointer;
    // getPointer prefers owned bytes, so an earlier copy has to go before the bare pointer can
    // take effect.
    attribute->_owned.clear();
}

void GLProgramState::setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                            GLsizei stride, const void* data, size_t bytes)
{
    // The shorter overload fills in the layout and drops any earlier copy. With null data or zero
    // bytes it stays at that: a null pointer and nothing owned.
    setVertexAttribPointer(name, size, type, normalized, stride, nullptr);
    for (VertexAttribValue& attribute : _attributes)
        if (attribute._name == name && data && bytes > 0)
            attribute._owned.assign(static_cast<const unsigned char*>(data),
                                    static_cast<const unsigned char*>(data) + bytes);
}

const VertexAttribValue* GLProgramState::getVertexAttribValue(const std::string& name) const
{
    for (const VertexAttribValue& attribute : _attributes)
        if (attribute._name == name)
            return &attribute;
    return nullptr;
}

// Attributes at indices 0 and 2 give 1 | 4 = 5.
uint32_t GLProgramState::getVertexAttribsFlags() const
{
    uint32_t flags = 0;
    // Shifting a 32-bit value by 32 or more is undefined, so larger indices add no bit.
    for (const VertexAttribValue& attribute : _attributes)
        if (attribute._index < 32)
            flags |= 1u << attribute._index;
    return flags;
}

// The parts can also be called one by one, as long as applyGLProgram precedes applyUniforms.
void GLProgramState::apply(const Mat4& modelView)
{
    applyGLProgram(modelView);
    applyAttributes();
    applyUniforms();
}

void GLProgramState::applyGLProgram(const Mat4& modelView)
{
    if (!_glProgram)
        return;
    const bool wasLinked = _glProgram->isLinked();
    // Must come before the built-in uniforms, which GL writes to the program in use.
    _glProgram->use();
    if (!wasLinked && _glProgram->isLinked())
        bindLocations(); // built just now (values were set before GL was there)
    _glProgram->setUniformsForBuiltins(modelView);
}

void GLProgramState::applyAttributes(bool applyAttribFlags)
{
    // With no attributes stored, the enabled arrays and the buffer binding stay as the caller set
    // them up.
    if (_attributes.empty())
        return;
    // A caller that passes false enables the arrays itself.
    if (applyAttribFlags)
        GL::enableVertexAttribs(getVertexAttribsFlags());
    for (const VertexAttribValue& attribute : _attributes) {
        if (attribute._index >= VERTEX_ATTRIB_MAX + 8)
            continue;
        // Owned client data is read with no array buffer bound; a bare
        // pointer is an offset into whatever buffer the caller bound.
        if (!attribute._owned.empty())
            GL::bindArrayBuffer(0);
        attribute.apply();
    }
}

// Expects the program to be in use already. Calling it again is cheap, because the program's
// setters skip values equal to those last sent.
void GLProgramState::applyUniforms()
{
    if (!_glProgram || !_glProgram->isLinked())
        return;
    for (UniformValue& value : _uniforms) {
        // Named before the program was linked (no GL yet): find it now.
        if (value._location < 0 && !value._name.empty())
            value._location = _glProgram->getUniformLocation(value._name);
        value.apply(_glProgram);
    }
}

} // namespace cocos2d
