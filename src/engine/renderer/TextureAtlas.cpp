/*
 * Keeps an array of textured quads and draws it with a single texture in as few calls as the
 * 16-bit index range allows. The size of _quads is the capacity, while _totalQuads counts the
 * leading slots in use, and only those are drawn. Editing methods check their range, grow the
 * storage where they need room, and shift quads to keep their order. Some methods only move or
 * fill slots and leave the count alone, so a caller that opens a gap has to adjust the count
 * itself.
 */
#include "engine/renderer/TextureAtlas.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>

#include "engine/renderer/RendererServices.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {
namespace {

// 16-bit indices reach 65536 vertices: 16384 quads per draw.
constexpr ssize_t kMaxQuadsPerDraw = Renderer::VBO_SIZE / 4;
// Far more than any atlas needs; refuses sizes that would exhaust memory.
constexpr ssize_t kMaxCapacity = 1 << 22;

} // namespace

// The init call is an argument, so it has finished before autoreleaseIfInitialised gets the atlas
// together with the result.
TextureAtlas* TextureAtlas::create(const std::string& file, ssize_t capacity)
{
    auto* atlas = new TextureAtlas();
    return autoreleaseIfInitialised(atlas, atlas->initWithFile(file, capacity));
}

TextureAtlas* TextureAtlas::createWithTexture(Texture2D* texture, ssize_t capacity)
{
    auto* atlas = new TextureAtlas();
    return autoreleaseIfInitialised(atlas, atlas->initWithTexture(texture, capacity));
}

TextureAtlas::~TextureAtlas()
{
    CC_SAFE_RELEASE(_texture);
}

// A cache that does not exist is treated like a file that fails to load.
bool TextureAtlas::initWithFile(const std::string& file, ssize_t capacity)
{
    TextureCache* cache = services::textureCache();
    Texture2D* texture = cache ? cache->addImage(file) : nullptr;
    if (!texture) {
        log("-----TextureAtlas: could not load %s-----", file.c_str());
        return false;
    }
    return initWithTexture(texture, capacity);
}

// The capacity is checked first, so a refusal leaves the atlas as it was. A null texture is
// accepted and is drawn with name 0. Calling this again resets the quads to default values.
bool TextureAtlas::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    if (capacity < 0 || capacity > kMaxCapacity) {
        log("-----TextureAtlas: capacity %ld refused-----", static_cast<long>(capacity));
        return false;
    }
    setTexture(texture);
    _quads.assign(static_cast<size_t>(capacity), V3F_C4B_T2F_Quad());
    _totalQuads = 0;
    _dirty = true;
    return true;
}

std::string TextureAtlas::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof text, "<TextureAtlas | totalQuads = %ld>", static_cast<long>(_totalQuads));
    return text;
}

// The new texture is retained before the old one is released, and _texture holds exactly one
// reference.
void TextureAtlas::setTexture(Texture2D* texture)
{
    if (texture == _texture)
        return;
    CC_SAFE_RETAIN(texture);
    CC_SAFE_RELEASE(_texture);
    _texture = texture;
}

// Keeps the quads that fit and default-fills new slots. Shrinking from 10 used quads to 4 drops
// the last six and lowers the count. The storage may move, so pointers into it become invalid.
bool TextureAtlas::resizeCapacity(ssize_t capacity)
{
    if (capacity < 0 || capacity > kMaxCapacity) {
        log("-----TextureAtlas: capacity %ld refused-----", static_cast<long>(capacity));
        return false;
    }
    _quads.resize(static_cast<size_t>(capacity));
    _totalQuads = std::min(_totalQuads, capacity);
    _dirty = true;
    return true;
}

bool TextureAtlas::ensureCapacity(ssize_t needed)
{
    if (needed <= getCapacity())
        return true;
    // Grows by a third at least, so appends stay amortised constant.
    return resizeCapacity(std::min(kMaxCapacity, std::max(needed, getCapacity() * 4 / 3 + 1)));
}

