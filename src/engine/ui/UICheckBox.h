/*
 * Keeps the renderer, source file and load flag of each image in parallel arrays indexed by Part,
 * so one load path and one display path serve all five. The public loaders only name the part to
 * fill. The widget base drives the box through the overridden press, release, size and flip hooks,
 * which read these arrays together with the selection flag. User clicks reach the listener;
 * setSelected does not.
 */
#pragma once

#include <functional>
#include <string>

#include "engine/base/FiniteValue.h"
#include "engine/ui/UIRendererTextures.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {
namespace ui {

class Scale9Sprite;

// A box that toggles a cross on each click, reporting SELECTED or
// UNSELECTED. Five images: background (normal, selected = pressed,
// disabled) and cross (normal, disabled).
class CheckBox : public Widget
{
public:
    // Names the state after the toggle, not the one before it.
    enum class EventType
    {
        SELECTED,
        UNSELECTED
    };
    // The first argument is the check box itself, passed as a Ref.
    typedef std::function<void(Ref*, EventType)> ccCheckBoxCallback;

    static CheckBox* create();
    static CheckBox* create(const std::string& backGround, const std::string& cross,
                            TextureResType texType = TextureResType::LOCAL);
    static CheckBox* create(const std::string& backGround, const std::string& backGroundSelected,
                            const std::string& cross, const std::string& backGroundDisabled,
                            const std::string& frontCrossDisabled, TextureResType texType = TextureResType::LOCAL);
    static Ref* createInstance();

    CheckBox();
    ~CheckBox() override;

    bool init() override;
    virtual bool init(const std::string& backGround, const std::string& backGroundSelected,
                      const std::string& cross, const std::string& backGroundDisabled,
                      const std::string& frontCrossDisabled, TextureResType texType);
    std::string getDescription() const override;

    void loadTextures(const std::string& backGround, const std::string& backGroundSelected,
                      const std::string& cross, const std::string& backGroundDisabled,
                      const std::string& frontCrossDisabled, TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGround(const std::string& file, TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGroundSelected(const std::string& file, TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCross(const std::string& file, TextureResType texType = TextureResType::LOCAL);
    void loadTextureBackGroundDisabled(const std::string& file, TextureResType texType = TextureResType::LOCAL);
    void loadTextureFrontCrossDisabled(const std::string& file, TextureResType texType = TextureResType::LOCAL);

    void setSelected(bool selected);
    bool isSelected() const { return _isSelected; }
    // The zoom is added to 1, so 0 means no growth. It is read when the pressed look is applied,
    // so a change made during a press shows at the next one.
    void setZoomScale(float scale) { setFinite("CheckBox setZoomScale", _zoomScale, scale); }
    float getZoomScale() const { return _zoomScale; }
    // Holds one listener: a new one replaces the old, and an empty function turns reporting off.
    void addEventListener(const ccCheckBoxCallback& callback) { _checkBoxEventCallback = callback; }

    Scale9Sprite* getRendererBackground() const { return _renderers[BACKGROUND]; }
    Scale9Sprite* getRendererFrontCross() const { return _renderers[CROSS]; }
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;

protected:
    // PART_COUNT sizes the arrays and must stay last. BACKGROUND must stay first: the constructor
    // fills the slots in this order, and the hooks test that slot to see whether the renderers
    // exist.
    enum Part { BACKGROUND, BACKGROUND_SELECTED, CROSS, BACKGROUND_DISABLED, CROSS_DISABLED, PART_COUNT };

    void loadPart(Part part, const std::string& file, TextureResType texType);
    void onReleasedInside() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void onSizeChanged() override;
    void onFlippedChanged() override;
    // Shows just these two renderers, the cross only while selected, and clears zoom and grey on
    // all five.
    void showParts(Scale9Sprite* background, Scale9Sprite* cross);
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    // Starts as null pointers; the constructor fills each slot and adds it as a protected child.
    Scale9Sprite* _renderers[PART_COUNT] = {};
    // What was asked for, kept so that a clone can load the same images.
    ResourceData _files[PART_COUNT];
    // Whether each load succeeded; this, not the file name, decides the fallbacks for pressed and
    // disabled looks.
    bool _loaded[PART_COUNT] = {};
    bool _isSelected = false;
    float _zoomScale = 0.1f;
    ccCheckBoxCallback _checkBoxEventCallback;
};

} // namespace ui
} // namespace cocos2d
