/*
 * Keeps one shared table from key to GLProgram and fills it with the built-in programs from a
 * constant list of key, vertex text and fragment text. getInstance makes the table and registers
 * the built-ins through initLazily, so filling it compiles nothing. The map owns one reference to
 * each program in it, and lookups hand out plain pointers.
 */
#include "engine/renderer/GLProgramCache.h"

#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Shaders.h"

namespace cocos2d {

namespace {

GLProgramCache* g_programCache = nullptr;

// Holds addresses of the string pointers, not the strings, so the table needs no other file's
// statics to be set up first; the texts are read when a row is used.
struct BuiltinProgram
{
    const char* const* key;
    const char* const* vertex;
    const char* const* fragment;
};

const BuiltinProgram kBuiltins[] = {
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, &ccPositionTextureColor_vert, &ccPositionTextureColor_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, &ccPositionTextureColor_noMVP_vert,
     &ccPositionTextureColor_noMVP_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, &ccPositionTextureColor_vert,
     &ccPositionTextureColorAlphaTest_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV, &ccPositionTextureColor_noMVP_vert,
     &ccPositionTextureColorAlphaTest_frag},
    {&GLProgram::SHADER_NAME_POSITION_COLOR, &ccPositionColor_vert, &ccPositionColor_frag},
    {&GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP, &ccPositionColor_noMVP_vert, &ccPositionColor_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE, &ccPositionTexture_vert, &ccPositionTexture_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR, &ccPositionTexture_uColor_vert, &ccPositionTexture_uColor_frag},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, &ccPositionTextureA8Color_vert,
     &ccPositionTextureA8Color_frag},
    {&GLProgram::SHADER_NAME_POSITION_U_COLOR, &ccPosition_uColor_vert, &ccPosition_uColor_frag},
    {&GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, &ccPositionColorLengthTexture_vert,
     &ccPositionColorLengthTexture_frag},
    {&GLProgram::SHADER_NAME_POSITION_GRAYSCALE, &ccPositionTextureColor_noMVP_vert, &ccUIGrayScale_frag},
    {&GLProgram::SHADER_NAME_LABEL_NORMAL, &ccLabel_vert, &ccLabelNormal_frag},
    {&GLProgram::SHADER_NAME_LABEL_OUTLINE, &ccLabel_vert, &ccLabelOutline_frag},
    {&GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, &ccLabel_vert, &ccLabelDistanceFieldNormal_frag},
    {&GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, &ccLabel_vert, &ccLabelDistanceFieldGlow_frag},
};

} // namespace

GLProgramCache* GLProgramCache::getInstance()
{
    if (!g_programCache) {
        // Set before loading, so a getInstance call made while the built-ins load would get this
        // object and not start a second cache.
        g_programCache = new GLProgramCache();
        g_programCache->loadDefaultGLPrograms();
    }
    return g_programCache;
}

void GLProgramCache::destroyInstance()
{
    CC_SAFE_RELEASE_NULL(g_programCache);
}

GLProgramCache::GLProgramCache() = default;

// Gives back the one reference per entry, which came either from new or from the retain in
// addGLProgram.
GLProgramCache::~GLProgramCache()
{
    for (auto& entry : _programs)
        entry.second->release();
}

// A key that matches no row leaves the program as it was.
void GLProgramCache::loadDefaultGLProgram(GLProgram* program, const std::string& key)
{
    for (const BuiltinProgram& builtin : kBuiltins) {
        if (key != *builtin.key)
            continue;
        program->initLazily(*builtin.vertex, *builtin.fragment);
        return;
    }
}

void GLProgramCache::loadDefaultGLPrograms()
{
    for (const BuiltinProgram& builtin : kBuiltins) {
        // A program already under a built-in key is kept.
        if (_programs.count(*builtin.key))
            continue;
        auto* program = new GLProgram();
        loadDefaultGLProgram(program, *builtin.key);
        // The reference from new passes to the map, so there is no retain here.
        _programs.emplace(*builtin.key, program);
    }
}

void GLProgramCache::reloadDefaultGLPrograms()
{
    for (const BuiltinProgram& builtin : kBuiltins) {
        auto found = _programs.find(*builtin.key);
        if (found == _programs.end()) {
            auto* program = new GLProgram();
            loadDefaultGLProgram(program, *builtin.key);
            _programs.emplace(*builtin.key, program);
        } else {
            // The object stays the same, so pointers held elsewhere remain valid; reset frees its
            // GL objects before the texts are given again.
            found->second->reset();
            loadDefaultGLProgram(found->second, *builtin.key);
        }
    }
}

// The pointer is not retained for the caller, and an unknown key gives null.
GLProgram* GLProgramCache::getGLProgram(const std::string& key)
{
    auto found = _programs.find(key);
    return found == _programs.end() ? nullptr : found->second;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key)
{
    if (!program)
        return;
    // Retained before the old entry is released: adding the same program under its own key goes
    // from 1 to 2 and back to 1, where the other order would destroy it at 0.
    program->retain();
    auto found = _programs.find(key);
    if (found != _programs.end()) {
        found->second->release();
        found->second = program;
    } else {
        _programs.emplace(key, program);
    }
}

} // namespace cocos2d