// Replaces the whole content, so the count may fall as well as rise. `quads` is not read when the
// count is 0 and may then be null.
void TextureAtlas::setQuads(const V3F_C4B_T2F_Quad* quads, ssize_t count)
{
    if (count < 0 || !ensureCapacity(count))
        return;
    if (count > 0)
        std::copy(quads, quads + count, _quads.begin());
    _totalQuads = count;
    _dirty = true;
}

void TextureAtlas::updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    if (index < 0 || index >= getCapacity()) {
        log("-----TextureAtlas::updateQuad: index %ld out of range-----", static_cast<long>(index));
        return;
    }
    // The limit is the capacity, not the count: with 3 quads in use, writing index 5 raises the
    // count to 6, and slots 3 and 4 are drawn with whatever they hold. Nothing grows here.
    _totalQuads = std::max(index + 1, _totalQuads);
    _quads[static_cast<size_t>(index)] = *quad;
    _dirty = true;
}

void TextureAtlas::insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    insertQuads(quad, index, 1);
}

// An index equal to the count appends. `quads` must not point into this atlas, because growing can
// move the storage and the shift overwrites slots.
void TextureAtlas::insertQuads(const V3F_C4B_T2F_Quad* quads, ssize_t index, ssize_t amount)
{
    if (amount <= 0 || index < 0 || index > _totalQuads) {
        log("-----TextureAtlas::insertQuads: index %ld out of range-----", static_cast<long>(index));
        return;
    }
    if (!ensureCapacity(_totalQuads + amount))
        return;
    // Taken after ensureCapacity, since growing invalidates iterators.
    auto at = _quads.begin() + index;
    // The ranges may overlap, so the tail is moved from its end backwards. Inserting X at 1 turns
    // A B C into A X B C.
    std::move_backward(at, _quads.begin() + _totalQuads, _quads.begin() + _totalQuads + amount);
    std::copy(quads, quads + amount, at);
    _totalQuads += amount;
    _dirty = true;
}

void TextureAtlas::insertQuadFromIndex(ssize_t fromIndex, ssize_t newIndex)
{
    if (fromIndex < 0 || newIndex < 0 || fromIndex >= _totalQuads || newIndex >= _totalQuads) {
        log("-----TextureAtlas::insertQuadFromIndex: index out of range-----");
        return;
    }
    if (fromIndex == newIndex)
        return;
    auto from = _quads.begin() + fromIndex, to = _quads.begin() + newIndex;
    // Takes one quad out and closes the gap by rotating only the span between the two places. In A
    // B C D, moving 0 to 2 gives B C A D, and moving 2 to 0 gives C A B D.
    if (fromIndex < newIndex)
        std::rotate(from, from + 1, to + 1);
    else
        std::rotate(to, from, from + 1);
    _dirty = true;
}

void TextureAtlas::removeQuadAtIndex(ssize_t index)
{
    removeQuadsAtIndex(index, 1);
}

void TextureAtlas::removeQuadsAtIndex(ssize_t index, ssize_t amount)
{
    if (amount <= 0 || index < 0 || index + amount > _totalQuads) {
        log("-----TextureAtlas::removeQuadsAtIndex: index %ld out of range-----", static_cast<long>(index));
        return;
    }
    // The target lies before the source, so a forward move copes with the overlap: removing two
    // quads at 1 from A B C D leaves A D. The capacity stays, and slots past the new count keep
    // old values.
    std::move(_quads.begin() + index + amount, _quads.begin() + _totalQuads, _quads.begin() + index);
    _totalQuads -= amount;
    _dirty = true;
}

// Drops the count only; the storage stays allocated for reuse.
void TextureAtlas::removeAllQuads()
{
    _totalQuads = 0;
}

// Brings further slots into use without writing them, so the caller must fill them before drawing.
// Amounts of 0 or less are ignored.
void TextureAtlas::increaseTotalQuadsWith(ssize_t amount)
{
    if (amount > 0 && ensureCapacity(_totalQuads + amount))
        _totalQuads += amount;
}

