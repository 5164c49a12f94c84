#pragma once

#include "engine/base/Types.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/ScissorClipCommands.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {

class LayerColor;
class LayerGradient;

namespace ui {

class Scale9Sprite;

// A container widget. Its layout runs when requested (before the next
// draw, or by an explicit doLayout): the absolute layout leaves the children
// where they are, the linear ones stack them along x or y, the relative one
// places each against the layout or a named sibling. A background colour,
// gradient or image is drawn under the children, which may be clipped to the
// layout's rectangle.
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
    enum class ClippingType
    {
        STENCIL,
        SCISSOR
    };

    static Layout* create();
    static Ref* createInstance();

    Layout();
    ~Layout() override;

    bool init() override;
    std::string getDescription() const override;

    virtual void setLayoutType(Type type);
    virtual Type getLayoutType() const { return _layoutType; }

    virtual void setClippingEnabled(bool enabled) { _clippingEnabled = enabled; }
    virtual bool isClippingEnabled() const { return _clippingEnabled; }
    bool isClippingWidget() const override { return _clippingEnabled; }
    void setClippingType(ClippingType type) { _clippingType = type; }
    ClippingType getClippingType() const { return _clippingType; }

    void setBackGroundColorType(BackGroundColorType type);
    BackGroundColorType getBackGroundColorType() const { return _colorType; }
    void setBackGroundColor(const Color3B& color);
    const Color3B& getBackGroundColor() const { return _backGroundColor; }
    // The gradient's two colours.
    void setBackGroundColor(const Color3B& startColor, const Color3B& endColor);
    const Color3B& getBackGroundStartColor() const { return _startColor; }
    const Color3B& getBackGroundEndColor() const { return _endColor; }
    void setBackGroundColorOpacity(uint8_t opacity);
    uint8_t getBackGroundColorOpacity() const { return _backGroundColorOpacity; }
    void setBackGroundColorVector(const Vec2& vector);
    const Vec2& getBackGroundColorVector() const { return _alongVector; }

    void setBackGroundImage(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void removeBackGroundImage();
    void setBackGroundImageScale9Enabled(bool enabled);
    bool isBackGroundImageScale9Enabled() const { return _backGroundScale9Enabled; }
    void setBackGroundImageCapInsets(const Rect& capInsets);
    const Rect& getBackGroundImageCapInsets() const { return _backGroundImageCapInsets; }
    void setBackGroundImageColor(const Color3B& color);
    const Color3B& getBackGroundImageColor() const { return _backGroundImageColor; }
    void setBackGroundImageOpacity(uint8_t opacity);
    uint8_t getBackGroundImageOpacity() const { return _backGroundImageOpacity; }
    const Size& getBackGroundImageTextureSize() const { return _backGroundImageTextureSize; }
    Scale9Sprite* getBackGroundImageRenderer() const { return _backGroundImage; }
    LayerColor* getBackGroundColorRenderer() const;

    // At its edge a looping layout wraps the focus round to its other end.
    void setLoopFocus(bool loop) { _loopFocus = loop; }
    bool isLoopFocus() const { return _loopFocus; }
    // A layout that passes the focus to its children never holds it itself.
    void setPassFocusToChild(bool pass) { _passFocusToChild = pass; }
    bool isPassFocusToChild() const { return _passFocusToChild; }
    // The next widget that can take the focus from `current` in that
    // direction: siblings in the order of a linear layout along its axis, by
    // position otherwise; into child layouts that pass the focus on, out to
    // the parent layout at an edge, round at the edge of a looping layout.
    // Where nothing lies that way the answer is `current`.
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;

    // Marks the layout for the next doLayout.
    virtual void requestDoLayout() { _doLayoutDirty = true; }

    // A child coming or going moves its siblings: each marks the layout.
    using Widget::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Places the children by the layout type now.
    virtual void doLayout();
    virtual void forceDoLayout();
    bool isLayoutDirty() const { return _doLayoutDirty; }

    // The rectangle, in world points, that the layout's clipping keeps.
    Rect getClippingRect() const;

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void onSizeChanged() override;

    // The widget the focus lands on when it comes into this layout, moving
    // that way from `origin`; null when none can take it.
    Widget* focusEntry(FocusDirection direction, Widget* origin);
    // The widget after the child `from` within this layout; `origin` when a
    // loop brings the focus back to it; null when nothing lies that way.
    Widget* nextFocusAmongChildren(FocusDirection direction, Node* from, Widget* origin);
    // Where the focus lands on `widget`: the widget itself, or inside it when
    // it is a layout that passes the focus on; null when it cannot.
    static Widget* focusLandingOn(Widget* widget, FocusDirection direction, Widget* origin);

    void updateBackGroundColorRenderer();

    Type _layoutType = Type::ABSOLUTE;
    bool _clippingEnabled = false;
    ClippingType _clippingType = ClippingType::STENCIL;
    BackGroundColorType _colorType = BackGroundColorType::NONE;
    Color3B _backGroundColor = Color3B::WHITE;
    Color3B _startColor = Color3B::WHITE;
    Color3B _endColor = Color3B::WHITE;
    Vec2 _alongVector{0.0f, -1.0f};
    uint8_t _backGroundColorOpacity = 255;
    LayerColor* _colorRenderer = nullptr;       // protected child, NONE: null
    LayerGradient* _gradientRenderer = nullptr; // protected child
    Scale9Sprite* _backGroundImage = nullptr;   // protected child, no image: null
    std::string _backGroundImageFile;
    TextureResType _backGroundImageType = TextureResType::LOCAL;
    bool _backGroundScale9Enabled = false;
    Rect _backGroundImageCapInsets;
    Color3B _backGroundImageColor = Color3B::WHITE;
    uint8_t _backGroundImageOpacity = 255;
    Size _backGroundImageTextureSize;
    bool _loopFocus = false;
    bool _passFocusToChild = true;
    bool _doLayoutDirty = true;

    ScissorClipCommands _clipCommands;
};

// A layout stacking its children from left to right.
class HBox : public Layout
{
public:
    static HBox* create();
    static HBox* create(const Size& size);
    bool init() override;
    std::string getDescription() const override { return "HBox"; }
};

// A layout stacking its children from top to bottom.
class VBox : public Layout
{
public:
    static VBox* create();
    static VBox* create(const Size& size);
    bool init() override;
    std::string getDescription() const override { return "VBox"; }
};

// A layout placing its children by relative layout parameters.
class RelativeBox : public Layout
{
public:
    static RelativeBox* create();
    static RelativeBox* create(const Size& size);
    bool init() override;
    std::string getDescription() const override { return "RelativeBox"; }
};

} // namespace ui
} // namespace cocos2d
