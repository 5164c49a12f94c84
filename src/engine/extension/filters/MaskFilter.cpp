/*
 * Builds a masked texture for a sprite by drawing a mask and then a content frame into a render
 * texture. The create functions only store the mask's name and a flag; initSprite does the work.
 * It draws both parts, makes a texture from the target's image and sets that on the sprite. Since
 * the drawing happens later in the frame, it also queues a MaskComposition that refreshes the
 * texture's pixels, and the filter keeps the latest composition retained.
 */
#include <vector>

#include "engine/2d/RenderTexture.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/extension/filters/FilteredSprite.h"
#include "engine/extension/filters/Filters.h"
#include "engine/platform/Image.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"

namespace cocos2d {
namespace extension {

const char* const MaskFilter::CONTENT_FRAME_NAME = "helloworld.png";

namespace {

// The render texture draws when the frame renders, after initSprite has
// returned; this command, queued right behind it, then copies its pixels
// into the texture the sprite was given. Autoreleased, so it and what it
// holds outlive the frame's rendering.
class MaskComposition : public Ref
{
public:
    static MaskComposition* create(RenderTexture* target, Sprite* mask, Sprite* content, Texture2D* texture)
    {
        auto* composition = new MaskComposition();
        composition->autorelease();
        composition->_held = {target, mask, content, texture};
        // Each object is retained here and released in the destructor, so the raw _target and
        // _texture pointers stay valid as long as the composition lives.
        for (Ref* object : composition->_held)
            object->retain();
        composition->_target = target;
        composition->_texture = texture;
        return composition;
    }

    ~MaskComposition() override
    {
        for (Ref* object : _held)
            object->release();
    }

    void queueCopy(Renderer* renderer)
    {
        // The renderer orders commands by global Z, so the copy takes the target's own value; a
        // lower one could run it before the drawing.
        _copy.init(_target->getGlobalZOrder());
        _copy.func = [this] { copyPixels(); };
        renderer->addCommand(&_copy);
    }

private:
    void copyPixels()
    {
        Image* image = _target->newImage(true);
        if (!image)
            return;
        // Updates the existing texture in place, so the sprite that already uses it shows the new
        // pixels without another setTexture.
        _texture->updateWithData(image->getData(), 0, 0, image->getWidth(), image->getHeight());
        image->release();
    }

    std::vector<Ref*> _held;
    RenderTexture* _target = nullptr;
    Texture2D* _texture = nullptr;
    CustomCommand _copy;
};

} // namespace

MaskFilter::MaskFilter() = default;

MaskFilter::~MaskFilter()
{
    CC_SAFE_RELEASE(_composition);
}

MaskFilter* MaskFilter::create()
{
    auto* filter = new MaskFilter();
    filter->autorelease();
    return filter;
}

MaskFilter* MaskFilter::create(const std::string& maskName)
{
    MaskFilter* filter = create();
    filter->setParameter(maskName);
    filter->setIsSpriteFrame(false);
    return filter;
}

MaskFilter* MaskFilter::createWithSpriteFrameName(const std::string& maskName)
{
    MaskFilter* filter = create();
    filter->setParameter(maskName);
    filter->setIsSpriteFrame(true);
    return filter;
}

void MaskFilter::initSprite(FilteredSprite* sprite)
{
    if (!sprite || _maskName.empty())
        return;
    // The flag reads the other way round than its name: set means a file.
    Sprite* mask = _isSpriteFrame ? Sprite::create(_maskName) : Sprite::createWithSpriteFrameName(_maskName);
    Sprite* content = Sprite::createWithSpriteFrameName(CONTENT_FRAME_NAME);
    if (!mask || !content) {
        log("-----MaskFilter: no mask or content to compose: %s----", _maskName.c_str());
        return;
    }
    for (Sprite* part : {mask, content}) {
        part->setAnchorPoint(Vec2::ZERO);
        part->setPosition(Vec2::ZERO);
    }
    // The mask overwrites the target, alpha included, and the content is then multiplied by the
    // alpha found there. With mask alpha 0.5, a content red of 0.8 ends as 0.4; with alpha 0
    // nothing of it remains.
    mask->setBlendFunc(BlendFunc{BlendFactor::ONE, BlendFactor::ZERO});
    content->setBlendFunc(BlendFunc{BlendFactor::DST_ALPHA, BlendFactor::ZERO});

    // The content sets the size of the result, and any part of the mask reaching beyond it is cut
    // off.
    const Size size = content->getContentSize();
    RenderTexture* target = RenderTexture::create(static_cast<int>(size.width), static_cast<int>(size.height));
    if (!target)
        return;
    target->begin();
    // The mask has to be drawn first, because the content's blend reads the alpha it leaves in the
    // target.
    mask->visit();
    content->visit();
    target->end();

    // This early image gives the texture its size and format; the queued copy supplies the final
    // pixels.
    Image* image = target->newImage(true);
    if (!image)
        return; // no GL: nothing to read
    auto* texture = new Texture2D();
    texture->autorelease();
    const bool made = texture->initWithImage(image);
    image->release();
    if (!made)
        return;
    auto* composition = MaskComposition::create(target, mask, content, texture);
    composition->queueCopy(Director::getInstance()->getRenderer());
    composition->retain();
    // Drops the composition of an earlier initSprite call once the new one is retained.
    CC_SAFE_RELEASE(_composition);
    _composition = composition;
    sprite->setTexture(texture);
}

} // namespace extension
} // namespace cocos2d
