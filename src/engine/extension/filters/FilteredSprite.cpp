/*
 * Draws sprites through filters in two ways. FilteredSpriteWithOne takes over its filter's program
 * state and is drawn directly. FilteredSpriteWithMulti keeps a source texture or frame and applies
 * its filters one per update, each pass drawing the last result through a one-filter sprite into a
 * render target, until the sprite takes the final picture as its own texture. _filterIdxCompound
 * steers that run: below 0 it is idle, otherwise it is the next filter's index, and at the filter
 * count the run is finished. The source has to be set before the filters, because applyFilters
 * takes the target's size from it.
 */
#include "engine/extension/filters/FilteredSprite.h"

#include "engine/2d/RenderTexture.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/platform/Image.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {
namespace extension {

namespace {

// The sprite, autoreleased, when `init` accepts it; otherwise deleted and null.
template <class T, class Init>
T* initialised(Init init)
{
    T* sprite = new T();
    return autoreleaseIfInitialised(sprite, init(sprite));
}

// Replaces a retained pointer: the new object is retained before the old is released.
template <class T>
void retainInto(T*& field, T* value)
{
    // The order matters when both are the same object: releasing the last reference first would
    // destroy what is about to be kept.
    CC_SAFE_RETAIN(value);
    CC_SAFE_RELEASE(field);
    field = value;
}

// The same for an object whose draw commands may still wait in this frame's
// render queue: the old one lives until the frame has rendered.
template <class T>
void replaceAfterFrame(T*& field, T* value)
{
    CC_SAFE_RETAIN(value);
    if (field)
        field->autorelease();
    field = value;
}

SpriteFrame* frameNamed(const std::string& name)
{
    return SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
}

} // namespace

// --- FilteredSprite -----------------------------------------------------------------------

Filter* FilteredSprite::getFilter(unsigned int index)
{
    // An index past the end gives null and does not reach at, which expects a valid one.
    return index < static_cast<size_t>(_filters.size()) ? _filters.at(static_cast<ssize_t>(index)) : nullptr;
}

void FilteredSprite::setFilters(FilterList& filters)
{
    _filters = filters;
    // The result is not looked at: the list is kept even when the subclass has nothing to apply it
    // to yet.
    applyFilters();
}

void FilteredSprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!renderer || !_texture)
        return;
    // The answer is kept in _insideBounds, so frames with an unchanged transform reuse the last
    // one.
    if (flags & FLAGS_TRANSFORM_DIRTY)
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    if (!_insideBounds)
        return;
    // The command is a member because the renderer holds its address until the queue is drawn. A
    // sprite must therefore outlive the frame in which it was visited.
    _quadCommand.init(_globalZOrder, _texture->getName(), getGLProgramState(), _blendFunc, &_quad, 1, transform,
                      flags);
    renderer->addCommand(&_quadCommand);
}

// --- FilteredSpriteWithOne ------------------------------------------------------------------

FilteredSpriteWithOne* FilteredSpriteWithOne::create()
{
    return initialised<FilteredSpriteWithOne>([](Sprite* s) { return s->init(); });
}

FilteredSpriteWithOne* FilteredSpriteWithOne::create(const std::string& filename)
{
    return initialised<FilteredSpriteWithOne>([&](Sprite* s) { return s->initWithFile(filename); });
}

FilteredSpriteWithOne* FilteredSpriteWithOne::create(const std::string& filename, const Rect& rect)
{
    return initialised<FilteredSpriteWithOne>([&](Sprite* s) { return s->initWithFile(filename, rect); });
}

FilteredSpriteWithOne* FilteredSpriteWithOne::createWithTexture(Texture2D* texture)
{
    return initialised<FilteredSpriteWithOne>([&](Sprite* s) { return s->initWithTexture(texture); });
}

FilteredSpriteWithOne* FilteredSpriteWithOne::createWithTexture(Texture2D* texture, const Rect& rect)
{
    return initialised<FilteredSpriteWithOne>([&](Sprite* s) { return s->initWithTexture(texture, rect); });
}

FilteredSpriteWithOne* FilteredSpriteWithOne::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    // The one way to fail here, as the lambda reports success whatever the init call does. A name
    // that the frame cache does not know also arrives as null.
    if (!spriteFrame)
        return nullptr;
    return initialised<FilteredSpriteWithOne>([&](Sprite* s) {
        s->initWithSpriteFrame(spriteFrame);
        return true;
    });
}

