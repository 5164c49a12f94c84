#pragma once

#include "engine/base/Types.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {
namespace ui {

// A container widget. Its layout runs when requested (before the next
// draw, or by an explicit doLayout); the absolute layout leaves the children
// where they are. Background and clipping settings are kept for drawing.
class Layout : public Widget
{
public:
    enum class Type
    {
        ABSOLUTE,
        VERTICAL,
        HORIZONTAL,
        RELATIVE
    };
    enum class BackGroundColorType
    {
        NONE,
        SOLID,
        GRADIENT
    };

    static Layout* create();
    static Ref* createInstance();

    Layout();
    ~Layout() override;

    bool init() override;
    std::string getDescription() const override;

    void setLayoutType(Type type);
    Type getLayoutType() const { return _layoutType; }
    void setClippingEnabled(bool enabled) { _clippingEnabled = enabled; }
    bool isClippingEnabled() const { return _clippingEnabled; }
    bool isClippingWidget() const override { return _clippingEnabled; }
    void setBackGroundColorType(BackGroundColorType type) { _colorType = type; }
    BackGroundColorType getBackGroundColorType() const { return _colorType; }
    void setBackGroundColor(const Color3B& color) { _backGroundColor = color; }
    const Color3B& getBackGroundColor() const { return _backGroundColor; }
    void setBackGroundColorOpacity(uint8_t opacity) { _backGroundColorOpacity = opacity; }
    uint8_t getBackGroundColorOpacity() const { return _backGroundColorOpacity; }

    // Marks the layout for the next doLayout.
    virtual void requestDoLayout() { _doLayoutDirty = true; }
    virtual void doLayout();
    bool isLayoutDirty() const { return _doLayoutDirty; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void onSizeChanged() override { _doLayoutDirty = true; }

    Type _layoutType = Type::ABSOLUTE;
    bool _clippingEnabled = false;
    BackGroundColorType _colorType = BackGroundColorType::NONE;
    Color3B _backGroundColor = Color3B::WHITE;
    uint8_t _backGroundColorOpacity = 255;
    bool _doLayoutDirty = true;
};

} // namespace ui
} // namespace cocos2d
