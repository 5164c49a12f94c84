#pragma once

#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class Texture2D;

// The quads of one texture, kept in order for one draw call: a capacity of
// slots of which the first getTotalQuads() are in use. Nodes that own an
// atlas (sprite batches, atlas nodes) draw its quads with a BatchCommand.
class TextureAtlas : public Ref
{
public:
    static TextureAtlas* create(const std::string& file, ssize_t capacity);
    static TextureAtlas* createWithTexture(Texture2D* texture, ssize_t capacity);

    TextureAtlas() = default;
    ~TextureAtlas() override;

    bool initWithFile(const std::string& file, ssize_t capacity);
    bool initWithTexture(Texture2D* texture, ssize_t capacity);

    std::string getDescription() const;

    // Indices past the quads in use are refused with a log line.
    void updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    // Moves the quads from `index` on one place up; grows as needed.
    void insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    void insertQuads(const V3F_C4B_T2F_Quad* quads, ssize_t index, ssize_t amount);
    // Moves the quad at `fromIndex` to `newIndex`, shifting those between.
    void insertQuadFromIndex(ssize_t fromIndex, ssize_t newIndex);
    void removeQuadAtIndex(ssize_t index);
    void removeQuadsAtIndex(ssize_t index, ssize_t amount);
    void removeAllQuads();
    // False when the capacity cannot be had; quads beyond a smaller capacity are dropped.
    bool resizeCapacity(ssize_t capacity);
    void increaseTotalQuadsWith(ssize_t amount);
    void moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex);
    void moveQuadsFromIndex(ssize_t index, ssize_t newIndex);
    void fillWithEmptyQuadsFromIndex(ssize_t index, ssize_t amount);

    // Draws now with the director's model-view matrix.
    void drawQuads();
    void drawNumberOfQuads(ssize_t n);
    void drawNumberOfQuads(ssize_t numberOfQuads, ssize_t start);

    ssize_t getTotalQuads() const { return _totalQuads; }
    ssize_t getCapacity() const { return static_cast<ssize_t>(_quads.size()); }
    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    V3F_C4B_T2F_Quad* getQuads() { return _quads.data(); }
    const V3F_C4B_T2F_Quad* getQuads() const { return _quads.data(); }
    // Replaces the quads (all in use).
    void setQuads(const V3F_C4B_T2F_Quad* quads, ssize_t count);
    bool isDirty() const { return _dirty; }
    void setDirty(bool dirty) { _dirty = dirty; }

private:
    bool ensureCapacity(ssize_t needed);

    std::vector<V3F_C4B_T2F_Quad> _quads; // size is the capacity
    ssize_t _totalQuads = 0;
    Texture2D* _texture = nullptr; // retained
    bool _dirty = false;
};

} // namespace cocos2d
