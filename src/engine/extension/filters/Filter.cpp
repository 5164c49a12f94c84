/*
 * Carries a filter's parameter to the GPU. A setter stores the value and calls ensureProgram,
 * which finds or builds the program and wraps it in a state owned by the filter; initSprite then
 * writes the stored values into that state. The setter has to come first, because without a state
 * the values have nowhere to go.
 */
#include "engine/extension/filters/Filter.h"

#include "engine/base/FiniteValue.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/GLProgramTypes.h"

namespace cocos2d {
namespace extension {

Filter::~Filter()
{
    CC_SAFE_RELEASE(_glProgramState);
}

void Filter::initSprite(FilteredSprite* sprite)
{
    applyUniforms(nullptr);
}

void Filter::ensureProgram()
{
    if (_glProgramState)
        return;
    GLProgramCache* cache = GLProgramCache::getInstance();
    // An empty key skips both this lookup and the insertion below, so createProgram runs for each
    // such filter.
    GLProgram* program = _programKey.empty() ? nullptr : cache->getGLProgram(_programKey);
    if (!program) {
        program = createProgram();
        if (!program)
            return;
        if (!_programKey.empty())
            cache->addGLProgram(program, _programKey);
    }
    // A state of its own: filters of one class share the program, never their values.
    _glProgramState = GLProgramState::create(program);
    // Paired with the release in the destructor; without it the field would not keep the state
    // alive.
    CC_SAFE_RETAIN(_glProgramState);
}

GLProgram* Filter::getProgram() const
{
    return _glProgramState ? _glProgramState->getGLProgram() : nullptr;
}

// GL applies a bound location at the next link, so this has to run before the program is linked.
void Filter::bindEngineAttributes(GLProgram* program, bool withColor)
{
    if (!program)
        return;
    program->bindAttribLocation(GLProgram::ATTRIBUTE_NAME_POSITION, VERTEX_ATTRIB_POSITION);
    if (withColor)
        program->bindAttribLocation(GLProgram::ATTRIBUTE_NAME_COLOR, VERTEX_ATTRIB_COLOR);
    program->bindAttribLocation(GLProgram::ATTRIBUTE_NAME_TEX_COORD, VERTEX_ATTRIB_TEX_COORD);
}

void SingleFloatParamFilter::setParameter(float param)
{
    if (!acceptFinite("SingleFloatParamFilter setParameter", {param}))
        return;
    _param = param;
    ensureProgram();
}

void BlurBaseFilter::setParameter(float param)
{
    if (!acceptFinite("BlurBaseFilter setParameter", {param}))
        return;
    // The base's _param is not touched, so the value is read back through getRadius, not
    // getParameter.
    _radius = param;
    ensureProgram();
}

void BlurBaseFilter::bindAttributes(GLProgram* program)
{
    bindEngineAttributes(program, true);
}

void BlurBaseFilter::applyUniforms(GLProgram* program)
{
    if (_glProgramState)
        _glProgramState->setUniformFloat("u_radius", _radius);
}

} // namespace extension
} // namespace cocos2d
