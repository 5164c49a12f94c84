/*
 * Puts images into nine-slice renderers for widgets and shows partial bars. loadRendererTexture
 * looks a name up in the sprite frame cache or on disk and clears the renderer when neither yields
 * an image. For a bar, retainBarImage first captures the renderer's full image and rect;
 * showBarPart then derives its crop from that capture, not from what the renderer shows at the
 * moment, so repeated calls don't shrink the image further.
 */
#include "engine/ui/UIRendererTextures.h"

#include <algorithm>
#include <set>

#include "engine/base/Log.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/UIScale9Sprite.h"

namespace cocos2d {
namespace ui {

namespace {

void logMissingOnce(const std::string& file)
{
    static std::set<std::string> logged;
    if (logged.insert(file).second)
        log("-----ui widget: no texture %s-----", file.c_str());
}

} // namespace

ResourceData resourceOf(const std::string& file, Widget::TextureResType type)
{
    ResourceData data;
    data.type = static_cast<int>(type);
    data.file = file;
    return data;
}

bool loadRendererTexture(Scale9Sprite* renderer, const std::string& file, Widget::TextureResType type)
{
    if (file.empty()) {
        renderer->clearImage();
        return false;
    }
    if (type == Widget::TextureResType::PLIST) {
        SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(file);
        if (frame) {
            renderer->setSpriteFrame(frame);
            return true;
        }
    } else if (FileUtils::getInstance()->isFileExist(file)) {
        if (Sprite* sprite = Sprite::create(file)) {
            // The current cap insets are handed back in because updateWithSprite overwrites them.
            renderer->updateWithSprite(sprite, sprite->getTextureRect(), false, renderer->getCapInsets());
            return true;
        }
    }
    renderer->clearImage();
    logMissingOnce(file);
    return false;
}

void retainBarImage(BarImage& bar, const Scale9Sprite* renderer)
{
    // The new sprite is retained before the old one is released, as both may be the same object.
    Sprite* sprite = renderer->getSprite();
    if (sprite)
        sprite->retain();
    releaseBarImage(bar);
    bar.sprite = sprite;
    bar.rect = renderer->getSpriteRect();
    bar.rotated = renderer->isSpriteFrameRotated();
}

void releaseBarImage(BarImage& bar)
{
    if (bar.sprite)
        bar.sprite->release();
    bar.sprite = nullptr;
}

void showBarPart(Scale9Sprite* renderer, const BarImage& bar, float fraction, bool fromRight, bool scale9,
                 const Size& size)
{
    // A NaN ends up as 0 too: the comparison in std::max fails and yields its first argument.
    fraction = std::min(1.0f, std::max(0.0f, fraction));
    renderer->setVisible(bar.sprite != nullptr && fraction > 0.0f);
    if (!bar.sprite)
        return;
    renderer->setAnchorPoint(Vec2(fromRight ? 1.0f : 0.0f, 0.5f));
    renderer->setPosition(Vec2(fromRight ? size.width : 0.0f, size.height / 2));
    Rect rect = bar.rect;
    if (!scale9 && !bar.rotated) {
        // With a width of 200 and a fraction of 0.25, cut is 150: 50 remain, starting at the old x
        // or, with fromRight, 150 further on.
        const float cut = rect.size.width * (1.0f - fraction);
        rect.size.width -= cut;
        if (fromRight)
            rect.origin.x += cut;
    }
    const Rect insets = renderer->getCapInsets();
    if (!renderer->getSprite() || !renderer->getSpriteRect().equals(rect))
        renderer->updateWithSprite(bar.sprite, rect, bar.rotated, insets);
    // This comes last because updateWithSprite resets the preferred size to that of the rect.
    renderer->setPreferredSize(Size(size.width * fraction, size.height));
}

} // namespace ui
} // namespace cocos2d
