#pragma once

#include <string>

#include "engine/base/Ref.h"

namespace cocos2d {

class GLProgram;
class GLProgramState;

namespace extension {

class FilteredSprite;

// A sprite filter: one GPU program for a filtered sprite and the uniform
// values that go with it. Filters of one kind share a program through the
// engine's program cache (their key), compiled once per class; each filter
// holds a program state of its own, so its values are its own. Uniforms reach the program state only through
// initSprite -> applyUniforms, so a value changed after attachment shows
// when the filter is attached (or initSprite called) again.
class Filter : public Ref
{
public:
    Filter() = default;
    ~Filter() override;

    // Pushes the uniforms; the sprite is ignored here.
    virtual void initSprite(FilteredSprite* sprite);
    // Plays no part in drawing, in every filter.
    virtual void draw() {}
    // The filter's program, not yet cached; null for the base classes.
    virtual GLProgram* createProgram() { return nullptr; }
    virtual void bindAttributes(GLProgram* program) {}
    // Writes the fields into the program state by uniform name (the program
    // argument is not read); nothing while no program state is held.
    virtual void applyUniforms(GLProgram* program) {}

    // Fetches the program under the key from the cache, or creates (and
    // caches) it, and holds a new program state around it. Nothing once a state is held,
    // and nothing when createProgram gives no program.
    void ensureProgram();
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    GLProgram* getProgram() const;
    // Empty for a filter whose program is not cached.
    const std::string& getProgramKey() const { return _programKey; }

protected:
    explicit Filter(const char* programKey) : _programKey(programKey) {}

    // Binds position to 0, colour to 1 (when asked) and texture coordinate to 2.
    static void bindEngineAttributes(GLProgram* program, bool withColor);

    std::string _programKey;
    GLProgramState* _glProgramState = nullptr; // retained
};

// A filter with one float parameter, set by the virtual setParameter.
class SingleFloatParamFilter : public Filter
{
public:
    SingleFloatParamFilter() = default;

    // Stores the value, then builds the program. A value that is no finite
    // number is refused with one line, here and in the other filters'
    // setters, so create(value) gives a filter with its defaults.
    virtual void setParameter(float param);
    float getParameter() const { return _param; }

protected:
    using Filter::Filter;

    float _param = 0.0f;
};

// The blurs: their one parameter is a radius in texture coordinates.
class BlurBaseFilter : public SingleFloatParamFilter
{
public:
    BlurBaseFilter() = default;

    void setParameter(float param) override;
    void bindAttributes(GLProgram* program) override;
    void applyUniforms(GLProgram* program) override;
    float getRadius() const { return _radius; }

protected:
    using SingleFloatParamFilter::SingleFloatParamFilter;

    float _radius = 0.1f;
};

} // namespace extension
} // namespace cocos2d
