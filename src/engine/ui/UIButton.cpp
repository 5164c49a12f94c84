/*
 * Builds a button from three stacked image renderers (normal, pressed, disabled) and a title
 * label. The loaders fill a renderer, record its file and note whether the pressed or disabled
 * image loaded; the press-state handlers use those notes to choose which renderer is visible,
 * falling back to the normal one. Natural size comes from the normal image alone, and a size
 * change is passed on to the renderers and the title. Handlers go through showOnly first, which
 * wipes the zoom and grey left by the previous state.
 */
#include "engine/ui/UIButton.h"

#include <cstring>

#include "engine/2d/labels/Label.h"
#include "engine/base/Data.h"
#include "engine/base/FiniteValue.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/UIScale9Sprite.h"

namespace cocos2d {
namespace ui {

namespace {

// The bytes 00 00 01 00 give 256. Each byte is widened to uint32_t before the shift, since a plain
// byte would become a signed int and a top bit shifted by 24 would not fit.
uint32_t bigEndian32(const unsigned char* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

// Renderers draw under the title.
constexpr int kRendererZ = -2;
constexpr int kTitleZ = -1;

} // namespace

// Reads an image's size from its file header without decoding the pixels; loadTextureNormal uses
// it when the renderer could not load the image. An empty Size means unknown: no name, not a local
// file, file not found, or not a PNG.
Size imageFileSize(const std::string& file, Widget::TextureResType type)
{
    if (file.empty() || type != Widget::TextureResType::LOCAL)
        return Size();
    FileUtils* files = FileUtils::getInstance();
    if (!files->isFileExist(file))
        return Size();
    const Data data = files->getDataFromFile(file);
    // PNG: the 8-byte signature, then the IHDR chunk with width and height.
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The 24 bytes are the signature (8), the chunk length (4), the chunk name (4), width (4) and
    // height (4), which puts the name at 12 and the sizes at 16 and 20. The length test comes
    // first so that the comparisons never read past a short file.
    if (data.getSize() < 24 || std::memcmp(data.getBytes(), kSignature, sizeof kSignature) != 0 ||
        std::memcmp(data.getBytes() + 12, "IHDR", 4) != 0)
        return Size();
    return Size(static_cast<float>(bigEndian32(data.getBytes() + 16)),
                static_cast<float>(bigEndian32(data.getBytes() + 20)));
}

Button* Button::create()
{
    auto* button = new Button();
    return autoreleaseIfInitialised(button, button->init());
}

Button* Button::create(const std::string& normalImage, const std::string& selectedImage,
                       const std::string& disableImage, TextureResType texType)
{
    auto* button = new Button();
    return autoreleaseIfInitialised(button, button->init(normalImage, selectedImage, disableImage, texType));
}

Ref* Button::createInstance()
{
    return create();
}

// The renderers exist from construction, so an object made without init
// (a script's "new") is safe to use.
Button::Button()
{
    _buttonNormalRenderer = Scale9Sprite::create();
    _buttonClickedRenderer = Scale9Sprite::create();
    _buttonDisabledRenderer = Scale9Sprite::create();
    _titleRenderer = Label::create();
    for (Scale9Sprite* renderer : {_buttonNormalRenderer, _buttonClickedRenderer, _buttonDisabledRenderer}) {
        renderer->setScale9Enabled(false);
        addProtectedChild(renderer, kRendererZ);
    }
    // Anchored in its middle, the title grows evenly to all sides when the pressed state scales
    // it.
    _titleRenderer->setAnchorPoint(Vec2(0.5f, 0.5f));
    _titleRenderer->setSystemFontSize(_titleFontSize);
    addProtectedChild(_titleRenderer, kTitleZ);
}

Button::~Button() = default;

bool Button::init()
{
    return init("", "", "", TextureResType::LOCAL);
}

// The images are loaded before the button is told to follow its natural size, because
// getVirtualRendererSize reports the size that loading the normal image records. Showing the
// normal state last hides the other two renderers, which have been visible children until then.
bool Button::init(const std::string& normalImage, const std::string& selectedImage,
                  const std::string& disableImage, TextureResType texType)
{
    if (!Widget::init())
        return false;
    setTouchEnabled(true);
    loadTextures(normalImage, selectedImage, disableImage, texType);
    ignoreContentAdaptWithSize(true);
    onPressStateChangedToNormal();
    return true;
}

std::string Button::getDescription() const
{
    return "Button";
}

void Button::loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                          TextureResType texType)
{
    loadTextureNormal(normal, texType);
    loadTexturePressed(selected, texType);
    loadTextureDisabled(disabled, texType);
}

// The file and type are recorded whether or not the load succeeds, so that copies and
// getShownTextureFile can use them. The cap insets are read before the load and put back after it,
// so insets set earlier survive a change of image.
void Button::loadTextureNormal(const std::string& normal, TextureResType texType)
{
    _normal = resourceOf(normal, texType);
    const Rect insets = _buttonNormalRenderer->getCapInsets();
    if (loadRendererTexture(_buttonNormalRenderer, normal, texType))
        _normalTextureSize = _buttonNormalRenderer->getOriginalSize();
    else
        _normalTextureSize = imageFileSize(normal, texType);
    _buttonNormalRenderer->setCapInsets(insets);
    updateContentSizeWithRenderer();
}

void Button::loadTexturePressed(const std::string& selected, TextureResType texType)
{
    _pressed = resourceOf(selected, texType);
    const Rect insets = _buttonClickedRenderer->getCapInsets();
    // This flag decides whether the pressed state shows its own renderer or zooms the normal one.
    _pressedTextureLoaded = loadRendererTexture(_buttonClickedRenderer, selected, texType);
    _buttonClickedRenderer->setCapInsets(insets);
    onSizeChanged();
}

void Button::loadTextureDisabled(const std::string& disabled, TextureResType texType)
{
    _disabled = resourceOf(disabled, texType);
    const Rect insets = _buttonDisabledRenderer->getCapInsets();
    _disabledTextureLoaded = loadRendererTexture(_buttonDisabledRenderer, disabled, texType);
    _buttonDisabledRenderer->setCapInsets(insets);
    onSizeChanged();
}

// Falls back to the normal file when no file was named for the current state.
const std::string& Button::getShownTextureFile() const
{
    if (_pressState == PressState::PRESSED && !_pressed.file.empty())
        return _pressed.file;
    if (_pressState == PressState::DISABLED && !_disabled.file.empty())
        return _disabled.file;
    return _normal.file;
}

void Button::setCapInsets(const Rect& capInsets)
{
    // The rectangle is checked as a whole before any renderer is touched, so a refused value
    // leaves all three as they were.
    if (!acceptFinite("Button setCapInsets", {capInsets.origin.x, capInsets.origin.y, capInsets.size.width, capInsets.size.height}))
        return;
    setCapInsetsNormalRenderer(capInsets);
    setCapInsetsPressedRenderer(capInsets);
    setCapInsetsDisabledRenderer(capInsets);
}

void Button::setCapInsetsNormalRenderer(const Rect& capInsets)
{
    _buttonNormalRenderer->setCapInsets(capInsets);
}

void Button::setCapInsetsPressedRenderer(const Rect& capInsets)
{
    _buttonClickedRenderer->setCapInsets(capInsets);
}

void Button::setCapInsetsDisabledRenderer(const Rect& capInsets)
{
    _buttonDisabledRenderer->setCapInsets(capInsets);
}

const Rect& Button::getCapInsetsNormalRenderer() const
{
    return _buttonNormalRenderer->getCapInsets();
}

const Rect& Button::getCapInsetsPressedRenderer() const
{
    return _buttonClickedRenderer->getCapInsets();
}

const Rect& Button::getCapInsetsDisabledRenderer() const
{
    return _buttonDisabledRenderer->getCapInsets();
}

// Turning nine-slice on also stops the button from following its image size; turning it off does
// not bring that back. The closing onSizeChanged fits the renderers to the current size in the new
// mode.
void Button::setScale9Enabled(bool enabled)
{
    _scale9Enabled = enabled;
    for (Scale9Sprite* renderer : {_buttonNormalRenderer, _buttonClickedRenderer, _buttonDisabledRenderer})
        renderer->setScale9Enabled(enabled);
    // Nine-slice scaling only makes sense at a size of one's own.
    if (enabled && _ignoreSize)
        ignoreContentAdaptWithSize(false);
    onSizeChanged();
}

void Button::setTitleText(const std::string& text)
{
    _titleText = text;
    _titleRenderer->setString(text);
}

void Button::setTitleColor(const Color3B& color)
{
    _titleColor = color;
    _titleRenderer->setTextColor(Color4B(color));
}

void Button::setTitleFontSize(float size)
{
    if (!acceptFinite("Button setTitleFontSize", {size}))
        return;
    _titleFontSize = size;
    _titleRenderer->setSystemFontSize(size);
}

void Button::setTitleFontName(const std::string& name)
{
    _titleFontName = name;
    _titleRenderer->setSystemFontName(name);
}

// The normal image sets the size in every state, so a pressed or disabled image of other
// dimensions does not change the button's natural size.
Size Button::getVirtualRendererSize() const
{
    return _normalTextureSize;
}

// Makes the same choice as the press-state handlers, so the two must be changed together.
Node* Button::getVirtualRenderer()
{
    switch (_pressState) {
    case PressState::PRESSED:
        return _pressedTextureLoaded ? _buttonClickedRenderer : _buttonNormalRenderer;
    case PressState::DISABLED:
        return _disabledTextureLoaded ? _buttonDisabledRenderer : _buttonNormalRenderer;
    default:
        return _buttonNormalRenderer;
    }
}

// Makes one renderer visible and returns the button to a neutral look. All three scales are reset,
// not just that of the shown one, so a zoom from an earlier press can't reappear later.
void Button::showOnly(Scale9Sprite* shown)
{
    for (Scale9Sprite* renderer : {_buttonNormalRenderer, _buttonClickedRenderer, _buttonDisabledRenderer}) {
        renderer->setVisible(renderer == shown);
        renderer->setScale(1.0f);
    }
    // Removes the grey that the disabled state puts on the normal renderer when there is no
    // disabled image.
    shown->setState(Scale9Sprite::State::NORMAL);
    if (_titleRenderer)
        _titleRenderer->setScale(1.0f);
}

void Button::onPressStateChangedToNormal()
{
    if (!_buttonNormalRenderer)
        return;
    showOnly(_buttonNormalRenderer);
}

// With a pressed image, only that image is zoomed and the title keeps its size; without one, the
// normal image and the title grow together. A _zoomScale of 0.1 gives a scale of 1.1. The zoom has
// to follow showOnly, which sets the scales back to 1.
void Button::onPressStateChangedToPressed()
{
    if (!_buttonNormalRenderer)
        return;
    if (_pressedTextureLoaded) {
        showOnly(_buttonClickedRenderer);
        if (_pressedActionEnabled)
            _buttonClickedRenderer->setScale(1.0f + _zoomScale);
    } else {
        showOnly(_buttonNormalRenderer);
        if (_pressedActionEnabled) {
            _buttonNormalRenderer->setScale(1.0f + _zoomScale);
            _titleRenderer->setScale(1.0f + _zoomScale);
        }
    }
}

void Button::onPressStateChangedToDisabled()
{
    if (!_buttonNormalRenderer)
        return;
    if (_disabledTextureLoaded) {
        showOnly(_buttonDisabledRenderer);
    } else {
        showOnly(_buttonNormalRenderer);
        // Must come after showOnly, which would set the state back to NORMAL.
        _buttonNormalRenderer->setState(Scale9Sprite::State::GRAY);
    }
}

// Renderers without an image are not given a size but are still centred, as is the title. The
// loaders call this as well, so a newly loaded image takes on the current content size.
void Button::onSizeChanged()
{
    if (!_buttonNormalRenderer)
        return;
    for (Scale9Sprite* renderer : {_buttonNormalRenderer, _buttonClickedRenderer, _buttonDisabledRenderer}) {
        if (renderer->hasImage())
            renderer->setPreferredSize(_contentSize);
        centreRenderer(renderer);
    }
    centreRenderer(_titleRenderer);
}

// The flip goes to all three renderers so that it holds across state changes; the title is left
// alone and its text stays readable.
void Button::onFlippedChanged()
{
    for (Scale9Sprite* renderer : {_buttonNormalRenderer, _buttonClickedRenderer, _buttonDisabledRenderer}) {
        renderer->setFlippedX(_flippedX);
        renderer->setFlippedY(_flippedY);
    }
}

Widget* Button::createCloneInstance()
{
    return Button::create();
}

// Copies the settings of another button; a model of a different type is ignored. Images are loaded
// again from the recorded names. The insets follow the loads because each loader puts back the
// insets this button already had, and the model's own must be the last ones set. The press state
// is not copied.
void Button::copySpecialProperties(Widget* model)
{
    auto* button = dynamic_cast<Button*>(model);
    if (!button)
        return;
    setScale9Enabled(button->_scale9Enabled);
    loadTextureNormal(button->_normal.file, static_cast<TextureResType>(button->_normal.type));
    loadTexturePressed(button->_pressed.file, static_cast<TextureResType>(button->_pressed.type));
    loadTextureDisabled(button->_disabled.file, static_cast<TextureResType>(button->_disabled.type));
    setCapInsetsNormalRenderer(button->getCapInsetsNormalRenderer());
    setCapInsetsPressedRenderer(button->getCapInsetsPressedRenderer());
    setCapInsetsDisabledRenderer(button->getCapInsetsDisabledRenderer());
    setTitleText(button->_titleText);
    setTitleFontName(button->_titleFontName);
    setTitleFontSize(button->_titleFontSize);
    setTitleColor(button->_titleColor);
    setPressedActionEnabled(button->_pressedActionEnabled);
    setZoomScale(button->_zoomScale);
}

} // namespace ui
} // namespace cocos2d
