#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/math/Mat4.h"
#include "engine/renderer/DeviceTypes.h"
#include "engine/renderer/GLProgramTypes.h"
#include "engine/renderer/GLStateCache.h"

namespace cocos2d {

class GLDevice;

// A GL program built from a vertex and a fragment text (GLSL ES 1.00).
//
// In front of each text the program declares the built-in uniforms, so a
// text uses CC_PMatrix, CC_MVMatrix, CC_MVPMatrix, CC_Time, CC_SinTime,
// CC_CosTime, CC_Random01 and CC_Texture0..3 without declaring them. The
// engine's attribute names are bound to fixed locations before linking.
//
// Without GL (the null back end) the program keeps its texts and builds
// itself the first time it is used with a context current; until then it
// has no uniforms or attributes and its setters do nothing.
class GLProgram : public Ref
{
public:
    enum
    {
        UNIFORM_P_MATRIX,
        UNIFORM_MV_MATRIX,
        UNIFORM_MVP_MATRIX,
        UNIFORM_TIME,
        UNIFORM_SIN_TIME,
        UNIFORM_COS_TIME,
        UNIFORM_RANDOM01,
        UNIFORM_SAMPLER0,
        UNIFORM_SAMPLER1,
        UNIFORM_SAMPLER2,
        UNIFORM_SAMPLER3,
        UNIFORM_MAX,
    };

    // Keys of the built-in programs in the program cache.
    static const char* SHADER_NAME_POSITION_TEXTURE_COLOR;
    static const char* SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST;
    static const char* SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    static const char* SHADER_NAME_POSITION_COLOR;
    static const char* SHADER_NAME_POSITION_COLOR_NO_MVP;
    static const char* SHADER_NAME_POSITION_TEXTURE;
    static const char* SHADER_NAME_POSITION_TEXTURE_U_COLOR;
    static const char* SHADER_NAME_POSITION_TEXTURE_A8_COLOR;
    static const char* SHADER_NAME_POSITION_U_COLOR;
    static const char* SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    static const char* SHADER_NAME_POSITION_GRAYSCALE;
    static const char* SHADER_NAME_LABEL_NORMAL;
    static const char* SHADER_NAME_LABEL_OUTLINE;
    static const char* SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
    static const char* SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;

    // Built-in uniform names.
    static const char* UNIFORM_NAME_P_MATRIX;
    static const char* UNIFORM_NAME_MV_MATRIX;
    static const char* UNIFORM_NAME_MVP_MATRIX;
    static const char* UNIFORM_NAME_TIME;
    static const char* UNIFORM_NAME_SIN_TIME;
    static const char* UNIFORM_NAME_COS_TIME;
    static const char* UNIFORM_NAME_RANDOM01;
    static const char* UNIFORM_NAME_SAMPLER0;
    static const char* UNIFORM_NAME_SAMPLER1;
    static const char* UNIFORM_NAME_SAMPLER2;
    static const char* UNIFORM_NAME_SAMPLER3;
    static const char* UNIFORM_NAME_ALPHA_TEST_VALUE;

    // Attribute names, bound to the VERTEX_ATTRIB_* locations.
    static const char* ATTRIBUTE_NAME_POSITION;
    static const char* ATTRIBUTE_NAME_COLOR;
    static const char* ATTRIBUTE_NAME_TEX_COORD;
    static const char* ATTRIBUTE_NAME_TEX_COORD1;
    static const char* ATTRIBUTE_NAME_TEX_COORD2;
    static const char* ATTRIBUTE_NAME_TEX_COORD3;
    static const char* ATTRIBUTE_NAME_NORMAL;
    static const char* ATTRIBUTE_NAME_BLEND_WEIGHT;
    static const char* ATTRIBUTE_NAME_BLEND_INDEX;

    GLProgram();
    ~GLProgram() override;

    // An empty program (init it with initWithByteArrays or initWithFilenames).
    static GLProgram* create();
    // Compiled and linked, autoreleased; null when a text does not compile or link.
    static GLProgram* createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
    static GLProgram* createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);

