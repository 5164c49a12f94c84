/*
 * Gives the widget tree an image element whose drawing is left to a nine-slice sprite. Callers
 * load a texture and choose between stretching and slicing, and the protected overrides carry
 * size, flip and press changes from the base widget to the sprite.
 */
#pragma once

#include <string>

#include "engine/ui/UIRendererTextures.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {
namespace ui {

class Scale9Sprite;

// A widget that shows one image, stretched or nine-sliced to its size.
class ImageView : public Widget
{
public:
    static ImageView* create();
    static ImageView* create(const std::string& imageFileName, TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();

    ImageView();
    ~ImageView() override;

    bool init() override;
    // The init without arguments forwards here with an empty file name.
    virtual bool init(const std::string& imageFileName, TextureResType texType = TextureResType::LOCAL);
    std::string getDescription() const override;

    void loadTexture(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    // Shows only that part of the image (in points of its texture).
    void setTextureRect(const Rect& rect);
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    // Refers to the renderer's own insets; the widget keeps no copy.
    const Rect& getCapInsets() const;
    const ResourceData& getImageFile() const { return _image; }

    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;

protected:
    void onSizeChanged() override;
    void onFlippedChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToDisabled() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Scale9Sprite* _imageRenderer = nullptr;
    // What loadTexture was last given, with the type stored as an int; copying a view loads from
    // it.
    ResourceData _image;
    bool _scale9Enabled = false;
};

} // namespace ui
} // namespace cocos2d
