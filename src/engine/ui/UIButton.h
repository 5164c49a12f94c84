#pragma once

#include <string>

#include "engine/base/FiniteValue.h"
#include "engine/base/Types.h"
#include "engine/ui/UIRendererTextures.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {

class Label;

namespace ui {

class Scale9Sprite;

// A widget with a normal, a pressed and a disabled texture (nine-slice
// renderers) and a title label. Pressed without a pressed texture, the
// normal one shows (zoomed when the pressed action is on); disabled without
// a disabled texture, the normal one shows grey. While its content is
// adapted to what it shows (the default) the button takes the normal
// texture's size.
class Button : public Widget
{
public:
    static Button* create();
    static Button* create(const std::string& normalImage, const std::string& selectedImage = "",
                          const std::string& disableImage = "", TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();

    Button();
    ~Button() override;

    bool init() override;
    virtual bool init(const std::string& normalImage, const std::string& selectedImage,
                      const std::string& disableImage, TextureResType texType = TextureResType::LOCAL);
    std::string getDescription() const override;

    void loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled = "",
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

    void setCapInsets(const Rect& capInsets);
    void setCapInsetsNormalRenderer(const Rect& capInsets);
    void setCapInsetsPressedRenderer(const Rect& capInsets);
    void setCapInsetsDisabledRenderer(const Rect& capInsets);
    const Rect& getCapInsetsNormalRenderer() const;
    const Rect& getCapInsetsPressedRenderer() const;
    const Rect& getCapInsetsDisabledRenderer() const;

    void setTitleText(const std::string& text);
    const std::string& getTitleText() const { return _titleText; }
    void setTitleColor(const Color3B& color);
    const Color3B& getTitleColor() const { return _titleColor; }
    void setTitleFontSize(float size);
    float getTitleFontSize() const { return _titleFontSize; }
    void setTitleFontName(const std::string& name);
    const std::string& getTitleFontName() const { return _titleFontName; }
    Label* getTitleRenderer() const { return _titleRenderer; }
    void setPressedActionEnabled(bool enabled) { _pressedActionEnabled = enabled; }
    bool isPressedActionEnabled() const { return _pressedActionEnabled; }
    void setZoomScale(float scale) { setFinite("Button setZoomScale", _zoomScale, scale); }
    float getZoomScale() const { return _zoomScale; }
    virtual void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }

    Scale9Sprite* getRendererNormal() const { return _buttonNormalRenderer; }
    Scale9Sprite* getRendererClicked() const { return _buttonClickedRenderer; }
    Scale9Sprite* getRendererDisabled() const { return _buttonDisabledRenderer; }

    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void onSizeChanged() override;
    void onFlippedChanged() override;
    void showOnly(Scale9Sprite* renderer);

    Scale9Sprite* _buttonNormalRenderer = nullptr;   // protected children
    Scale9Sprite* _buttonClickedRenderer = nullptr;
    Scale9Sprite* _buttonDisabledRenderer = nullptr;
    Label* _titleRenderer = nullptr;
    ResourceData _normal;
    ResourceData _pressed;
    ResourceData _disabled;
    bool _pressedTextureLoaded = false;
    bool _disabledTextureLoaded = false;
    Size _normalTextureSize;
    std::string _titleText;
    Color3B _titleColor = Color3B::WHITE;
    float _titleFontSize = 10.0f;
    std::string _titleFontName;
    bool _pressedActionEnabled = false;
    float _zoomScale = 0.1f;
    bool _scale9Enabled = false;
};

// Pixel size of a LOCAL image file read from its PNG header, found through
// the search paths; zero when it cannot be read or is not a PNG.
Size imageFileSize(const std::string& file, Widget::TextureResType type);

} // namespace ui
} // namespace cocos2d
