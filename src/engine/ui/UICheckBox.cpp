/*
 * Draws a two-state box from five image renderers and flips its state when a press is released
 * inside it. Every image load goes through loadPart, which fills the renderer, file and load-flag
 * arrays at the same Part index. Selection and press state are separate: the press state handlers
 * choose one background and one cross, and showParts then shows that cross only while the box is
 * selected. After a change to an image or to the selection, applyPressState is called so that the
 * choice is made again.
 */
#include "engine/ui/UICheckBox.h"

#include "engine/ui/UIScale9Sprite.h"

namespace cocos2d {
namespace ui {

CheckBox* CheckBox::create()
{
    auto* box = new CheckBox();
    return autoreleaseIfInitialised(box, box->init());
}

CheckBox* CheckBox::create(const std::string& backGround, const std::string& cross, TextureResType texType)
{
    // The argument order matters here: the second place is the pressed background, so the cross
    // goes third.
    return create(backGround, "", cross, "", "", texType);
}

CheckBox* CheckBox::create(const std::string& backGround, const std::string& backGroundSelected,
                           const std::string& cross, const std::string& backGroundDisabled,
                           const std::string& frontCrossDisabled, TextureResType texType)
{
    auto* box = new CheckBox();
    return autoreleaseIfInitialised(
        box, box->init(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, texType));
}

Ref* CheckBox::createInstance()
{
    return create();
}

CheckBox::CheckBox()
{
    // All five renderers are made up front, loaded or not, so later code can index any part
    // without a null check. Crosses get order -1 and backgrounds -2, which keeps a cross drawn
    // over its background.
    for (int part = 0; part < PART_COUNT; ++part) {
        _renderers[part] = Scale9Sprite::create();
        _renderers[part]->setScale9Enabled(false);
        addProtectedChild(_renderers[part], part == CROSS || part == CROSS_DISABLED ? -1 : -2);
    }
}

CheckBox::~CheckBox() = default;

bool CheckBox::init()
{
    // Goes through the virtual five-image overload, so a subclass that overrides that one is
    // reached from here too.
    return init("", "", "", "", "", TextureResType::LOCAL);
}

bool CheckBox::init(const std::string& backGround, const std::string& backGroundSelected,
                    const std::string& cross, const std::string& backGroundDisabled,
                    const std::string& frontCrossDisabled, TextureResType texType)
{
    if (!Widget::init())
        return false;
    setTouchEnabled(true);
    loadTextures(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, texType);
    // Lets the box take its size from getVirtualRendererSize, that is from the normal background.
    ignoreContentAdaptWithSize(true);
    onPressStateChangedToNormal();
    return true;
}

std::string CheckBox::getDescription() const
{
    return "CheckBox";
}

void CheckBox::loadTextures(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled, TextureResType texType)
{
    loadTextureBackGround(backGround, texType);
    loadTextureBackGroundSelected(backGroundSelected, texType);
    loadTextureFrontCross(cross, texType);
    loadTextureBackGroundDisabled(backGroundDisabled, texType);
    loadTextureFrontCrossDisabled(frontCrossDisabled, texType);
}

// Remembers the file and type even when loading fails, since copySpecialProperties replays them on
// a clone. The load flag has to be set before the last two calls: the size is computed from it and
// the press state handlers choose their fallbacks by it.
void CheckBox::loadPart(Part part, const std::string& file, TextureResType texType)
{
    _files[part].file = file;
    _files[part].type = static_cast<int>(texType);
    _loaded[part] = loadRendererTexture(_renderers[part], file, texType);
    updateContentSizeWithRenderer();
    applyPressState();
}

void CheckBox::loadTextureBackGround(const std::string& file, TextureResType texType)
{
    loadPart(BACKGROUND, file, texType);
}

void CheckBox::loadTextureBackGroundSelected(const std::string& file, TextureResType texType)
{
    loadPart(BACKGROUND_SELECTED, file, texType);
}

void CheckBox::loadTextureFrontCross(const std::string& file, TextureResType texType)
{
    loadPart(CROSS, file, texType);
}

void CheckBox::loadTextureBackGroundDisabled(const std::string& file, TextureResType texType)
{
    loadPart(BACKGROUND_DISABLED, file, texType);
}

void CheckBox::loadTextureFrontCrossDisabled(const std::string& file, TextureResType texType)
{
    loadPart(CROSS_DISABLED, file, texType);
}

// Does not call the listener, so code can set the state without hearing its own change back.
void CheckBox::setSelected(bool selected)
{
    _isSelected = selected;
    applyPressState();
}

// The toggle comes first, so the listener gets the new state: an unselected box turns true and
// reports SELECTED. The retain keeps the box alive through the callback, which may drop the last
// other reference to it.
void CheckBox::onReleasedInside()
{
    setSelected(!_isSelected);
    retain();
    if (_checkBoxEventCallback)
        _checkBoxEventCallback(this, _isSelected ? EventType::SELECTED : EventType::UNSELECTED);
    release();
}

// Only the normal background decides the size; without it the size is zero, whatever other images
// are loaded.
Size CheckBox::getVirtualRendererSize() const
{
    return _loaded[BACKGROUND] ? _renderers[BACKGROUND]->getOriginalSize() : Size();
}

Node* CheckBox::getVirtualRenderer()
{
    return _renderers[BACKGROUND];
}

// Resets scale and state on every renderer, so the zoom or grey of the previous press state does
// not linger. Callers must therefore apply their own zoom or grey after this call, not before.
void CheckBox::showParts(Scale9Sprite* background, Scale9Sprite* cross)
{
    for (Scale9Sprite* renderer : _renderers) {
        renderer->setVisible(renderer == background || (renderer == cross && _isSelected));
        renderer->setScale(1.0f);
        renderer->setState(Scale9Sprite::State::NORMAL);
    }
}

void CheckBox::onPressStateChangedToNormal()
{
    if (!_renderers[BACKGROUND])
        return;
    showParts(_renderers[BACKGROUND], _renderers[CROSS]);
}

void CheckBox::onPressStateChangedToPressed()
{
    if (!_renderers[BACKGROUND])
        return;
    // With a pressed background the change of image is the feedback and nothing is zoomed.
    // Otherwise background and cross grow together: the default zoom of 0.1 gives a scale of 1.1.
    if (_loaded[BACKGROUND_SELECTED]) {
        showParts(_renderers[BACKGROUND_SELECTED], _renderers[CROSS]);
    } else {
        showParts(_renderers[BACKGROUND], _renderers[CROSS]);
        _renderers[BACKGROUND]->setScale(1.0f + _zoomScale);
        _renderers[CROSS]->setScale(1.0f + _zoomScale);
    }
}

void CheckBox::onPressStateChangedToDisabled()
{
    if (!_renderers[BACKGROUND])
        return;
    // Background and cross fall back independently. With a disabled background but no disabled
    // cross, that background shows as it is and the normal cross shows grey.
    Scale9Sprite* background = _loaded[BACKGROUND_DISABLED] ? _renderers[BACKGROUND_DISABLED] : _renderers[BACKGROUND];
    Scale9Sprite* cross = _loaded[CROSS_DISABLED] ? _renderers[CROSS_DISABLED] : _renderers[CROSS];
    showParts(background, cross);
    if (!_loaded[BACKGROUND_DISABLED])
        background->setState(Scale9Sprite::State::GRAY);
    if (!_loaded[CROSS_DISABLED])
        cross->setState(Scale9Sprite::State::GRAY);
}

void CheckBox::onSizeChanged()
{
    if (!_renderers[BACKGROUND])
        return;
    for (Scale9Sprite* renderer : _renderers) {
        // Renderers without an image are not resized, but they are still centred with the rest.
        if (renderer->hasImage())
            renderer->setPreferredSize(_contentSize);
        centreRenderer(renderer);
    }
}

void CheckBox::onFlippedChanged()
{
    for (Scale9Sprite* renderer : _renderers) {
        renderer->setFlippedX(_flippedX);
        renderer->setFlippedY(_flippedY);
    }
}

Widget* CheckBox::createCloneInstance()
{
    return CheckBox::create();
}

void CheckBox::copySpecialProperties(Widget* model)
{
    // A model of another type, or null, yields a null cast and leaves this box as it is.
    auto* box = dynamic_cast<CheckBox*>(model);
    if (!box)
        return;
    // Loads each image again by its recorded name instead of sharing renderers, as each box owns
    // its own set.
    for (int part = 0; part < PART_COUNT; ++part)
        loadPart(static_cast<Part>(part), box->_files[part].file,
                 static_cast<TextureResType>(box->_files[part].type));
    // Runs before the listener is copied and goes through setSelected, so copying a selected box
    // reports no event.
    setSelected(box->_isSelected);
    setZoomScale(box->_zoomScale);
    _checkBoxEventCallback = box->_checkBoxEventCallback;
}

} // namespace ui
} // namespace cocos2d
