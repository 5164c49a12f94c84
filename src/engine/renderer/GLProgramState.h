#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/math/Mat4.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/math/Vec4.h"
#include "engine/renderer/GLStateCache.h"

namespace cocos2d {

class GLProgram;
class Texture2D;

// One uniform's value as a program state holds it until draw time.
class UniformValue
{
public:
    enum class Type
    {
        NONE,
        INT,
        FLOAT,
        VEC2,
        VEC3,
        VEC4,
        MAT4,
        TEXTURE,
    };

    const std::string& getName() const { return _name; }
    int getLocation() const { return _location; }
    Type getType() const { return _type; }
    int getInt() const { return _int; }
    float getFloat() const { return _floats[0]; }
    Vec2 getVec2() const { return Vec2(_floats[0], _floats[1]); }
    Vec3 getVec3() const { return Vec3(_floats[0], _floats[1], _floats[2]); }
    Vec4 getVec4() const { return Vec4(_floats[0], _floats[1], _floats[2], _floats[3]); }
    Mat4 getMat4() const { return Mat4(_floats); }
    unsigned int getTextureId() const { return _textureId; }
    unsigned int getTextureUnit() const { return static_cast<unsigned int>(_int); }

private:
    friend class GLProgramState;
    void apply(GLProgram* program) const;

    std::string _name;
    int _location = -1;
    Type _type = Type::NONE;
    int _int = 0;
    unsigned int _textureId = 0;
    float _floats[16] = {};
};

// One vertex attribute's pointer as a program state holds it. Client data
// given with a length is copied and owned here, so it stays valid for every
// draw; a bare pointer is kept as given (an offset into the bound buffer).
class VertexAttribValue
{
public:
    const std::string& getName() const { return _name; }
    unsigned int getIndex() const { return _index; }
    int getSize() const { return _size; }
    unsigned int getType() const { return _type; } // a DataType's number
    unsigned char isNormalized() const { return _normalized; }
    int getStride() const { return _stride; }
    const void* getPointer() const { return _owned.empty() ? _pointer : _owned.data(); }
    const std::vector<unsigned char>& getOwnedData() const { return _owned; }

private:
    friend class GLProgramState;
    void apply() const;

    std::string _name;
    unsigned int _index = 0;
    int _size = 0;
    unsigned int _type = static_cast<unsigned int>(DataType::Float);
    unsigned char _normalized = 0;
    int _stride = 0;
    const void* _pointer = nullptr;
    std::vector<unsigned char> _owned;
};

// The values a program is drawn with: uniforms by name or location and
// vertex attribute pointers, stored when set and sent to GL at draw time
// (apply). Values can be read back. A value for a name the program does not
// have is kept (and read back) but reaches no GL uniform.
class GLProgramState : public Ref
{
public:
    // A state without a program.
    static GLProgramState* create();
    static GLProgramState* create(GLProgram* program);
    // One shared state per program (sprites that share it batch together).
    static GLProgramState* getOrCreateWithGLProgram(GLProgram* program);
    // The shared state of the program cached under the key; null when absent.
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& programName);
    // Forgets the shared states (with the program cache's destruction).
    static void removeAllSharedStates();

    ~GLProgramState() override;

    bool init(GLProgram* program);

    // use + built-in uniforms, then attributes, then uniforms.
    void apply(const Mat4& modelView);
    void applyGLProgram(const Mat4& modelView);
    void applyAttributes(bool applyAttribFlags = true);
    void applyUniforms();

    void setGLProgram(GLProgram* program);
    GLProgram* getGLProgram() const { return _glProgram; }

    // The attribute bits (1 << location) that applyAttributes enables.
    uint32_t getVertexAttribsFlags() const;
    ssize_t getVertexAttribCount() const { return static_cast<ssize_t>(_attributes.size()); }
    void setVertexAttribPointer(const std::string& name, int size, unsigned int type, unsigned char normalized,
                                int stride, void* pointer);
    // Copies `bytes` bytes of client data, owned by the state from then on.
    void setVertexAttribPointer(const std::string& name, int size, unsigned int type, unsigned char normalized,
                                int stride, const void* data, size_t bytes);
    const VertexAttribValue* getVertexAttribValue(const std::string& name) const;

    ssize_t getUniformCount() const { return static_cast<ssize_t>(_uniforms.size()); }
    void setUniformInt(const std::string& uniformName, int value);
    void setUniformFloat(const std::string& uniformName, float value);
    void setUniformVec2(const std::string& uniformName, const Vec2& value);
    void setUniformVec3(const std::string& uniformName, const Vec3& value);
    void setUniformVec4(const std::string& uniformName, const Vec4& value);
    void setUniformMat4(const std::string& uniformName, const Mat4& value);
    void setUniformTexture(const std::string& uniformName, unsigned int textureId);
    void setUniformTexture(const std::string& uniformName, Texture2D* texture);
    void setUniformInt(int uniformLocation, int value);
    void setUniformFloat(int uniformLocation, float value);
    void setUniformVec2(int uniformLocation, const Vec2& value);
    void setUniformVec3(int uniformLocation, const Vec3& value);
    void setUniformVec4(int uniformLocation, const Vec4& value);
    void setUniformMat4(int uniformLocation, const Mat4& value);
    void setUniformTexture(int uniformLocation, unsigned int textureId);
    void setUniformTexture(int uniformLocation, Texture2D* texture);

    // The stored value; null when none was set under that name or location.
    const UniformValue* getUniformValue(const std::string& uniformName) const;
    const UniformValue* getUniformValue(int uniformLocation) const;

protected:
    GLProgramState() = default;

private:
    UniformValue* uniformByName(const std::string& name);
    // The value under the name, made (not yet set) when there is none.
    UniformValue* uniformForName(const std::string& name);
    UniformValue* uniformByLocation(int location);
    UniformValue* setValue(UniformValue* value, UniformValue::Type type, const float* floats, int count);
    void setTexture(UniformValue* value, unsigned int textureId);
    void bindLocations();

    GLProgram* _glProgram = nullptr; // retained
    std::vector<UniformValue> _uniforms;
    std::vector<VertexAttribValue> _attributes;
    unsigned int _nextTextureUnit = 1; // unit 0 is CC_Texture0's
};

} // namespace cocos2d