// newIndex is where the block starts after the move, so the block must fit inside the count there
// too.
void TextureAtlas::moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex)
{
    if (amount <= 0 || oldIndex < 0 || newIndex < 0 || oldIndex + amount > _totalQuads ||
        newIndex + amount > _totalQuads) {
        log("-----TextureAtlas::moveQuadsFromIndex: index out of range-----");
        return;
    }
    if (oldIndex == newIndex)
        return;
    auto first = _quads.begin();
    // Rotation keeps the order inside the block and among the quads it passes. In A B C D E,
    // moving two from 3 to 1 gives A D E B C, and moving two from 0 to 2 gives C D A B E.
    if (newIndex < oldIndex)
        std::rotate(first + newIndex, first + oldIndex, first + oldIndex + amount);
    else
        std::rotate(first + oldIndex, first + oldIndex + amount, first + newIndex + amount);
    _dirty = true;
}

// Copies the tail from `index` on to start at newIndex, growing if needed. With 5 quads, index 2
// and newIndex 4, three quads land in slots 4 to 6, yet the count stays 5 until the caller raises
// it.
void TextureAtlas::moveQuadsFromIndex(ssize_t index, ssize_t newIndex)
{
    if (index < 0 || newIndex < 0 || index > _totalQuads) {
        log("-----TextureAtlas::moveQuadsFromIndex: index out of range-----");
        return;
    }
    const ssize_t amount = _totalQuads - index;
    if (amount <= 0 || !ensureCapacity(newIndex + amount))
        return;
    // A separate copy is used because the two ranges can overlap in either direction. It is made
    // after ensureCapacity, which may move the storage.
    std::vector<V3F_C4B_T2F_Quad> moved(_quads.begin() + index, _quads.begin() + index + amount);
    std::copy(moved.begin(), moved.end(), _quads.begin() + newIndex);
    _dirty = true;
}

// Writes default quads over the range and may reach past the count, which it does not change.
void TextureAtlas::fillWithEmptyQuadsFromIndex(ssize_t index, ssize_t amount)
{
    if (index < 0 || amount <= 0 || !ensureCapacity(index + amount))
        return;
    std::fill(_quads.begin() + index, _quads.begin() + index + amount, V3F_C4B_T2F_Quad());
    _dirty = true;
}

void TextureAtlas::drawQuads()
{
    drawNumberOfQuads(_totalQuads, 0);
}

void TextureAtlas::drawNumberOfQuads(ssize_t n)
{
    drawNumberOfQuads(n, 0);
}

void TextureAtlas::drawNumberOfQuads(ssize_t numberOfQuads, ssize_t start)
{
    if (numberOfQuads <= 0 || start < 0 || start >= _totalQuads)
        return;
    // Asking for more quads than remain after `start` draws just the remaining ones.
    numberOfQuads = std::min(numberOfQuads, _totalQuads - start);
    Renderer* renderer = services::renderer();
    if (!renderer)
        return;
    GLProgramState* state =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    const Mat4& mv = services::matrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    const GLuint name = _texture ? _texture->getName() : 0;
    std::vector<unsigned short> indices;
    // Each pass takes the next batch: 20000 quads are drawn as 16384 and then 3616. The vertex
    // pointer advances with `done`, so the indices are built afresh for each batch.
    for (ssize_t done = 0; done < numberOfQuads; done += kMaxQuadsPerDraw) {
        const ssize_t count = std::min(kMaxQuadsPerDraw, numberOfQuads - done);
        indices.clear();
        appendQuadIndices(&indices, static_cast<size_t>(count));
        renderer->drawVertices(state, name, BlendFunc::ALPHA_PREMULTIPLIED, mv, PrimitiveType::Triangles,
                                              &_quads[static_cast<size_t>(start + done)].tl, count * 4,
                                              indices.data(), static_cast<ssize_t>(indices.size()));
    }
    // Reached only after drawing, so the early returns above leave the flag as it was.
    _dirty = false;
}

} // namespace cocos2d
