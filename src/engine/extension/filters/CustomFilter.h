#pragma once

#include <string>

#include <rapidjson/document.h>

#include "engine/extension/filters/Filter.h"

namespace cocos2d {
namespace extension {

// A filter whose program texts, program key and uniforms come from one JSON
// object: "vert" and "frag" name the files of the texts (no "vert": the
// engine's sprite vertex text), "shaderName" the key under which the
// program is shared; any other member holding a number, or an array of 2,
// 3 or 4 numbers, is a float, vec2, vec3 or vec4 uniform of that name.
class CustomFilter : public Filter
{
public:
    static CustomFilter* create();
    // create, then setParameter.
    static CustomFilter* create(const std::string& paramsStr);

    CustomFilter() = default;

    // Parses the object (the last document is dropped first) and builds the
    // program. Malformed JSON leaves the names, the key and the program
    // untouched and the document empty. A root other than an object names
    // nothing and holds no uniform; non-string names are ignored.
    void setParameter(const char* paramsStr);

    GLProgram* createProgram() override;
    // Writes the document's uniforms in document order (a later member of
    // the same name wins); array elements that are not numbers read as 0.
    void applyUniforms(GLProgram* program) override;

    const std::string& getVertFile() const { return _vertFile; }
    const std::string& getFragFile() const { return _fragFile; }

private:
    std::string _vertFile;
    std::string _fragFile;
    rapidjson::Document _parameters;
};

} // namespace extension
} // namespace cocos2d
