/*
 * Declares a widget that shows a texture filled in proportion to a percentage. The renderer does
 * the drawing, while the other fields keep what is needed to redraw it after a change and to set
 * up a clone.
 */
#pragma once

#include <string>

#include "engine/ui/UIRendererTextures.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {
namespace ui {

class Scale9Sprite;

// A bar image filled to a percent (0 to 100), from the left or the right.
class LoadingBar : public Widget
{
public:
    enum class Direction
    {
        LEFT,
        RIGHT
    };

    static LoadingBar* create();
    static LoadingBar* create(const std::string& textureName, float percentage = 0);
    static LoadingBar* create(const std::string& textureName, TextureResType texType, float percentage = 0);
    static Ref* createInstance();

    LoadingBar();
    ~LoadingBar() override;

    bool init() override;
    std::string getDescription() const override;

    void loadTexture(const std::string& texture, TextureResType texType = TextureResType::LOCAL);
    // Clamped to 0..100.
    void setPercent(float percent);
    float getPercent() const { return _percent; }
    void setDirection(Direction direction);
    Direction getDirection() const { return _direction; }
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const;

    // The size of the whole image, whatever part is showing; empty while no image is held.
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    Scale9Sprite* _barRenderer = nullptr;
    // Retained when a texture is loaded and released in the destructor.
    BarImage _bar;
    // Name and type of the last texture asked for, kept so that a clone can load it again.
    ResourceData _texture;
    float _percent = 100.0f;
    Direction _direction = Direction::LEFT;
    bool _scale9Enabled = false;
};

} // namespace ui
} // namespace cocos2d
