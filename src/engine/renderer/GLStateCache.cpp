/*
 * Shadows the GL program, blend, texture, attribute and buffer state in one file-wide g_state, so
 * that setters can skip calls that would change nothing. Each setter first asks live(), which
 * drops stale values after a context change and reports whether a context is current, then
 * compares and calls GL only on a difference. The delete functions also correct the shadow, since
 * GL may hand a freed name out again. Hit and miss counters outlive every reset.
 */
#include "engine/renderer/GLStateCache.h"

#include <epoxy/gl.h>

#include "engine/base/Types.h"
#include "engine/platform/GLContext.h"

#include <array>

namespace cocos2d {

// A BlendFunc's factors reach GL as they are.
static_assert(BlendFactor::ZERO == GL_ZERO && BlendFactor::ONE == GL_ONE && BlendFactor::SRC_COLOR == GL_SRC_COLOR &&
              BlendFactor::ONE_MINUS_SRC_COLOR == GL_ONE_MINUS_SRC_COLOR && BlendFactor::SRC_ALPHA == GL_SRC_ALPHA &&
              BlendFactor::ONE_MINUS_SRC_ALPHA == GL_ONE_MINUS_SRC_ALPHA && BlendFactor::DST_ALPHA == GL_DST_ALPHA &&
              BlendFactor::ONE_MINUS_DST_ALPHA == GL_ONE_MINUS_DST_ALPHA && BlendFactor::DST_COLOR == GL_DST_COLOR &&
              BlendFactor::ONE_MINUS_DST_COLOR == GL_ONE_MINUS_DST_COLOR &&
              BlendFactor::SRC_ALPHA_SATURATE == GL_SRC_ALPHA_SATURATE);

namespace GL {

namespace {

constexpr GLuint kMaxTextureUnits = 16;
// Marks a value the cache can't vouch for. Zero won't do, because it is a real GL value: no
// program, no texture or no buffer bound.
constexpr GLuint kUnknown = ~0u;

struct State
{
    uint64_t contextChanges = 0; // GLContext::currentChanges() when the cache last looked
    GLuint program = kUnknown;
    GLenum blendSrc = kUnknown;
    GLenum blendDst = kUnknown;
    bool blendingOn = false;
    bool blendingKnown = false;
    GLenum activeTexture = kUnknown;
    std::array<GLuint, kMaxTextureUnits> textures{};
    uint32_t attribFlags = 0;
    bool attribsKnown = false;
    GLuint arrayBuffer = kUnknown;
    GLuint elementBuffer = kUnknown;
    uint64_t hits = 0;
    uint64_t misses = 0;
};

State g_state;

// Puts every field back to unknown but carries the counters over. The textures need their own
// fill, as State() leaves them at 0, which would read as "nothing bound" and swallow a later bind
// of 0.
void forget()
{
    const uint64_t hits = g_state.hits, misses = g_state.misses;
    g_state = State();
    g_state.textures.fill(kUnknown);
    g_state.contextChanges = GLContext::currentChanges();
    g_state.hits = hits;
    g_state.misses = misses;
}

// True while a context is current; what was cached for another one is forgotten first.
inline bool live()
{
    // The comparison comes before the test for a current context, so values from a lost context
    // are dropped even when none has replaced it.
    if (g_state.contextChanges != GLContext::currentChanges())
        forget();
    return GLContext::current() != nullptr;
}

// True (and counted as a miss) when the cached value differs and GL must be told.
template <typename T>
bool changes(T& cached, T wanted)
{
    if (cached == wanted) {
        ++g_state.hits;
        return false;
    }
    ++g_state.misses;
    cached = wanted;
    return true;
}

} // namespace

void invalidateStateCache()
{
    forget();
}

void useProgram(GLuint program)
{
    // live() has to run first: it may clear the cached program that changes() then compares with.
    if (live() && changes(g_state.program, program))
        glUseProgram(program);
}

void deleteProgram(GLuint program)
{
    if (!live() || program == 0)
        return;
    // GL keeps a deleted program in use until another replaces it, so the cache turns to unknown
    // and not to 0. The next useProgram then reaches GL, even for 0 or for a reused name.
    if (g_state.program == program)
        g_state.program = kUnknown;
    glDeleteProgram(program);
}

void blendFunc(GLenum sfactor, GLenum dfactor)
{
    if (!live())
        return;
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        // Copying the source is blending switched off.
        if (!g_state.blendingKnown || g_state.blendingOn) {
            glDisable(GL_BLEND);
            g_state.blendingOn = false;
            g_state.blendingKnown = true;
            ++g_state.misses;
        } else {
            ++g_state.hits;
        }
        // GL hasn't been given this pair, but recording it is harmless: a request for ONE, ZERO
        // takes this branch again, and any other pair differs from it. So after SRC_ALPHA, ONE and
        // then ONE, ZERO, asking for SRC_ALPHA, ONE sends both glEnable and glBlendFunc.
        g_state.blendSrc = sfactor;
        g_state.blendDst = dfactor;
        return;
    }
    if (!g_state.blendingKnown || !g_state.blendingOn) {
        glEnable(GL_BLEND);
        g_state.blendingOn = true;
        g_state.blendingKnown = true;
    }
    if (g_state.blendSrc != sfactor || g_state.blendDst != dfactor) {
        ++g_state.misses;
        g_state.blendSrc = sfactor;
        g_state.blendDst = dfactor;
        glBlendFunc(sfactor, dfactor);
    } else {
        ++g_state.hits;
    }
}

void blendResetToCache()
{
    if (!live() || g_state.blendSrc == kUnknown)
        return;
    glBlendEquation(GL_FUNC_ADD);
    // The factors are saved before the cache is marked unknown, which forces blendFunc to send
    // them, and the enable or disable, once more.
    const GLenum src = g_state.blendSrc, dst = g_state.blendDst;
    g_state.blendSrc = g_state.blendDst = kUnknown;
    g_state.blendingKnown = false;
    blendFunc(src, dst);
}

namespace {

void activeTexture(GLenum texture)
{
    if (live() && changes(g_state.activeTexture, texture))
        glActiveTexture(texture);
}

} // namespace

void bindTexture2D(GLuint textureId)
{
    bindTexture2DN(0, textureId);
}

void bindTexture2DN(GLuint textureUnit, GLuint textureId)
{
    if (!live() || textureUnit >= kMaxTextureUnits)
        return;
    if (g_state.textures[textureUnit] == textureId) {
        ++g_state.hits;
        return;
    }
    // This counts the bind alone. activeTexture counts for itself, so a bind on a unit that isn't
    // active adds two misses.
    ++g_state.misses;
    g_state.textures[textureUnit] = textureId;
    // glBindTexture acts on the active unit, so the unit is selected first.
    activeTexture(GL_TEXTURE0 + textureUnit);
    glBindTexture(GL_TEXTURE_2D, textureId);
}

void deleteTexture(GLuint textureId)
{
    deleteTextureN(0, textureId);
}

void deleteTextureN(GLuint textureUnit, GLuint textureId)
{
    if (!live() || textureId == 0)
        return;
    // GL unbinds a deleted texture from every unit; so does the cache.
    for (GLuint& bound : g_state.textures)
        if (bound == textureId)
            bound = 0;
    glDeleteTextures(1, &textureId);
}

void enableVertexAttribs(uint32_t flags)
{
    if (!live())
        return;
    if (g_state.attribsKnown && g_state.attribFlags == flags) {
        ++g_state.hits;
        return;
    }
    ++g_state.misses;
    // With known flags only the locations that differ are touched: going from 0b111 to 0b011 makes
    // one call, disabling location 2. With unknown flags all locations are set one way or the
    // other.
    for (GLuint i = 0; i < VERTEX_ATTRIB_MAX; ++i) {
        const uint32_t bit = 1u << i;
        const bool wanted = (flags & bit) != 0;
        if (g_state.attribsKnown && wanted == ((g_state.attribFlags & bit) != 0))
            continue;
        if (wanted)
            glEnableVertexAttribArray(i);
        else
            glDisableVertexAttribArray(i);
    }
    g_state.attribFlags = flags;
    g_state.attribsKnown = true;
}

void bindArrayBuffer(GLuint buffer)
{
    if (live() && changes(g_state.arrayBuffer, buffer))
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

void bindElementArrayBuffer(GLuint buffer)
{
    if (live() && changes(g_state.elementBuffer, buffer))
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
}

void deleteBuffer(GLuint buffer)
{
    if (!live() || buffer == 0)
        return;
    // Deleting a bound buffer makes GL's binding 0, and the cache follows. Left alone, it would
    // take a new buffer with the same name for one already bound.
    if (g_state.arrayBuffer == buffer)
        g_state.arrayBuffer = 0;
    if (g_state.elementBuffer == buffer)
        g_state.elementBuffer = 0;
    glDeleteBuffers(1, &buffer);
}

uint64_t getStateCacheHits()
{
    return g_state.hits;
}

uint64_t getStateCacheMisses()
{
    return g_state.misses;
}

} // namespace GL
} // namespace cocos2d
