/*
 * Draws a progress bar by showing part of one image, worked out from the percentage, the fill
 * direction and the widget's size. Changing the percentage, direction or nine-slice mode stores
 * the value and calls onSizeChanged, which hands the whole state to showBarPart. Loading a texture
 * records the full image in _bar, and the widget's natural size is read from there, not from the
 * partly shown renderer.
 */
#include "engine/ui/UILoadingBar.h"

#include <algorithm>

#include "engine/base/FiniteValue.h"
#include "engine/ui/UIScale9Sprite.h"

namespace cocos2d {
namespace ui {

LoadingBar* LoadingBar::create()
{
    auto* bar = new LoadingBar();
    return autoreleaseIfInitialised(bar, bar->init());
}

LoadingBar* LoadingBar::create(const std::string& textureName, float percentage)
{
    return create(textureName, TextureResType::LOCAL, percentage);
}

LoadingBar* LoadingBar::create(const std::string& textureName, TextureResType texType, float percentage)
{
    // Checked before anything is allocated, so a NaN or infinite percentage gives null, not a bar
    // with the default fill.
    if (!acceptFinite("LoadingBar create", {percentage}))
        return nullptr;
    LoadingBar* bar = create();
    if (bar) {
        bar->loadTexture(textureName, texType);
        bar->setPercent(percentage);
    }
    return bar;
}

Ref* LoadingBar::createInstance()
{
    return create();
}

LoadingBar::LoadingBar()
{
    _barRenderer = Scale9Sprite::create();
    _barRenderer->setScale9Enabled(false);
    addProtectedChild(_barRenderer, -1);
}

LoadingBar::~LoadingBar()
{
    releaseBarImage(_bar);
}

bool LoadingBar::init()
{
    if (!Widget::init())
        return false;
    ignoreContentAdaptWithSize(true);
    return true;
}

std::string LoadingBar::getDescription() const
{
    return "LoadingBar";
}

void LoadingBar::loadTexture(const std::string& texture, TextureResType texType)
{
    _texture.file = texture;
    _texture.type = static_cast<int>(texType);
    // Copied by value before the load and set again afterwards, so insets chosen earlier carry
    // over to the new texture.
    const Rect insets = _barRenderer->getCapInsets();
    loadRendererTexture(_barRenderer, texture, texType);
    _barRenderer->setCapInsets(insets);
    retainBarImage(_bar, _barRenderer);
    updateContentSizeWithRenderer();
}

void LoadingBar::setPercent(float percent)
{
    if (!acceptFinite("LoadingBar setPercent", {percent}))
        return;
    // 130 is stored as 100 and -5 as 0; onSizeChanged passes a stored 25 on as the fraction 0.25.
    _percent = std::min(100.0f, std::max(0.0f, percent));
    onSizeChanged();
}

void LoadingBar::setDirection(Direction direction)
{
    _direction = direction;
    onSizeChanged();
}

void LoadingBar::setScale9Enabled(bool enabled)
{
    _scale9Enabled = enabled;
    _barRenderer->setScale9Enabled(enabled);
    // A nine-slice bar stretches to the widget's size, so following the image size is switched
    // off.
    if (enabled && _ignoreSize)
        ignoreContentAdaptWithSize(false);
    onSizeChanged();
}

void LoadingBar::setCapInsets(const Rect& capInsets)
{
    _barRenderer->setCapInsets(capInsets);
}

const Rect& LoadingBar::getCapInsets() const
{
    return _barRenderer->getCapInsets();
}

Size LoadingBar::getVirtualRendererSize() const
{
    return _bar.sprite ? _bar.rect.size : Size();
}

Node* LoadingBar::getVirtualRenderer()
{
    return _barRenderer;
}

void LoadingBar::onSizeChanged()
{
    if (_barRenderer)
        showBarPart(_barRenderer, _bar, _percent / 100.0f, _direction == Direction::RIGHT, _scale9Enabled,
                    _contentSize);
}

Widget* LoadingBar::createCloneInstance()
{
    return LoadingBar::create();
}

void LoadingBar::copySpecialProperties(Widget* model)
{
    auto* bar = dynamic_cast<LoadingBar*>(model);
    if (!bar)
        return;
    // The insets are set after the load, so the model's values are the ones that stay; percent and
    // direction each redraw the bar.
    setScale9Enabled(bar->_scale9Enabled);
    loadTexture(bar->_texture.file, static_cast<TextureResType>(bar->_texture.type));
    setCapInsets(bar->getCapInsets());
    setPercent(bar->_percent);
    setDirection(bar->_direction);
}

} // namespace ui
} // namespace cocos2d
