/*
 * Keeps a record of where the owner node stands within its parent, and puts the owner back by that
 * record once the parent's size has changed. Setters that move, resize or re-anchor the owner
 * change the node first and then call recordPlacement, so the margins and fractions describe the
 * new place. refreshLayout works the other way: it reads margins, fractions and flags and writes
 * the node's size and position, without recording again. No setter calls refreshLayout, so a
 * changed flag, margin or fraction shows only at the next refresh.
 */
#include "engine/ui/UILayoutComponent.h"

#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"

namespace cocos2d {
namespace ui {

namespace {

// The getters return references, so without an owner they need objects that outlive the call.
const Vec2 kNoPoint;
const Size kNoSize;

// A zero whole gives 0, which keeps infinity and NaN out of the stored fractions when the parent
// is missing or has no size.
float fraction(float part, float whole)
{
    return whole != 0.0f ? part / whole : 0.0f;
}

} // namespace

LayoutComponent* LayoutComponent::create()
{
    auto* component = new LayoutComponent();
    return autoreleaseIfInitialised(component, component->init());
}

// A component under the same name but of another type does not count as existing, so a new one is
// still offered to the node. The result is null for a null node or when addComponent refuses.
LayoutComponent* LayoutComponent::bindLayoutComponent(Node* node)
{
    if (!node)
        return nullptr;
    if (auto* existing = dynamic_cast<LayoutComponent*>(node->getComponent(kComponentName)))
        return existing;
    LayoutComponent* component = create();
    if (!component || !node->addComponent(component))
        return nullptr;
    return component;
}

bool LayoutComponent::init()
{
    if (!Component::init())
        return false;
    setName(kComponentName);
    return true;
}

Size LayoutComponent::parentSize() const
{
    const Node* parent = _owner ? _owner->getParent() : nullptr;
    return parent ? parent->getContentSize() : Size();
}

// Overwrites all four margins and all four fractions, including ones set by hand before. With a
// parent 200 wide and an owner 50 wide, anchor 0.5, at x 60: left margin 60 - 25 = 35, right
// margin 200 - 85 = 115, position fraction 0.3, width fraction 0.25.
void LayoutComponent::recordPlacement()
{
    if (!_owner)
        return;
    const Size parent = parentSize();
    const Size& size = _owner->getContentSize();
    const Vec2& anchor = _owner->getAnchorPoint();
    const Vec2& position = _owner->getPosition();
    _leftMargin = position.x - anchor.x * size.width;
    _rightMargin = parent.width - (_leftMargin + size.width);
    _bottomMargin = position.y - anchor.y * size.height;
    _topMargin = parent.height - (_bottomMargin + size.height);
    _positionPercentX = fraction(position.x, parent.width);
    _positionPercentY = fraction(position.y, parent.height);
    _percentWidth = fraction(size.width, parent.width);
    _percentHeight = fraction(size.height, parent.height);
}

void LayoutComponent::setPercentContentSize(const Vec2& percent)
{
    if (!acceptFinite("LayoutComponent setPercentContentSize", {percent.x, percent.y}))
        return;
    _percentWidth = percent.x;
    _percentHeight = percent.y;
}

const Vec2& LayoutComponent::getAnchorPosition() const
{
    return _owner ? _owner->getAnchorPoint() : kNoPoint;
}

void LayoutComponent::setAnchorPosition(const Vec2& point)
{
    if (!acceptFinite("LayoutComponent setAnchorPosition", {point.x, point.y}))
        return;
    if (!_owner)
        return;
    // The margins depend on the anchor, so they are taken anew: at x 60 and width 50, going from
    // anchor 0.5 to 0 turns a left margin of 35 into 60.
    _owner->setAnchorPoint(point);
    recordPlacement();
}

const Vec2& LayoutComponent::getPosition() const
{
    return _owner ? _owner->getPosition() : kNoPoint;
}

void LayoutComponent::setPosition(const Vec2& position)
{
    if (!acceptFinite("LayoutComponent setPosition", {position.x, position.y}))
        return;
    if (!_owner)
        return;
    _owner->setPosition(position);
    recordPlacement();
}

const Size& LayoutComponent::getSize() const
{
    return _owner ? _owner->getContentSize() : kNoSize;
}

void LayoutComponent::setSize(const Size& size)
{
    if (!acceptFinite("LayoutComponent setSize", {size.width, size.height}))
        return;
    if (!_owner)
        return;
    _owner->setContentSize(size);
    recordPlacement();
}

void LayoutComponent::setSizeWidth(float width)
{
    // Going through setSize keeps the finite check and the new record of the placement.
    setSize(Size(width, getSize().height));
}

void LayoutComponent::setSizeHeight(float height)
{
    setSize(Size(getSize().width, height));
}

void LayoutComponent::setPercentOnlyEnabled(bool enabled)
{
    _usingPercentContentSize = enabled;
    _percentWidthEnabled = _percentHeightEnabled = enabled;
    _positionPercentXEnabled = _positionPercentYEnabled = enabled;
}

void LayoutComponent::refreshLayout()
{
    // Without a parent its size would count as zero, and fractions would collapse the owner, so it
    // stays as it is.
    if (!_actived || !_owner || !_owner->getParent())
        return;
    const Size parent = parentSize();
    Size size = _owner->getContentSize();
    // The common flag switches both axes on; the other two act on one axis each.
    if (_usingPercentContentSize || _percentWidthEnabled)
        size.width = parent.width * _percentWidth;
    if (_usingPercentContentSize || _percentHeightEnabled)
        size.height = parent.height * _percentHeight;
    // Stretching comes after the fractions and so wins over them. Margins 35 and 115 in a parent
    // 300 wide give a width of 150; margins wider than the parent give 0, not a negative size.
    if (_stretchWidthEnabled)
        size.width = std::max(0.0f, parent.width - _leftMargin - _rightMargin);
    if (_stretchHeightEnabled)
        size.height = std::max(0.0f, parent.height - _topMargin - _bottomMargin);
    // The position below is worked out from this new size, so the size has to be settled first.
    _owner->setContentSize(size);

    const Vec2 anchor = _owner->getAnchorPoint();
    Vec2 position = _owner->getPosition();
    if (_positionPercentXEnabled)
        position.x = parent.width * _positionPercentX;
    // An edge other than None replaces the x set from the fraction above.
    switch (_horizontalEdge) {
    case HorizontalEdge::Left:
        position.x = _leftMargin + anchor.x * size.width;
        break;
    case HorizontalEdge::Right:
        // Keeps the gap on the right: with a right margin of 115, width 50 and anchor 0.5, a
        // parent grown to 300 puts x at 300 - 115 - 25 = 160.
        position.x = parent.width - _rightMargin - (1.0f - anchor.x) * size.width;
        break;
    case HorizontalEdge::Center:
        // Both sides: stretched between the margins, else kept at its fraction.
        if (_stretchWidthEnabled)
            position.x = _leftMargin + anchor.x * size.width;
        else
            position.x = parent.width * _positionPercentX;
        break;
    case HorizontalEdge::None:
        break;
    }
    if (_positionPercentYEnabled)
        position.y = parent.height * _positionPercentY;
    // The same rules on the y axis, which grows upwards, so the bottom margin is the near one and
    // the top margin is measured back from the parent's height.
    switch (_verticalEdge) {
    case VerticalEdge::Bottom:
        position.y = _bottomMargin + anchor.y * size.height;
        break;
    case VerticalEdge::Top:
        position.y = parent.height - _topMargin - (1.0f - anchor.y) * size.height;
        break;
    case VerticalEdge::Center:
        if (_stretchHeightEnabled)
            position.y = _bottomMargin + anchor.y * size.height;
        else
            position.y = parent.height * _positionPercentY;
        break;
    case VerticalEdge::None:
        break;
    }
    _owner->setPosition(position);
}

} // namespace ui
} // namespace cocos2d
