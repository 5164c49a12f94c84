#pragma once

#include <string>
#include <unordered_map>

#include "engine/base/Ref.h"

namespace cocos2d {

class GLProgram;

// The shared programs by key: the engine's built-in programs (the
// GLProgram::SHADER_NAME_* keys, loaded when the cache is first made) and
// any program added under a key of its own. Programs stay until the cache
// is destroyed.
class GLProgramCache : public Ref
{
public:
    GLProgramCache();
    ~GLProgramCache() override;

    static GLProgramCache* getInstance();
    static void destroyInstance();

    // Builds every built-in program (missing ones only).
    void loadDefaultGLPrograms();
    // Builds every built-in program again, under the same objects (after a
    // context was lost or first became available).
    void reloadDefaultGLPrograms();

    GLProgram* getGLProgram(const std::string& key);
    // Retains the program; a program already under the key is released.
    void addGLProgram(GLProgram* program, const std::string& key);

private:
    void loadDefaultGLProgram(GLProgram* program, const std::string& key);

    std::unordered_map<std::string, GLProgram*> _programs;
};

} // namespace cocos2d
