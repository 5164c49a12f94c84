#include "engine/ui/UIButton.h"

#include <cstring>

#include "engine/base/Data.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {
namespace ui {

namespace {

uint32_t bigEndian32(const unsigned char* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

ResourceData resourceOf(const std::string& file, Widget::TextureResType type)
{
    ResourceData data;
    data.type = static_cast<int>(type);
    data.file = file;
    return data;
}

} // namespace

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

Button::Button() = default;

Button::~Button() = default;

bool Button::init()
{
    return init("", "", "", TextureResType::LOCAL);
}

bool Button::init(const std::string& normalImage, const std::string& selectedImage,
                  const std::string& disableImage, TextureResType texType)
{
    if (!Widget::init())
        return false;
    loadTextures(normalImage, selectedImage, disableImage, texType);
    ignoreContentAdaptWithSize(true);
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

void Button::loadTextureNormal(const std::string& normal, TextureResType texType)
{
    _normal = resourceOf(normal, texType);
    _normalTextureSize = imageFileSize(normal, texType);
    updateContentSizeWithRenderer();
}

void Button::loadTexturePressed(const std::string& selected, TextureResType texType)
{
    _pressed = resourceOf(selected, texType);
}

void Button::loadTextureDisabled(const std::string& disabled, TextureResType texType)
{
    _disabled = resourceOf(disabled, texType);
}

const std::string& Button::getShownTextureFile() const
{
    if (_pressState == PressState::PRESSED && !_pressed.file.empty())
        return _pressed.file;
    if (_pressState == PressState::DISABLED && !_disabled.file.empty())
        return _disabled.file;
    return _normal.file;
}

Size Button::getVirtualRendererSize() const
{
    return _normalTextureSize;
}

Widget* Button::createCloneInstance()
{
    return Button::create();
}

void Button::copySpecialProperties(Widget* model)
{
    auto* button = dynamic_cast<Button*>(model);
    if (!button)
        return;
    setScale9Enabled(button->_scale9Enabled);
    loadTextureNormal(button->_normal.file, static_cast<TextureResType>(button->_normal.type));
    loadTexturePressed(button->_pressed.file, static_cast<TextureResType>(button->_pressed.type));
    loadTextureDisabled(button->_disabled.file, static_cast<TextureResType>(button->_disabled.type));
    setTitleText(button->_titleText);
    setTitleFontName(button->_titleFontName);
    setTitleFontSize(button->_titleFontSize);
    setTitleColor(button->_titleColor);
    setPressedActionEnabled(button->_pressedActionEnabled);
    setZoomScale(button->_zoomScale);
}

} // namespace ui
} // namespace cocos2d