FilteredSpriteWithOne* FilteredSpriteWithOne::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    return createWithSpriteFrame(frameNamed(spriteFrameName));
}

Filter* FilteredSpriteWithOne::getFilter(unsigned int index)
{
    // The index is ignored: the first filter is the one in use, so 5 gives the same as 0.
    return _filters.empty() ? nullptr : _filters.at(0);
}

void FilteredSpriteWithOne::setFilter(Filter* filter)
{
    if (!filter) {
        log("-----FilteredSpriteWithOne: no filter to set----");
        return;
    }
    // The new list holds the filter before the old one lets go, so setting a filter again that
    // only this sprite keeps does not destroy it.
    FilterList one;
    one.pushBack(filter);
    _filters = one;
    applyFilters();
}

void FilteredSpriteWithOne::clearFilter()
{
    _filters.clear();
    // Emptying the list does not take the filter's program state off the sprite, so the engine's
    // plain sprite program is put back.
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
}

void FilteredSpriteWithOne::renderFilter()
{
    if (_filters.size() == 1)
        _filters.at(0)->draw();
}

bool FilteredSpriteWithOne::applyFilters()
{
    if (_filters.empty())
        return false;
    Filter* filter = _filters.at(0);
    // Uniforms go in before the state is handed to the sprite. A filter without a state leaves the
    // sprite's present program in place, and the call still returns true.
    filter->initSprite(this);
    if (filter->getGLProgramState())
        setGLProgramState(filter->getGLProgramState());
    return true;
}

// --- FilteredSpriteWithMulti ------------------------------------------------------------------

FilteredSpriteWithMulti* FilteredSpriteWithMulti::create()
{
    return initialised<FilteredSpriteWithMulti>([](FilteredSpriteWithMulti* s) {
        if (!s->init())
            return false;
        s->_filterIdxCompound = -1;
        // The passes run in update, so without this a run started by applyFilters would not
        // advance.
        s->scheduleUpdate();
        return true;
    });
}

FilteredSpriteWithMulti* FilteredSpriteWithMulti::create(const std::string& filename)
{
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
    return texture ? createWithTexture(texture) : nullptr;
}