    // Compiles both texts (linking is a separate step, after attribute
    // binding, as in the engine). False with a log line when one fails.
    bool initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
    bool initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);
    // Keeps the texts and builds (compiles, links) at first use: programs
    // that may never draw cost nothing.
    void initLazily(const char* vShaderByteArray, const char* fShaderByteArray);

    void bindAttribLocation(const std::string& attributeName, unsigned int index) const;
    int getAttribLocation(const std::string& attributeName) const;
    int getUniformLocation(const std::string& uniformName) const;
    int getUniformLocationForName(const char* name) const { return getUniformLocation(name ? name : ""); }
    // Links, fills the uniform and attribute tables and sets the samplers.
    bool link();
    void use();
    // Looks the built-in uniforms up again and points CC_Texture0..3 at units 0..3.
    void updateUniforms();
    // Frees the GL objects and forgets the texts' results; the texts stay.
    void reset();

    // The active uniforms and attributes after linking; null when absent.
    Uniform* getUniform(const std::string& name);
    VertexAttrib* getVertexAttrib(const std::string& name);
    const std::unordered_map<std::string, Uniform>& getUniforms() const { realize(); return _uniforms; }
    const std::unordered_map<std::string, VertexAttrib>& getVertexAttribs() const { realize(); return _vertexAttribs; }
    int getBuiltinUniformLocation(int which) const { realize(); return _builtInUniforms[which]; }

    // Uniform setters: each reaches GL only when the value differs from the
    // one last set at that location.
    void setUniformLocationWith1i(int location, int i1);
    void setUniformLocationWith2i(int location, int i1, int i2);
    void setUniformLocationWith3i(int location, int i1, int i2, int i3);
    void setUniformLocationWith4i(int location, int i1, int i2, int i3, int i4);
    void setUniformLocationWith1iv(int location, const int* ints, unsigned int numberOfArrays);
    void setUniformLocationWith2iv(int location, const int* ints, unsigned int numberOfArrays);
    void setUniformLocationWith3iv(int location, const int* ints, unsigned int numberOfArrays);
    void setUniformLocationWith4iv(int location, const int* ints, unsigned int numberOfArrays);
    void setUniformLocationWith1f(int location, float f1);
    void setUniformLocationWith2f(int location, float f1, float f2);
    void setUniformLocationWith3f(int location, float f1, float f2, float f3);
    void setUniformLocationWith4f(int location, float f1, float f2, float f3, float f4);
    void setUniformLocationWith1fv(int location, const float* floats, unsigned int numberOfArrays);
    void setUniformLocationWith2fv(int location, const float* floats, unsigned int numberOfArrays);
    void setUniformLocationWith3fv(int location, const float* floats, unsigned int numberOfArrays);
    void setUniformLocationWith4fv(int location, const float* floats, unsigned int numberOfArrays);
    void setUniformLocationWithMatrix2fv(int location, const float* matrixArray, unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix3fv(int location, const float* matrixArray, unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix4fv(int location, const float* matrixArray, unsigned int numberOfMatrices);

    // Sets the built-in matrices from the director's projection and the given
    // model-view (the director's model-view stack without one), and the time
    // and random uniforms the texts use.
    void setUniformsForBuiltins();
    void setUniformsForBuiltins(const Mat4& modelView);

    std::string getVertexShaderLog() const { return _vertexShaderLog; }
    std::string getFragmentShaderLog() const { return _fragmentShaderLog; }
    std::string getProgramLog() const { return _programLog; }
    unsigned int getProgram() const { realize(); return _program; }
    bool isLinked() const { realize(); return _linked; }
    std::string getDescription() const;

private:
    // Makes the program object and compiles both texts into it; without GL
    // there is no object and the texts wait for a context (true).
    bool compile();
    bool compileShader(GLDevice& device, unsigned int* shader, ShaderStage stage, const std::string& source,
                       std::string* log);
    bool build();
    void parseTables(GLDevice& device);
    // True when the bytes differ from those last sent to the location (and remembers them).
    bool updateUniformLocation(int location, const void* data, size_t bytes);
    // GL ignores values past a uniform's array; so do the setters (and copy none of them).
    unsigned int clampCount(int location, unsigned int count) const;
    // Builds a program whose texts wait for a context; true when linked.
    bool realize() const;

    unsigned int _program = 0;
    unsigned int _vertShader = 0;
    unsigned int _fragShader = 0;
    std::string _vertexSource;
    std::string _fragmentSource;
    bool _hasSources = false;
    bool _linkRequested = false;
    bool _linked = false;
    bool _waitsForContext = false; // the texts are kept, no program could be made without GL
    mutable std::vector<std::pair<std::string, unsigned int>> _boundAttribs;
    std::string _vertexShaderLog;
    std::string _fragmentShaderLog;
    std::string _programLog;
    int _builtInUniforms[UNIFORM_MAX];
    bool _usesTime = false;
    bool _usesRandom = false;
    std::unordered_map<std::string, Uniform> _uniforms;
    std::unordered_map<std::string, VertexAttrib> _vertexAttribs;
    std::unordered_map<int, std::string> _uniformValues; // location -> last bytes sent
    std::unordered_map<int, int> _uniformSizes;        // location -> array size
};

} // namespace cocos2d
