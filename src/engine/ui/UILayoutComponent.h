/*
 * Declares a component that holds two descriptions of its owner's placement, margins and fractions
 * of the parent, with flags that choose which of them counts. Calls that change the owner itself
 * refresh both descriptions, while the margin and fraction setters change just the one stored
 * value and leave the node alone until refreshLayout. Because of that, margins or fractions meant
 * to differ from the current place must be set after setPosition, setSize or setAnchorPosition,
 * which overwrite them.
 */
#pragma once

#include "engine/2d/Component.h"
#include "engine/base/FiniteValue.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"

namespace cocos2d {
namespace ui {

// Keeps its owner's size and position in step with the owner's parent:
// edges with margins, positions and sizes as fractions of the parent, and
// stretching between the margins. refreshLayout applies them.
class LayoutComponent : public Component
{
public:
    // The side whose margin stays fixed when the parent's width changes. Center means both sides
    // when the width is stretched, and otherwise the stored position fraction, even if the
    // position percent flag is off. None leaves x to that flag.
    enum class HorizontalEdge
    {
        None,
        Left,
        Right,
        Center
    };
    // The vertical counterpart, with the bottom margin measured from y 0 and the top margin from
    // the parent's height.
    enum class VerticalEdge
    {
        None,
        Bottom,
        Top,
        Center
    };

    // The name under which bindLayoutComponent finds the node's component.
    static constexpr const char* kComponentName = "__ui_layout";

    static LayoutComponent* create();
    // The node's layout component, added first when it has none.
    static LayoutComponent* bindLayoutComponent(Node* node);

    // The flags start off and both edges at None, so a fresh component's refresh gives the owner
    // back its own size and position.
    LayoutComponent() = default;
    bool init() override;

    // Makes both sizes follow their fractions, whatever the two per-axis flags say.
    void setUsingPercentContentSize(bool using_) { _usingPercentContentSize = using_; }
    bool getUsingPercentContentSize() const { return _usingPercentContentSize; }
    // Fractions of the parent's width and height.
    void setPercentContentSize(const Vec2& percent);
    Vec2 getPercentContentSize() const { return Vec2(_percentWidth, _percentHeight); }

    // The owner's anchor point, itself a fraction of the owner's size and not a place in the
    // parent.
    const Vec2& getAnchorPosition() const;
    void setAnchorPosition(const Vec2& point);
    const Vec2& getPosition() const;
    // Moves the owner, and keeps margins and fractions matching the new place.
    void setPosition(const Vec2& position);

    bool isPositionPercentXEnabled() const { return _positionPercentXEnabled; }
    void setPositionPercentXEnabled(bool enabled) { _positionPercentXEnabled = enabled; }
    float getPositionPercentX() const { return _positionPercentX; }
    // Stores a fraction, not a number out of 100: 0.5 is the middle of the parent.
    void setPositionPercentX(float percent) { setFinite("LayoutComponent setPositionPercentX", _positionPercentX, percent); }
    bool isPositionPercentYEnabled() const { return _positionPercentYEnabled; }
    void setPositionPercentYEnabled(bool enabled) { _positionPercentYEnabled = enabled; }
    float getPositionPercentY() const { return _positionPercentY; }
    void setPositionPercentY(float percent) { setFinite("LayoutComponent setPositionPercentY", _positionPercentY, percent); }

    HorizontalEdge getHorizontalEdge() const { return _horizontalEdge; }
    void setHorizontalEdge(HorizontalEdge edge) { _horizontalEdge = edge; }
    VerticalEdge getVerticalEdge() const { return _verticalEdge; }
    void setVerticalEdge(VerticalEdge edge) { _verticalEdge = edge; }

    float getLeftMargin() const { return _leftMargin; }
    // Does not move the owner. The margin counts at a refresh, and only while an edge or
    // stretching uses it.
    void setLeftMargin(float margin) { setFinite("LayoutComponent setLeftMargin", _leftMargin, margin); }
    float getRightMargin() const { return _rightMargin; }
    void setRightMargin(float margin) { setFinite("LayoutComponent setRightMargin", _rightMargin, margin); }
    float getTopMargin() const { return _topMargin; }
    void setTopMargin(float margin) { setFinite("LayoutComponent setTopMargin", _topMargin, margin); }
    float getBottomMargin() const { return _bottomMargin; }
    void setBottomMargin(float margin) { setFinite("LayoutComponent setBottomMargin", _bottomMargin, margin); }

    const Size& getSize() const;
    // Resizes the owner at once and records margins and fractions from the result.
    void setSize(const Size& size);
    bool isPercentWidthEnabled() const { return _percentWidthEnabled; }
    void setPercentWidthEnabled(bool enabled) { _percentWidthEnabled = enabled; }
    float getSizeWidth() const { return getSize().width; }
    void setSizeWidth(float width);
    float getPercentWidth() const { return _percentWidth; }
    void setPercentWidth(float percent) { setFinite("LayoutComponent setPercentWidth", _percentWidth, percent); }
    bool isPercentHeightEnabled() const { return _percentHeightEnabled; }
    void setPercentHeightEnabled(bool enabled) { _percentHeightEnabled = enabled; }
    float getSizeHeight() const { return getSize().height; }
    void setSizeHeight(float height);
    float getPercentHeight() const { return _percentHeight; }
    void setPercentHeight(float percent) { setFinite("LayoutComponent setPercentHeight", _percentHeight, percent); }

    bool isStretchWidthEnabled() const { return _stretchWidthEnabled; }
    // Makes the width whatever the two side margins leave over, ahead of any width fraction.
    void setStretchWidthEnabled(bool enabled) { _stretchWidthEnabled = enabled; }
    bool isStretchHeightEnabled() const { return _stretchHeightEnabled; }
    void setStretchHeightEnabled(bool enabled) { _stretchHeightEnabled = enabled; }

    // Sizes and positions by fractions only (or not).
    void setPercentOnlyEnabled(bool enabled);
    // Switches off refreshLayout alone; the setters still change the owner and the record.
    void setActiveEnabled(bool enabled) { _actived = enabled; }

    // To be called after the parent's size or these settings change. It does nothing while
    // inactive or while the owner has no parent.
    void refreshLayout();

private:
    // Zero when there is no owner or the owner has no parent.
    Size parentSize() const;
    // Margins and fractions from where the owner stands now.
    void recordPlacement();

    HorizontalEdge _horizontalEdge = HorizontalEdge::None;
    VerticalEdge _verticalEdge = VerticalEdge::None;
    // Distances between the owner's sides and the parent's, in the parent's units. They turn
    // negative when the owner reaches beyond the parent.
    float _leftMargin = 0.0f;
    float _rightMargin = 0.0f;
    float _topMargin = 0.0f;
    float _bottomMargin = 0.0f;
    bool _positionPercentXEnabled = false;
    bool _positionPercentYEnabled = false;
    // Kept up to date even while the flags are off, so switching a flag on holds the owner at its
    // last recorded place.
    float _positionPercentX = 0.0f;
    float _positionPercentY = 0.0f;
    bool _percentWidthEnabled = false;
    bool _percentHeightEnabled = false;
    float _percentWidth = 0.0f;
    float _percentHeight = 0.0f;
    bool _stretchWidthEnabled = false;
    bool _stretchHeightEnabled = false;
    bool _usingPercentContentSize = false;
    bool _actived = true;
};

} // namespace ui
} // namespace cocos2d
