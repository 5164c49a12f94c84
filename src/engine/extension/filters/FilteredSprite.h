#pragma once

#include <string>

#include "engine/2d/Sprite.h"
#include "engine/base/Vector.h"
#include "engine/extension/filters/Filter.h"

namespace cocos2d {

class RenderTexture;
class SpriteFrame;
class Texture2D;

namespace extension {

using FilterList = Vector<Filter*>;

// A sprite that draws through sprite filters; it keeps (and retains) the
// filter list. Its drawing checks visibility only when its transform
// changed, and draws its quad with its current program state, which an
// attached filter has made its own.
class FilteredSprite : public Sprite
{
public:
    // The filter at the index; null past the end.
    virtual Filter* getFilter(unsigned int index = 0);
    virtual void setFilter(Filter* filter) = 0;
    virtual FilterList& getFilters() { return _filters; }
    // The list becomes a copy of the given one, then applyFilters.
    virtual void setFilters(FilterList& filters);
    virtual void clearFilter() = 0;
    virtual void renderFilter() = 0;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    FilteredSprite() = default;
    virtual bool applyFilters() = 0;

    FilterList _filters;
    bool _insideBounds = true; // the last visibility answer
};

// Draws with the program state of its first filter.
class FilteredSpriteWithOne : public FilteredSprite
{
public:
    static FilteredSpriteWithOne* create();
    static FilteredSpriteWithOne* create(const std::string& filename);
    static FilteredSpriteWithOne* create(const std::string& filename, const Rect& rect);
    static FilteredSpriteWithOne* createWithTexture(Texture2D* texture);
    static FilteredSpriteWithOne* createWithTexture(Texture2D* texture, const Rect& rect);
    // Null for a null frame; otherwise the sprite, whatever its init answers.
    static FilteredSpriteWithOne* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static FilteredSpriteWithOne* createWithSpriteFrameName(const std::string& spriteFrameName);

    FilteredSpriteWithOne() = default;

    // The first filter, whatever the index.
    Filter* getFilter(unsigned int index = 0) override;
    // The list becomes this one filter, which is attached; null is ignored.
    void setFilter(Filter* filter) override;
    // Does nothing: one filter at a time.
    void setFilters(FilterList& filters) override {}
    // Empties the list and draws with the engine's sprite program again.
    void clearFilter() override;
    void renderFilter() override;

protected:
    bool applyFilters() override;
};

// Applies its filters one after another into an offscreen texture, one
// filter per frame, then shows the result as its own texture. Its source is
// a texture (with the rectangle clearFilter shows) or a sprite frame.
class FilteredSpriteWithMulti : public FilteredSprite
{
public:
    // Each is scheduled for update; none gives the sprite its image yet.
    static FilteredSpriteWithMulti* create();
    static FilteredSpriteWithMulti* create(const std::string& filename);
    static FilteredSpriteWithMulti* create(const std::string& filename, const Rect& rect);
    static FilteredSpriteWithMulti* createWithTexture(Texture2D* texture);
    static FilteredSpriteWithMulti* createWithTexture(Texture2D* texture, const Rect& rect);
    static FilteredSpriteWithMulti* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static FilteredSpriteWithMulti* createWithSpriteFrameName(const std::string& spriteFrameName);

    FilteredSpriteWithMulti() = default;
    ~FilteredSpriteWithMulti() override;

    Texture2D* getTSTexture() const { return _pTexture; }
    void setTSTexture(Texture2D* texture);
    SpriteFrame* getTSFrame() const { return _pFrame; }
    void setTSFrame(SpriteFrame* frame);
    const Rect& getTSRect() const { return _rect; }
    void setTSRect(const Rect& rect);

    // Does nothing: filters come as a list.
    void setFilter(Filter* filter) override {}
    // Empties the list and shows the source again (a running pass sequence
    // still ends, showing its image).
    void clearFilter() override;
    void renderFilter() override {}

    // One step of the pass sequence per frame.
    void update(float delta) override;

    // The filter the next update applies; -1 when no sequence runs.
    int getPassIndex() const { return _filterIdxCompound; }

protected:
    bool applyFilters() override;

private:
    // The render texture's pixels as a new autoreleased texture; null without GL.
    Texture2D* textureFromTarget() const;

    Texture2D* _pTexture = nullptr;                 // retained
    SpriteFrame* _pFrame = nullptr;                 // retained
    Rect _rect;
    FilteredSpriteWithOne* _filterSpriteCompound = nullptr; // retained
    RenderTexture* _renderTextureCompound = nullptr;        // retained
    int _filterIdxCompound = -1;
};

} // namespace extension
} // namespace cocos2d
