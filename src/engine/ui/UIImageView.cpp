/*
 * Shows one image through a nine-slice sprite that is made in the constructor and held as a
 * protected child. Setters and the base widget's change handlers pass insets, flips, press state
 * and size on to that renderer. The file name and type of the last load are kept, so that a clone
 * can load the same image again.
 */
#include "engine/ui/UIImageView.h"

#include "engine/base/FiniteValue.h"
#include "engine/ui/UIScale9Sprite.h"

namespace cocos2d {
namespace ui {

ImageView* ImageView::create()
{
    auto* view = new ImageView();
    return autoreleaseIfInitialised(view, view->init());
}

ImageView* ImageView::create(const std::string& imageFileName, TextureResType texType)
{
    auto* view = new ImageView();
    return autoreleaseIfInitialised(view, view->init(imageFileName, texType));
}

Ref* ImageView::createInstance()
{
    return create();
}

ImageView::ImageView()
{
    // Made here and not in init, because init loads a texture into the renderer straight away.
    _imageRenderer = Scale9Sprite::create();
    _imageRenderer->setScale9Enabled(false);
    addProtectedChild(_imageRenderer, -1);
}

ImageView::~ImageView() = default;

bool ImageView::init()
{
    return init("", TextureResType::LOCAL);
}

bool ImageView::init(const std::string& imageFileName, TextureResType texType)
{
    if (!Widget::init())
        return false;
    loadTexture(imageFileName, texType);
    ignoreContentAdaptWithSize(true);
    return true;
}

std::string ImageView::getDescription() const
{
    return "ImageView";
}

void ImageView::loadTexture(const std::string& fileName, TextureResType texType)
{
    _image.file = fileName;
    _image.type = static_cast<int>(texType);
    // Read by value before the load and put back after it, so the insets set earlier outlast a
    // change of image.
    const Rect insets = _imageRenderer->getCapInsets();
    loadRendererTexture(_imageRenderer, fileName, texType);
    _imageRenderer->setCapInsets(insets);
    updateContentSizeWithRenderer();
}

void ImageView::setTextureRect(const Rect& rect)
{
    if (!acceptFinite("ImageView setTextureRect", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}))
        return;
    // The call is dropped, not remembered, in nine-slice mode or before there is a sprite.
    if (_scale9Enabled || !_imageRenderer->getSprite())
        return;
    _imageRenderer->updateWithSprite(_imageRenderer->getSprite(), rect, false, _imageRenderer->getCapInsets());
    updateContentSizeWithRenderer();
}

void ImageView::setScale9Enabled(bool enabled)
{
    _scale9Enabled = enabled;
    _imageRenderer->setScale9Enabled(enabled);
    // Nine-slicing needs a size of the widget's own, so turning it on stops the widget following
    // the image's size. Turning it off does not bring that back.
    if (enabled && _ignoreSize)
        ignoreContentAdaptWithSize(false);
    onSizeChanged();
}

void ImageView::setCapInsets(const Rect& capInsets)
{
    _imageRenderer->setCapInsets(capInsets);
}

const Rect& ImageView::getCapInsets() const
{
    return _imageRenderer->getCapInsets();
}

Size ImageView::getVirtualRendererSize() const
{
    return _imageRenderer && _imageRenderer->hasImage() ? _imageRenderer->getOriginalSize() : Size();
}

Node* ImageView::getVirtualRenderer()
{
    return _imageRenderer;
}

void ImageView::onSizeChanged()
{
    if (!_imageRenderer)
        return;
    // Without an image there is nothing to stretch, but the renderer is still centred.
    if (_imageRenderer->hasImage())
        _imageRenderer->setPreferredSize(_contentSize);
    centreRenderer(_imageRenderer);
}

void ImageView::onFlippedChanged()
{
    _imageRenderer->setFlippedX(_flippedX);
    _imageRenderer->setFlippedY(_flippedY);
}

void ImageView::onPressStateChangedToNormal()
{
    if (_imageRenderer)
        _imageRenderer->setState(Scale9Sprite::State::NORMAL);
}

void ImageView::onPressStateChangedToDisabled()
{
    if (_imageRenderer)
        _imageRenderer->setState(Scale9Sprite::State::GRAY);
}

Widget* ImageView::createCloneInstance()
{
    return ImageView::create();
}

void ImageView::copySpecialProperties(Widget* model)
{
    auto* view = dynamic_cast<ImageView*>(model);
    if (!view)
        return;
    // The insets go last: loadTexture restores the ones this view had before, which would undo an
    // earlier copy.
    setScale9Enabled(view->_scale9Enabled);
    loadTexture(view->_image.file, static_cast<TextureResType>(view->_image.type));
    setCapInsets(view->getCapInsets());
}

} // namespace ui
} // namespace cocos2d
