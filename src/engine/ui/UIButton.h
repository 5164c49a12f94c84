#pragma once

#include <string>

#include "engine/base/Types.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {
namespace ui {

// Where a texture comes from: a file (LOCAL) or a sprite frame (PLIST).
struct ResourceData
{
    int type = 0;
    std::string file;
};

// A widget with a normal, a pressed and a disabled texture and a title.
// Textures are recorded by name; a LOCAL PNG file found through the search
// paths also gives its pixel size, which the button adopts while its content
// is adapted to what it shows (the default).
class Button : public Widget
{
public:
    static Button* create();
    static Button* create(const std::string& normalImage, const std::string& selectedImage = "",
                          const std::string& disableImage = "", TextureResType texType = TextureResType::LOCAL);

    Button();
    ~Button() override;

    bool init() override;
    virtual bool init(const std::string& normalImage, const std::string& selectedImage,
                      const std::string& disableImage, TextureResType texType = TextureResType::LOCAL);
    std::string getDescription() const override;

    void loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                      TextureResType texType = TextureResType::LOCAL);
    void loadTextureNormal(const std::string& normal, TextureResType texType = TextureResType::LOCAL);
    void loadTexturePressed(const std::string& selected, TextureResType texType = TextureResType::LOCAL);
    void loadTextureDisabled(const std::string& disabled, TextureResType texType = TextureResType::LOCAL);
    const ResourceData& getNormalFile() const { return _normal; }
    const ResourceData& getPressedFile() const { return _pressed; }
    const ResourceData& getDisabledFile() const { return _disabled; }
    // The texture the current state shows: the pressed or disabled one when
    // the button has it, else the normal one.
    const std::string& getShownTextureFile() const;

    void setTitleText(const std::string& text) { _titleText = text; }
    const std::string& getTitleText() const { return _titleText; }
    void setTitleColor(const Color3B& color) { _titleColor = color; }
    const Color3B& getTitleColor() const { return _titleColor; }
    void setTitleFontSize(float size) { _titleFontSize = size; }
    float getTitleFontSize() const { return _titleFontSize; }
    void setTitleFontName(const std::string& name) { _titleFontName = name; }
    const std::string& getTitleFontName() const { return _titleFontName; }
    void setPressedActionEnabled(bool enabled) { _pressedActionEnabled = enabled; }
    bool isPressedActionEnabled() const { return _pressedActionEnabled; }
    void setZoomScale(float scale) { _zoomScale = scale; }
    float getZoomScale() const { return _zoomScale; }
    void setScale9Enabled(bool enabled) { _scale9Enabled = enabled; }
    bool isScale9Enabled() const { return _scale9Enabled; }

    Size getVirtualRendererSize() const override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    ResourceData _normal;
    ResourceData _pressed;
    ResourceData _disabled;
    Size _normalTextureSize;
    std::string _titleText;
    Color3B _titleColor = Color3B::WHITE;
    float _titleFontSize = 10.0f;
    std::string _titleFontName;
    bool _pressedActionEnabled = false;
    float _zoomScale = 0.1f;
    bool _scale9Enabled = false;
};

// Pixel size of a LOCAL image file (PNG), found through the search paths;
// zero when it cannot be read or is not a PNG.
Size imageFileSize(const std::string& file, Widget::TextureResType type);

} // namespace ui
} // namespace cocos2d
