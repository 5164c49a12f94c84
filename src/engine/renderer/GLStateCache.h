#pragma once

// The engine's one GL dialect is OpenGL ES 2.0, reached through libepoxy.
#include <epoxy/gl.h>

#include <cstdint>
#include <functional>

namespace cocos2d {

// The fixed attribute locations every engine program binds before linking.
enum
{
    VERTEX_ATTRIB_POSITION,
    VERTEX_ATTRIB_COLOR,
    VERTEX_ATTRIB_TEX_COORD,
    VERTEX_ATTRIB_TEX_COORD1,
    VERTEX_ATTRIB_TEX_COORD2,
    VERTEX_ATTRIB_TEX_COORD3,
    VERTEX_ATTRIB_NORMAL,
    VERTEX_ATTRIB_BLEND_WEIGHT,
    VERTEX_ATTRIB_BLEND_INDEX,
    VERTEX_ATTRIB_MAX,
};

// GL state changes that go through here cost nothing when the state already
// holds: each call compares with what the engine last set. Code that calls GL
// behind the cache's back calls invalidateStateCache afterwards.
//
// Every call is a no-op while no engine GL context is current (the null back
// end), so engine objects keep working on machines without GL.
namespace GL {

enum
{
    VERTEX_ATTRIB_FLAG_NONE = 0,
    VERTEX_ATTRIB_FLAG_POSITION = 1 << VERTEX_ATTRIB_POSITION,
    VERTEX_ATTRIB_FLAG_COLOR = 1 << VERTEX_ATTRIB_COLOR,
    VERTEX_ATTRIB_FLAG_TEX_COORD = 1 << VERTEX_ATTRIB_TEX_COORD,
    VERTEX_ATTRIB_FLAG_NORMAL = 1 << VERTEX_ATTRIB_NORMAL,
    VERTEX_ATTRIB_FLAG_BLEND_WEIGHT = 1 << VERTEX_ATTRIB_BLEND_WEIGHT,
    VERTEX_ATTRIB_FLAG_BLEND_INDEX = 1 << VERTEX_ATTRIB_BLEND_INDEX,
    VERTEX_ATTRIB_FLAG_POS_COLOR_TEX =
        VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR | VERTEX_ATTRIB_FLAG_TEX_COORD,
};

// True while an engine GL context is current on the calling thread.
bool isAvailable();
// Set by the GL contexts when they become current or stop being so.
void setAvailable(bool available);
// A context made on first need: the first isAvailable() on the calling
// thread while none is current runs `open` once (which makes one current).
// One is waiting at a time; a later call replaces it. `owner` names who may
// drop it again.
void openOnFirstNeed(const void* owner, std::function<void()> open);
// Forgets the waiting `open` of `owner`, if it is still waiting.
void dropFirstNeed(const void* owner);
// Runs the waiting `open` of `owner` now, if it is still waiting.
void meetFirstNeed(const void* owner);
// Hands the platform's contexts the hooks above, so that they report to this
// cache when they become current or touch GL state; part of the hand-over at start.
void followPlatformContexts();

// Forgets everything cached (a new context, or GL calls made elsewhere).
void invalidateStateCache();

void useProgram(GLuint program);
void deleteProgram(GLuint program);
void blendFunc(GLenum sfactor, GLenum dfactor);
// Sets GL's blend function back to the cached one.
void blendResetToCache();
void activeTexture(GLenum texture);
void bindTexture2D(GLuint textureId);
void bindTexture2DN(GLuint textureUnit, GLuint textureId);
void deleteTexture(GLuint textureId);
void deleteTextureN(GLuint textureUnit, GLuint textureId);
// Enables exactly the attribute locations whose bits are set.
void enableVertexAttribs(uint32_t flags);
void bindArrayBuffer(GLuint buffer);
void bindElementArrayBuffer(GLuint buffer);
void deleteBuffer(GLuint buffer);

// How many calls the cache answered without reaching GL, and how many it
// passed on (tests and benchmarks read them).
uint64_t getStateCacheHits();
uint64_t getStateCacheMisses();

} // namespace GL
} // namespace cocos2d