FilteredSpriteWithMulti* FilteredSpriteWithMulti::create(const std::string& filename, const Rect& rect)
{
    // Checked before loading, so a refused rectangle costs no file access. createWithTexture
    // checks again for those who call it directly.
    if (!acceptFinite("FilteredSpriteWithMulti create", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        return nullptr;
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
    return texture ? createWithTexture(texture, rect) : nullptr;
}

FilteredSpriteWithMulti* FilteredSpriteWithMulti::createWithTexture(Texture2D* texture)
{
    // A null texture still gives a sprite, with an empty rectangle and no source, for which
    // applyFilters returns false.
    const Size size = texture ? texture->getContentSize() : Size();
    return createWithTexture(texture, Rect(0, 0, size.width, size.height));
}

FilteredSpriteWithMulti* FilteredSpriteWithMulti::createWithTexture(Texture2D* texture, const Rect& rect)
{
    if (!acceptFinite("FilteredSpriteWithMulti create", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        return nullptr;
    // The setters only store the source. The sprite takes on a picture when clearFilter runs or a
    // run of filters ends.
    FilteredSpriteWithMulti* sprite = create();
    if (sprite) {
        sprite->setTSTexture(texture);
        sprite->setTSRect(rect);
    }
    return sprite;
}

FilteredSpriteWithMulti* FilteredSpriteWithMulti::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    FilteredSpriteWithMulti* sprite = create();
    if (sprite)
        sprite->setTSFrame(spriteFrame);
    return sprite;
}

FilteredSpriteWithMulti* FilteredSpriteWithMulti::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    return createWithSpriteFrame(frameNamed(spriteFrameName));
}

FilteredSpriteWithMulti::~FilteredSpriteWithMulti()
{
    CC_SAFE_RELEASE(_pTexture);
    CC_SAFE_RELEASE(_pFrame);
    // The pass sprite and the target may still be named in queued commands, so unlike the source
    // they are given up through the autorelease pool.
    replaceAfterFrame<FilteredSpriteWithOne>(_filterSpriteCompound, nullptr);
    replaceAfterFrame<RenderTexture>(_renderTextureCompound, nullptr);
}

void FilteredSpriteWithMulti::setTSTexture(Texture2D* texture)
{
    retainInto(_pTexture, texture);
}

void FilteredSpriteWithMulti::setTSFrame(SpriteFrame* frame)
{
    retainInto(_pFrame, frame);
}

void FilteredSpriteWithMulti::setTSRect(const Rect& rect)
{
    // A refused rectangle leaves the last one in place. Only clearFilter uses it here; the passes
    // draw the whole source texture.
    if (acceptFinite("FilteredSpriteWithMulti setTSRect", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        _rect = rect;
}

void FilteredSpriteWithMulti::clearFilter()
{
    _filters.clear();
    // Shows the source again without filters. When both kinds are set the texture wins over the
    // frame, as it does in applyFilters and update.
    if (_pTexture)
        initWithTexture(_pTexture, _rect);
    else if (_pFrame)
        initWithSpriteFrame(_pFrame);
}

bool FilteredSpriteWithMulti::applyFilters()
{
    Size size;
    if (_pTexture)
        size = _pTexture->getContentSize();
    else if (_pFrame)
        size = _pFrame->getRect().size;
    else
        return false;
    // The sides are cut to whole numbers, so 100.5 becomes 100. The result may be null, which
    // update checks for.
    RenderTexture* target = RenderTexture::create(static_cast<int>(size.width), static_cast<int>(size.height));
    replaceAfterFrame(_renderTextureCompound, target);
    // Only marks the start: the next update draws the first pass. A call in the middle of a run
    // begins again with a new target.
    _filterIdxCompound = 0;
    return true;
}

// Copies the target's picture into a texture of its own. A pass needs the copy because GL leaves
// it undefined to sample a texture while drawing into it. Null when there is no target or a step
// fails.
Texture2D* FilteredSpriteWithMulti::textureFromTarget() const
{
    Image* image = _renderTextureCompound ? _renderTextureCompound->newImage(true) : nullptr;
    if (!image)
        return nullptr;
    auto* texture = new Texture2D();
    const bool made = texture->initWithImage(image);
    // newImage hands its caller a reference, which is given back once the pixels are in the
    // texture.
    image->release();
    return autoreleaseIfInitialised(texture, made);
}

// Does one step per frame, because a pass is in the target only after its frame has rendered. With
// two filters the first call draws filter 0, the second draws filter 1 over a copy of that result,
// and the third takes the final picture and goes idle.
void FilteredSpriteWithMulti::update(float delta)
{
    if (_filterIdxCompound < 0)
        return;
    if (_filterIdxCompound >= _filters.size()) {
        // Set before the read, so a failed copy also ends the run and the sprite keeps the picture
        // it had.
        _filterIdxCompound = -1;
        if (Texture2D* result = textureFromTarget())
            initWithTexture(result);
        replaceAfterFrame<FilteredSpriteWithOne>(_filterSpriteCompound, nullptr);
        return;
    }
    if (!_renderTextureCompound) {
        _filterIdxCompound = -1; // the target could not be made
        return;
    }
    // Drawing between here and end goes to the target instead of the screen, so the pass has to be
    // visited inside this pair.
    _renderTextureCompound->begin();
    Filter* filter = _filters.at(_filterIdxCompound);
    replaceAfterFrame<FilteredSpriteWithOne>(_filterSpriteCompound, nullptr);

    FilteredSpriteWithOne* pass = nullptr;
    // Only the first pass reads the source; later ones read what the pass before them left in the
    // target.
    if (_filterIdxCompound == 0)
        pass = _pTexture ? FilteredSpriteWithOne::createWithTexture(_pTexture)
                         : FilteredSpriteWithOne::createWithSpriteFrame(_pFrame);
    else if (Texture2D* previous = textureFromTarget())
        pass = FilteredSpriteWithOne::createWithTexture(previous);
    // Held in the field because the queued command lives inside the sprite and has to last until
    // the frame is drawn.
    replaceAfterFrame(_filterSpriteCompound, pass);

    // Without a pass sprite nothing is drawn, but begin still gets its end and the index moves on,
    // so the run continues with the next filter.
    if (pass) {
        // Writes the filter's uniforms anew, so a run uses the values the filter holds at this
        // moment.
        pass->setFilter(filter);
        // With the position left at zero, this lays the sprite exactly over the target. A centred
        // anchor would leave only its upper right quarter inside.
        pass->setAnchorPoint(Vec2::ZERO);
        pass->visit();
    }
    _renderTextureCompound->end();
    ++_filterIdxCompound;
}

} // namespace extension
} // namespace cocos2d
