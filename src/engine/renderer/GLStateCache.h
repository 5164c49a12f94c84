#pragma once

#include <cstdint>

#include "engine/renderer/DeviceTypes.h"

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
// end), so engine objects keep working on machines without GL. When another
// context becomes current (or the current one is lost) the cache starts over.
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

// Forgets everything cached (a new context, or GL calls made elsewhere).
void invalidateStateCache();

void useProgram(unsigned int program);
void deleteProgram(unsigned int program);
// Factors are BlendFactor numbers, as a BlendFunc holds them.
void blendFunc(unsigned int sfactor, unsigned int dfactor);
// Sets GL's blend function back to the cached one.
void blendResetToCache();
void bindTexture2D(unsigned int textureId);
void bindTexture2DN(unsigned int textureUnit, unsigned int textureId);
void deleteTexture(unsigned int textureId);
void deleteTextureN(unsigned int textureUnit, unsigned int textureId);
// Enables exactly the attribute locations whose bits are set.
void enableVertexAttribs(uint32_t flags);
void bindArrayBuffer(unsigned int buffer);
void bindElementArrayBuffer(unsigned int buffer);
void deleteBuffer(unsigned int buffer);

// How many calls the cache answered without reaching GL, and how many it
// passed on (tests and benchmarks read them).
uint64_t getStateCacheHits();
uint64_t getStateCacheMisses();

} // namespace GL
} // namespace cocos2d
