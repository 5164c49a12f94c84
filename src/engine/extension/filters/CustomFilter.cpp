/*
 * Turns one JSON object into a shader filter by walking the same document twice. setParameter
 * picks out the file names and the cache key, then calls ensureProgram, which comes back to
 * createProgram when the cache has nothing under the key. applyUniforms later walks the members
 * again and writes the rest as uniforms. The document stays in _parameters in between, so a new
 * parse changes what the next applyUniforms writes.
 */
#include "engine/extension/filters/CustomFilter.h"

#include <cstring>

#include "engine/base/JsonDocument.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Shaders.h"

namespace cocos2d {
namespace extension {

namespace {

const char* const kVertMember = "vert";
const char* const kFragMember = "frag";
const char* const kShaderNameMember = "shaderName";

bool isNamed(const rapidjson::Value& name, const char* wanted)
{
    return name.GetStringLength() == std::strlen(wanted) && std::strcmp(name.GetString(), wanted) == 0;
}

std::string readTextFile(const std::string& name)
{
    FileUtils* files = FileUtils::getInstance();
    return files->getStringFromFile(files->fullPathForFilename(name));
}

} // namespace

CustomFilter* CustomFilter::create()
{
    auto* filter = new CustomFilter();
    filter->autorelease();
    return filter;
}

CustomFilter* CustomFilter::create(const std::string& paramsStr)
{
    CustomFilter* filter = create();
    filter->setParameter(paramsStr.c_str());
    return filter;
}

void CustomFilter::setParameter(const char* paramsStr)
{
    // strlen needs a real pointer, so null is read as empty text.
    const char* text = paramsStr ? paramsStr : "";
    if (parseJson(_parameters, text, std::strlen(text)).IsError())
        return;
    if (_parameters.IsObject()) {
        for (const auto& member : _parameters.GetObject()) {
            if (!member.value.IsString())
                continue;
            const std::string value(member.value.GetString(), member.value.GetStringLength());
            if (isNamed(member.name, kVertMember))
                _vertFile = value;
            else if (isNamed(member.name, kFragMember))
                _fragFile = value;
            else if (isNamed(member.name, kShaderNameMember))
                _programKey = value; // an owned copy: the next parse frees the document's text
        }
    }
    // Does nothing once a state is held: a second call with other file names changes the stored
    // names and the uniforms, but the program stays the first one.
    ensureProgram();
}

GLProgram* CustomFilter::createProgram()
{
    const std::string vertex = _vertFile.empty() ? std::string(ccPositionTextureColor_noMVP_vert)
                                                 : readTextFile(_vertFile);
    const std::string fragment = readTextFile(_fragFile);
    return GLProgram::createWithByteArrays(vertex.c_str(), fragment.c_str());
}

void CustomFilter::applyUniforms(GLProgram* program)
{
    // A document that was never parsed is a JSON null, not an object, so a filter without
    // parameters writes nothing.
    if (!_glProgramState || !_parameters.IsObject())
        return;
    for (const auto& member : _parameters.GetObject()) {
        const rapidjson::Value& name = member.name;
        // Skipped whatever the type of their value: "frag": 1 does not become a float uniform.
        if (isNamed(name, kVertMember) || isNamed(name, kFragMember) || isNamed(name, kShaderNameMember))
            continue;
        const std::string uniform(name.GetString(), name.GetStringLength());
        const rapidjson::Value& value = member.value;
        if (value.IsNumber()) {
            _glProgramState->setUniformFloat(uniform, value.GetFloat());
            continue;
        }
        // The upper bound also keeps the loop below inside v, which has four places.
        if (!value.IsArray() || value.Size() < 2 || value.Size() > 4)
            continue;
        // Starts as zeros and is filled by position, so [1, "x", 3] is written as vec3(1, 0, 3).
        float v[4] = {};
        for (rapidjson::SizeType i = 0; i < value.Size(); ++i)
            v[i] = value[i].IsNumber() ? value[i].GetFloat() : 0.0f;
        switch (value.Size()) {
        case 2:
            _glProgramState->setUniformVec2(uniform, Vec2(v[0], v[1]));
            break;
        case 3:
            _glProgramState->setUniformVec3(uniform, Vec3(v[0], v[1], v[2]));
            break;
        default:
            _glProgramState->setUniformVec4(uniform, Vec4(v[0], v[1], v[2], v[3]));
            break;
        }
    }
}

} // namespace extension
} // namespace cocos2d
