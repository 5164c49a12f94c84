/*
 * Arranges child widgets in a column, in a row or by relative parameters, paints a colour or image
 * behind them, clips their drawing and moves the focus among them. Changes to the children, type
 * or size ask for a new layout, which runs at the next visit or when a focus search needs the
 * children's places. The backgrounds are protected children, so the placing functions do not meet
 * them. A focus move starts at the layout nearest the focused widget, climbs outwards until one
 * has an answer, and descends into layouts that pass the focus on.
 */
#include "engine/ui/UILayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/NodeEventGuard.h"
#include "engine/2d/Director.h"
#include "engine/base/FiniteValue.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/Renderer.h"
#include "engine/ui/UILayoutParameter.h"
#include "engine/ui/UIRendererTextures.h"
#include "engine/ui/UIScale9Sprite.h"

namespace cocos2d {
namespace ui {

namespace {

// The colour lies beneath the image, and both lie beneath children of z order zero or more.
constexpr int kBackGroundColorZ = -2;
constexpr int kBackGroundImageZ = -1;

// A child's placed box: its size on screen and anchor.
struct ChildBox
{
    Size size;
    Vec2 anchor;
};

ChildBox boxOf(const Widget* child)
{
    // Counts the child's own scale but not its rotation: 100 by 40 at scale 0.5 takes up 50 by 20.
    const Size& size = child->getContentSize();
    return {Size(size.width * child->getScaleX(), size.height * child->getScaleY()), child->getAnchorPoint()};
}

Margin marginOf(const Widget* child)
{
    // Read through the base parameter type, so a margin counts whichever kind of parameter carries
    // it. A child without one gets a default Margin.
    const LayoutParameter* parameter = child->getLayoutParameter();
    return parameter ? parameter->getMargin() : Margin();
}

LinearLayoutParameter::LinearGravity gravityOf(const Widget* child)
{
    // A missing parameter, or one of another kind, gives NONE, which the callers treat as their
    // default side: left in a column, top in a row.
    auto* linear = dynamic_cast<const LinearLayoutParameter*>(child->getLayoutParameter());
    return linear ? linear->getGravity() : LinearLayoutParameter::LinearGravity::NONE;
}

void layoutVertically(Layout* layout)
{
    const Size layoutSize = layout->getContentSize();
    // The upper edge of the space still free; it moves down past each child and its margins.
    // Nothing is shrunk to fit, so children that need more than the height run on below zero.
    float top = layoutSize.height;
    using G = LinearLayoutParameter::LinearGravity;
    for (Node* node : layout->getChildren()) {
        auto* child = dynamic_cast<Widget*>(node);
        if (!child)
            continue;
        const ChildBox box = boxOf(child);
        const Margin margin = marginOf(child);
        float x = box.anchor.x * box.size.width + margin.left;
        switch (gravityOf(child)) {
        case G::RIGHT:
            x = layoutSize.width - (1.0f - box.anchor.x) * box.size.width - margin.right;
            break;
        case G::CENTER_HORIZONTAL:
            // Margins shift the centred child and do not narrow the space: in a width of 200, a
            // child 100 wide with anchor 0.5 and left margin 10 gets x = 50 + 50 + 10 = 110.
            x = (layoutSize.width - box.size.width) * 0.5f + box.anchor.x * box.size.width + margin.left -
                margin.right;
            break;
        default:
            break;
        }
        // With a height of 200, a child 50 high, anchor 0.5 and margins of 10 above and 5 below, y
        // is 200 - 10 - 25 = 165 and the next child starts from 165 - 25 - 5 = 135.
        const float y = top - margin.top - (1.0f - box.anchor.y) * box.size.height;
        child->setPosition(Vec2(x, y));
        top = y - box.anchor.y * box.size.height - margin.bottom;
    }
}

void layoutHorizontally(Layout* layout)
{
    const Size layoutSize = layout->getContentSize();
    // The left edge of the space still free. A child 60 wide with anchor 0.5 and margins of 10
    // left and 4 right gets x = 40 and leaves this at 40 + 30 + 4 = 74.
    float left = 0.0f;
    using G = LinearLayoutParameter::LinearGravity;
    for (Node* node : layout->getChildren()) {
        auto* child = dynamic_cast<Widget*>(node);
        if (!child)
            continue;
        const ChildBox box = boxOf(child);
        const Margin margin = marginOf(child);
        float y = layoutSize.height - (1.0f - box.anchor.y) * box.size.height - margin.top;
        switch (gravityOf(child)) {
        case G::BOTTOM:
            y = box.anchor.y * box.size.height + margin.bottom;
            break;
        case G::CENTER_VERTICAL:
            // As y grows upwards, the bottom margin lifts the child and the top margin lowers it.
            y = (layoutSize.height - box.size.height) * 0.5f + box.anchor.y * box.size.height + margin.bottom -
                margin.top;
            break;
        default:
            break;
        }
        const float x = left + margin.left + box.anchor.x * box.size.width;
        child->setPosition(Vec2(x, y));
        left = x + (1.0f - box.anchor.x) * box.size.width + margin.right;
    }
}

// Edges of a placed widget in its parent's space.
struct Edges
{
    float left, bottom, right, top;
};

// Undoes fromCorner: a 40 by 20 box with anchor 0.5 at (100, 50) has its left at 80, bottom at 40,
// right at 120 and top at 60. The result is useful only once the widget has its place, since it
// reads the current position.
Edges edgesOf(const Widget* widget)
{
    const ChildBox box = boxOf(widget);
    const Vec2 pos = widget->getPosition();
    const float left = pos.x - box.anchor.x * box.size.width;
    const float bottom = pos.y - box.anchor.y * box.size.height;
    return {left, bottom, left + box.size.width, bottom + box.size.height};
}

// The position that puts a child of that box with its lower left corner at
// (left, bottom).
Vec2 fromCorner(const ChildBox& box, float left, float bottom)
{
    return Vec2(left + box.anchor.x * box.size.width, bottom + box.anchor.y * box.size.height);
}

// Where a relative parameter puts the child, against the layout (parent
// edges) or the sibling's edges.
Vec2 relativePosition(RelativeLayoutParameter::RelativeAlign align, const ChildBox& box, const Margin& m,
                      const Edges& parent, const Edges* sibling)
{
    using A = RelativeLayoutParameter::RelativeAlign;
    const float w = box.size.width;
    const float h = box.size.height;
    // The values from here on are coordinates of the child's lower left corner, not of its centre
    // or anchor: a child 100 wide in a parent 300 wide gives 100. Centring takes no account of
    // margins.
    const float parentCentreX = (parent.left + parent.right - w) * 0.5f;
    const float parentCentreY = (parent.bottom + parent.top - h) * 0.5f;
    const float leftInside = parent.left + m.left;
    const float rightInside = parent.right - m.right - w;
    const float topInside = parent.top - m.top - h;
    const float bottomInside = parent.bottom + m.bottom;
    switch (align) {
    case A::NONE:
    case A::PARENT_TOP_LEFT:
        return fromCorner(box, leftInside, topInside);
    case A::PARENT_TOP_CENTER_HORIZONTAL:
        return fromCorner(box, parentCentreX, topInside);
    case A::PARENT_TOP_RIGHT:
        return fromCorner(box, rightInside, topInside);
    case A::PARENT_LEFT_CENTER_VERTICAL:
        return fromCorner(box, leftInside, parentCentreY);
    case A::CENTER_IN_PARENT:
        return fromCorner(box, parentCentreX, parentCentreY);
    case A::PARENT_RIGHT_CENTER_VERTICAL:
        return fromCorner(box, rightInside, parentCentreY);
    case A::PARENT_LEFT_BOTTOM:
        return fromCorner(box, leftInside, bottomInside);
    case A::PARENT_BOTTOM_CENTER_HORIZONTAL:
        return fromCorner(box, parentCentreX, bottomInside);
    case A::PARENT_RIGHT_BOTTOM:
        return fromCorner(box, rightInside, bottomInside);
    default:
        break;
    }
    // The alignments left over need a sibling's edges, so this return also guards the dereference
    // below.
    if (!sibling)
        return fromCorner(box, leftInside, topInside);
    const Edges& s = *sibling;
    const float centreX = (s.left + s.right - w) * 0.5f;
    const float centreY = (s.bottom + s.top - h) * 0.5f;
    // The gap is the child's own margin on the side that faces the sibling; the sibling's margins
    // are not read. With the sibling's top at 80 and a bottom margin of 5, the child's lower edge
    // comes to 85.
    const float above = s.top + m.bottom;
    const float below = s.bottom - m.top - h;
    const float leftOf = s.left - m.right - w;
    const float rightOf = s.right + m.left;
    switch (align) {
    // Along the shared edge no margin applies: the two edges line up exactly.
    case A::LOCATION_ABOVE_LEFTALIGN:
        return fromCorner(box, s.left, above);
    case A::LOCATION_ABOVE_CENTER:
        return fromCorner(box, centreX, above);
    case A::LOCATION_ABOVE_RIGHTALIGN:
        return fromCorner(box, s.right - w, above);
    case A::LOCATION_LEFT_OF_TOPALIGN:
        return fromCorner(box, leftOf, s.top - h);
    case A::LOCATION_LEFT_OF_CENTER:
        return fromCorner(box, leftOf, centreY);
    case A::LOCATION_LEFT_OF_BOTTOMALIGN:
        return fromCorner(box, leftOf, s.bottom);
    case A::LOCATION_RIGHT_OF_TOPALIGN:
        return fromCorner(box, rightOf, s.top - h);
    case A::LOCATION_RIGHT_OF_CENTER:
        return fromCorner(box, rightOf, centreY);
    case A::LOCATION_RIGHT_OF_BOTTOMALIGN:
        return fromCorner(box, rightOf, s.bottom);
    case A::LOCATION_BELOW_LEFTALIGN:
        return fromCorner(box, s.left, below);
    case A::LOCATION_BELOW_CENTER:
        return fromCorner(box, centreX, below);
    case A::LOCATION_BELOW_RIGHTALIGN:
        return fromCorner(box, s.right - w, below);
    default:
        return fromCorner(box, leftInside, topInside);
    }
}

// Places every child by its relative parameter. A child placed against a
// sibling waits until that sibling is placed; a sibling that never is (a
// missing name or a cycle) leaves the child against the layout's top left.
void layoutRelatively(Layout* layout)
{
    const Size layoutSize = layout->getContentSize();
    const Edges parent{0.0f, 0.0f, layoutSize.width, layoutSize.height};
    std::vector<Widget*> pending;
    for (Node* node : layout->getChildren())
        if (auto* child = dynamic_cast<Widget*>(node))
            pending.push_back(child);
    std::vector<Widget*> placed;
    // Siblings are matched by the relative name in their layout parameter, not by the widget's
    // name. Among duplicates the one placed first wins.
    auto findPlaced = [&placed](const std::string& name) -> Widget* {
        for (Widget* widget : placed) {
            auto* parameter = dynamic_cast<RelativeLayoutParameter*>(widget->getLayoutParameter());
            if (parameter && parameter->getRelativeName() == name)
                return widget;
        }
        return nullptr;
    };
    // Tells whether waiting can help, that is, whether another child still to be placed bears the
    // name. The asking child is left out, so one that names itself does not wait for itself.
    auto isNamed = [&pending](const std::string& name, const Widget* asking) {
        for (Widget* widget : pending) {
            if (widget == asking)
                continue;
            auto* parameter = dynamic_cast<RelativeLayoutParameter*>(widget->getLayoutParameter());
            if (parameter && parameter->getRelativeName() == name)
                return true;
        }
        return false;
    };
    bool stuck = false;
    // Each round places what it can. If C refers to B, B to A, and they are listed C, B, A, the
    // first round places A, the second B and the third C. A round that places nothing sets
    // `stuck`, after which nobody waits and the next round empties the list. Two children that
    // refer to each other end that way: the first goes to the top left and the second is then
    // placed against it.
    while (!pending.empty()) {
        bool progressed = false;
        for (auto it = pending.begin(); it != pending.end();) {
            Widget* child = *it;
            auto* parameter = dynamic_cast<RelativeLayoutParameter*>(child->getLayoutParameter());
            const auto align = parameter ? parameter->getAlign() : RelativeLayoutParameter::RelativeAlign::NONE;
            // Rests on the order of the enum: values from LOCATION_ABOVE_LEFTALIGN on are taken to
            // need a sibling. A parent alignment added after that one would be treated wrongly.
            const bool needsSibling = align >= RelativeLayoutParameter::RelativeAlign::LOCATION_ABOVE_LEFTALIGN;
            const std::string target = parameter ? parameter->getRelativeToWidgetName() : std::string();
            Widget* sibling = needsSibling ? findPlaced(target) : nullptr;
            if (needsSibling && !sibling && !stuck && isNamed(target, child)) {
                ++it;
                continue;
            }
            // Taken after the sibling got its position in this same pass, so the child follows its
            // new place and not the old one.
            Edges siblingEdges{};
            if (sibling)
                siblingEdges = edgesOf(sibling);
            child->setPosition(
                relativePosition(align, boxOf(child), marginOf(child), parent, sibling ? &siblingEdges : nullptr));
            placed.push_back(child);
            it = pending.erase(it);
            progressed = true;
        }
        if (!progressed)
            stuck = true;
    }
}

} // namespace

Layout* Layout::create()
{
    auto* layout = new Layout();
    return autoreleaseIfInitialised(layout, layout->init());
}

Ref* Layout::createInstance()
{
    return create();
}

Layout::Layout() = default;

Layout::~Layout() = default;

bool Layout::init()
{
    if (!Widget::init())
        return false;
    // A layout keeps the size it is given instead of taking one from its content. It starts empty,
    // and with the anchor in the corner its position means its lower left corner.
    ignoreContentAdaptWithSize(false);
    setContentSize(Size());
    setAnchorPoint(Vec2(0.0f, 0.0f));
    return true;
}

std::string Layout::getDescription() const
{
    return "Layout";
}

void Layout::setLayoutType(Type type)
{
    _layoutType = type;
    requestDoLayout();
}

void Layout::doLayout()
{
    // Cleared before the children are placed, so that a request raised while they are being moved
    // survives until the next visit.
    _doLayoutDirty = false;
    switch (_layoutType) {
    case Type::VERTICAL:
        layoutVertically(this);
        break;
    case Type::HORIZONTAL:
        layoutHorizontally(this);
        break;
    case Type::RELATIVE:
        layoutRelatively(this);
        break;
    // Children stay where their own positions put them.
    case Type::ABSOLUTE:
        break;
    }
}

// The handlers these run may free the layout: it lives until its layout is asked.
void Layout::addChild(Node* child, int localZOrder, int tag)
{
    const NodeEventGuard keep(this);
    Widget::addChild(child, localZOrder, tag);
    requestDoLayout();
}

void Layout::addChild(Node* child, int localZOrder, const std::string& name)
{
    const NodeEventGuard keep(this);
    Widget::addChild(child, localZOrder, name);
    requestDoLayout();
}

void Layout::removeChild(Node* child, bool cleanup)
{
    const NodeEventGuard keep(this);
    Widget::removeChild(child, cleanup);
    requestDoLayout();
}

void Layout::removeAllChildrenWithCleanup(bool cleanup)
{
    const NodeEventGuard keep(this);
    Widget::removeAllChildrenWithCleanup(cleanup);
    requestDoLayout();
}

void Layout::forceDoLayout()
{
    // The request comes first, because doLayout clears the flag; the other way round the layout
    // would be left dirty and run again at the next visit.
    requestDoLayout();
    doLayout();
}

void Layout::onSizeChanged()
{
    // The children are not moved here but at the next layout; only the backgrounds follow the new
    // size at once. The image is always centred, yet stretched only in nine-slice mode.
    _doLayoutDirty = true;
    if (_colorRenderer)
        _colorRenderer->setContentSize(_contentSize);
    if (_backGroundImage) {
        _backGroundImage->setPosition(Vec2(_contentSize.width * 0.5f, _contentSize.height * 0.5f));
        if (_backGroundScale9Enabled)
            _backGroundImage->setPreferredSize(_contentSize);
    }
}

LayerColor* Layout::getBackGroundColorRenderer() const
{
    return _colorRenderer;
}

void Layout::setBackGroundColorType(BackGroundColorType type)
{
    // The range a document may give: any other value has no renderer to make.
    if (type != BackGroundColorType::NONE && type != BackGroundColorType::SOLID &&
        type != BackGroundColorType::GRADIENT) {
        log("-----Layout setBackGroundColorType: %d is not 0, 1 or 2; refused, it stays %d-----",
            static_cast<int>(type), static_cast<int>(_colorType));
        return;
    }
    // Keeps the present renderer when nothing changes.
    if (_colorType == type)
        return;
    _colorType = type;
    // In gradient mode both pointers name the same node, so both are cleared with it; otherwise
    // updateBackGroundColorRenderer would write to a removed renderer.
    if (_colorRenderer) {
        removeProtectedChild(_colorRenderer);
        _colorRenderer = nullptr;
        _gradientRenderer = nullptr;
    }
    switch (type) {
    case BackGroundColorType::SOLID:
        _colorRenderer = LayerColor::create();
        break;
    case BackGroundColorType::GRADIENT:
        _gradientRenderer = LayerGradient::create();
        // One node under two pointers: the general one serves size and child handling, the typed
        // one the gradient's own setters.
        _colorRenderer = _gradientRenderer;
        break;
    case BackGroundColorType::NONE:
        return;
    }
    // Layers ignore their anchor point by default; here it is honoured and put in the corner, so
    // that the colour covers the layout from its origin.
    _colorRenderer->ignoreAnchorPointForPosition(false);
    _colorRenderer->setAnchorPoint(Vec2::ZERO);
    _colorRenderer->setContentSize(_contentSize);
    addProtectedChild(_colorRenderer, kBackGroundColorZ);
    // A new renderer knows nothing of the colours set so far, so the stored ones are handed over.
    updateBackGroundColorRenderer();
}

void Layout::updateBackGroundColorRenderer()
{
    // The gradient is tested first, because _colorRenderer is set in that mode too. With no
    // renderer at all the values just wait in the fields, so colours may be set before or after
    // the type.
    if (_gradientRenderer) {
        _gradientRenderer->setStartColor(_startColor);
        _gradientRenderer->setEndColor(_endColor);
        _gradientRenderer->setVector(_alongVector);
        _gradientRenderer->setOpacity(_backGroundColorOpacity);
        _gradientRenderer->setStartOpacity(_backGroundColorOpacity);
        _gradientRenderer->setEndOpacity(_backGroundColorOpacity);
    } else if (_colorRenderer) {
        _colorRenderer->setColor(_backGroundColor);
        _colorRenderer->setOpacity(_backGroundColorOpacity);
    }
}

void Layout::setBackGroundColor(const Color3B& color)
{
    _backGroundColor = color;
    updateBackGroundColorRenderer();
}

void Layout::setBackGroundColor(const Color3B& startColor, const Color3B& endColor)
{
    // Kept apart from the solid colour, so switching between the types loses neither.
    _startColor = startColor;
    _endColor = endColor;
    updateBackGroundColorRenderer();
}

void Layout::setBackGroundColorOpacity(uint8_t opacity)
{
    _backGroundColorOpacity = opacity;
    updateBackGroundColorRenderer();
}

void Layout::setBackGroundColorVector(const Vec2& vector)
{
    // A vector that is not finite is refused and the previous one stays.
    if (!acceptFinite("Layout setBackGroundColorVector", {vector.x, vector.y}))
        return;
    _alongVector = vector;
    updateBackGroundColorRenderer();
}

void Layout::setBackGroundImage(const std::string& fileName, TextureResType texType)
{
    if (fileName.empty()) {
        removeBackGroundImage();
        return;
    }
    // Later images reuse the renderer, so the nine-slice mode needs handing over only when it is
    // made.
    if (!_backGroundImage) {
        _backGroundImage = Scale9Sprite::create();
        _backGroundImage->setScale9Enabled(_backGroundScale9Enabled);
        addProtectedChild(_backGroundImage, kBackGroundImageZ);
    }
    _backGroundImageFile = fileName;
    _backGroundImageType = texType;
    loadRendererTexture(_backGroundImage, fileName, texType);
    // Read after the load, when the renderer has the new image.
    _backGroundImageTextureSize = _backGroundImage->getOriginalSize();
    // Insets, colour and opacity are applied again from the fields after each load, so they can be
    // set before there is an image and outlast a change of it.
    _backGroundImage->setCapInsets(_backGroundImageCapInsets);
    _backGroundImage->setColor(_backGroundImageColor);
    _backGroundImage->setOpacity(_backGroundImageOpacity);
    onSizeChanged();
}

void Layout::removeBackGroundImage()
{
    if (!_backGroundImage)
        return;
    // The nine-slice mode, insets, colour and opacity are left in their fields for the next image.
    removeProtectedChild(_backGroundImage);
    _backGroundImage = nullptr;
    _backGroundImageFile.clear();
    _backGroundImageTextureSize = Size();
}

void Layout::setBackGroundImageScale9Enabled(bool enabled)
{
    // Stored even without an image, since setBackGroundImage reads it when it makes the renderer.
    _backGroundScale9Enabled = enabled;
    if (!_backGroundImage)
        return;
    _backGroundImage->setScale9Enabled(enabled);
    onSizeChanged();
}

void Layout::setBackGroundImageCapInsets(const Rect& capInsets)
{
    if (!acceptFinite("Layout setBackGroundImageCapInsets", {capInsets.origin.x, capInsets.origin.y, capInsets.size.width, capInsets.size.height}))
        return;
    _backGroundImageCapInsets = capInsets;
    if (_backGroundImage)
        _backGroundImage->setCapInsets(capInsets);
}

void Layout::setBackGroundImageColor(const Color3B& color)
{
    _backGroundImageColor = color;
    if (_backGroundImage)
        _backGroundImage->setColor(color);
}

void Layout::setBackGroundImageOpacity(uint8_t opacity)
{
    _backGroundImageOpacity = opacity;
    if (_backGroundImage)
        _backGroundImage->setOpacity(opacity);
}

Rect Layout::getClippingRect() const
{
    // The upright box around the layout as the world has it, turned or mirrored.
    const Mat4 toWorld = getNodeToWorldTransform();
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    const Vec2 corners[] = {Vec2(0, 0), Vec2(_contentSize.width, 0), Vec2(0, _contentSize.height),
                            Vec2(_contentSize.width, _contentSize.height)};
    for (size_t i = 0; i < 4; ++i) {
        Vec3 point(corners[i].x, corners[i].y, 0.0f);
        toWorld.transformPoint(&point);
        // The first corner starts the minimum and maximum. Starting from the zeros instead would
        // stretch the box to the world's origin: corners from 50 to 150 would give 0 to 150.
        minX = i == 0 ? point.x : std::min(minX, point.x);
        maxX = i == 0 ? point.x : std::max(maxX, point.x);
        minY = i == 0 ? point.y : std::min(minY, point.y);
        maxY = i == 0 ? point.y : std::max(maxY, point.y);
    }
    Rect rect(minX, minY, maxX - minX, maxY - minY);
    // A clipping ancestor's rectangle bounds this one.
    for (const Node* parent = getParent(); parent; parent = parent->getParent()) {
        auto* layout = dynamic_cast<const Layout*>(parent);
        if (!layout || !layout->isClippingEnabled())
            continue;
        // The nearest clipping ancestor is enough, because its own rectangle is already bounded by
        // the ones further out; hence the break below.
        const Rect outer = layout->getClippingRect();
        const float left = std::max(rect.getMinX(), outer.getMinX());
        const float bottom = std::max(rect.getMinY(), outer.getMinY());
        const float right = std::min(rect.getMaxX(), outer.getMaxX());
        const float top = std::min(rect.getMaxY(), outer.getMaxY());
        // Boxes that do not meet give a size of zero, not a negative one: 0 to 50 against 80 to
        // 200 yields left 80, right 50 and so width 0.
        rect = Rect(left, bottom, std::max(0.0f, right - left), std::max(0.0f, top - bottom));
        break;
    }
    return rect;
}

// Both clipping types keep the upright box around the layout on the target
// it is drawn into, by the scissor test; a clipping ancestor's box, on when
// this one begins, bounds it.
void Layout::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!isVisible())
        return;
    // Must come before the children are drawn, or they would show at their old places for a frame.
    // A hidden layout has returned already and stays dirty until it is shown.
    if (_doLayoutDirty)
        doLayout();
    if (!_clippingEnabled) {
        Widget::visit(renderer, parentTransform, parentFlags);
        return;
    }
    // begin and end must enclose the visit of the children, with `clip` carrying the opened state
    // from one to the other. The transform is handed over at the end, once the visit has brought
    // it up to date.
    const ScissorClipCommands::Open clip = _clipCommands.begin(renderer, _globalZOrder);
    Widget::visit(renderer, parentTransform, parentFlags);
    _clipCommands.end(renderer, clip, _globalZOrder, _modelViewTransform,
                      Rect(0, 0, _contentSize.width, _contentSize.height));
}

Widget* Layout::createCloneInstance()
{
    return Layout::create();
}

void Layout::copySpecialProperties(Widget* model)
{
    auto* layout = dynamic_cast<Layout*>(model);
    if (!layout)
        return;
    _layoutType = layout->_layoutType;
    _clippingEnabled = layout->_clippingEnabled;
    _clippingType = layout->_clippingType;
    _backGroundColor = layout->_backGroundColor;
    _startColor = layout->_startColor;
    _endColor = layout->_endColor;
    _alongVector = layout->_alongVector;
    _backGroundColorOpacity = layout->_backGroundColorOpacity;
    // Comes after the colours, vector and opacity, because making the renderer reads them from the
    // fields.
    setBackGroundColorType(layout->_colorType);
    _backGroundScale9Enabled = layout->_backGroundScale9Enabled;
    _backGroundImageCapInsets = layout->_backGroundImageCapInsets;
    _backGroundImageColor = layout->_backGroundImageColor;
    _backGroundImageOpacity = layout->_backGroundImageOpacity;
    // Comes after the mode, insets, colour and opacity for the same reason: loading the image
    // applies them.
    if (!layout->_backGroundImageFile.empty())
        setBackGroundImage(layout->_backGroundImageFile, layout->_backGroundImageType);
    _loopFocus = layout->_loopFocus;
    _passFocusToChild = layout->_passFocusToChild;
    requestDoLayout();
}

namespace {

template <typename Box>
Box* createBox(const Size* size, const char* factory)
{
    // Checked before anything is made, so a refused size costs no object and gives null. A null
    // `size` means the caller gave none and the box keeps the one from init.
    if (size && !acceptFinite(factory, {size->width, size->height}))
        return nullptr;
    auto* box = new Box();
    if (!box->init()) {
        // Deleted directly, as the box has not yet been handed to the autorelease pool.
        delete box;
        return nullptr;
    }
    if (size)
        box->setContentSize(*size);
    box->autorelease();
    return box;
}

} // namespace

HBox* HBox::create()
{
    return createBox<HBox>(nullptr, "HBox create");
}

HBox* HBox::create(const Size& size)
{
    return createBox<HBox>(&size, "HBox create");
}

bool HBox::init()
{
    if (!Layout::init())
        return false;
    setLayoutType(Type::HORIZONTAL);
    return true;
}

VBox* VBox::create()
{
    return createBox<VBox>(nullptr, "VBox create");
}

VBox* VBox::create(const Size& size)
{
    return createBox<VBox>(&size, "VBox create");
}

bool VBox::init()
{
    if (!Layout::init())
        return false;
    setLayoutType(Type::VERTICAL);
    return true;
}

RelativeBox* RelativeBox::create()
{
    return createBox<RelativeBox>(nullptr, "RelativeBox create");
}

RelativeBox* RelativeBox::create(const Size& size)
{
    return createBox<RelativeBox>(&size, "RelativeBox create");
}

bool RelativeBox::init()
{
    if (!Layout::init())
        return false;
    setLayoutType(Type::RELATIVE);
    return true;
}

// --- focus --------------------------------------------------------------------------------------

namespace {

using Direction = Widget::FocusDirection;

bool isForward(Direction direction)
{
    // Right and down follow the order of the children, since rows fill from the left and columns
    // from the top.
    return direction == Direction::RIGHT || direction == Direction::DOWN;
}

// Whether the direction runs along a linear layout's axis.
bool alongAxis(Layout::Type type, Direction direction)
{
    if (type == Layout::Type::HORIZONTAL)
        return direction == Direction::LEFT || direction == Direction::RIGHT;
    if (type == Layout::Type::VERTICAL)
        return direction == Direction::UP || direction == Direction::DOWN;
    // Relative and absolute layouts have no axis, so focus goes by position there.
    return false;
}

// How far `to` lies from `from` that way (along) and off that line (across),
// in world points; y grows upwards.
void offsetsOf(Direction direction, const Vec2& from, const Vec2& to, float* along, float* across)
{
    // From (100, 100) to (160, 80), RIGHT gives along 60 and across 20, the sign of across being
    // dropped at the end. LEFT gives along -60: a negative value means the target lies behind.
    switch (direction) {
    case Direction::RIGHT: *along = to.x - from.x; *across = to.y - from.y; break;
    case Direction::LEFT: *along = from.x - to.x; *across = to.y - from.y; break;
    case Direction::UP: *along = to.y - from.y; *across = to.x - from.x; break;
    case Direction::DOWN: *along = from.y - to.y; *across = to.x - from.x; break;
    }
    *across = std::fabs(*across);
}

std::vector<Widget*> visibleWidgetChildren(Layout* layout)
{
    std::vector<Widget*> widgets;
    // Keeps the order of the children, which the moves along an axis depend on.
    for (Node* node : layout->getChildren())
        if (auto* widget = dynamic_cast<Widget*>(node))
            if (widget->isVisible())
                widgets.push_back(widget);
    return widgets;
}

bool holds(Node* ancestor, Node* node)
{
    // A node counts as holding itself, and a null node is held by nothing.
    for (; node; node = node->getParent())
        if (node == ancestor)
            return true;
    return false;
}

// Half a point: centres closer than that count as level.
constexpr float kLevel = 0.5f;

} // namespace

Widget* Layout::focusLandingOn(Widget* widget, Direction direction, Widget* origin)
{
    if (!widget->isVisible())
        return nullptr;
    auto* layout = dynamic_cast<Layout*>(widget);
    // A layout that passes the focus on answers with whatever its children offer. If none of them
    // can take it the result is null, and the layout itself is not tried; the caller then goes on
    // to its next candidate.
    if (layout && layout->isPassFocusToChild())
        return layout->focusEntry(direction, origin);
    return widget->canTakeFocus() ? widget : nullptr;
}

Widget* Layout::focusEntry(Direction direction, Widget* origin)
{
    if (_doLayoutDirty)
        doLayout(); // the children's places decide the way
    std::vector<Widget*> children = visibleWidgetChildren(this);
    // Along the axis the focus enters at the near end: moving right into a row tries the first
    // child first, moving left the last.
    if (alongAxis(_layoutType, direction)) {
        if (!isForward(direction))
            std::reverse(children.begin(), children.end());
    } else {
        // Across the axis, or by position: the child nearest to where the focus comes from.
        const Vec2 from = origin ? origin->getWorldCentre() : getWorldCentre();
        // Squared distances sort in the same order as distances. The stable sort leaves equally
        // distant children in child order.
        std::stable_sort(children.begin(), children.end(), [&from](Widget* a, Widget* b) {
            return a->getWorldCentre().distanceSquared(from) < b->getWorldCentre().distanceSquared(from);
        });
    }
    for (Widget* child : children)
        if (Widget* landed = focusLandingOn(child, direction, origin))
            return landed;
    return nullptr;
}

// `from` is the direct child through which the focus leaves, `origin` the widget that has it,
// perhaps deeper down. Null tells the caller to try further out, while `origin` means the focus
// stays where it is.
Widget* Layout::nextFocusAmongChildren(Direction direction, Node* from, Widget* origin)
{
    if (_doLayoutDirty)
        doLayout(); // the children's places decide the way
    std::vector<Widget*> children = visibleWidgetChildren(this);
    if (alongAxis(_layoutType, direction)) {
        if (!isForward(direction))
            std::reverse(children.begin(), children.end());
        // The list holds visible widgets only, so when `from` is hidden there is no place to step
        // from and the search goes outwards.
        const auto at = std::find(children.begin(), children.end(), from);
        if (at == children.end())
            return nullptr;
        for (auto it = at + 1; it != children.end(); ++it)
            if (Widget* landed = focusLandingOn(*it, direction, origin))
                return landed;
        if (!_loopFocus)
            return nullptr;
        // With children A, B and C and the focus in C, moving right finds nothing after C and then
        // tries A and B.
        for (auto it = children.begin(); it != at; ++it)
            if (Widget* landed = focusLandingOn(*it, direction, origin))
                return landed;
        // Not null, so the search in findNextFocusedWidget ends here and a looping layout does not
        // let the focus out.
        return origin; // round the loop and back
    }
    if (_layoutType == Type::HORIZONTAL || _layoutType == Type::VERTICAL)
        return nullptr; // across a row or column: out to the parent
    // By position: the nearest child that way, off the line counting double.
    const Vec2 start = origin->getWorldCentre();
    const Vec2 corner = convertToWorldSpace(Vec2(_contentSize.width, _contentSize.height));
    const Vec2 base = convertToWorldSpace(Vec2::ZERO);
    const bool sideways = direction == Direction::LEFT || direction == Direction::RIGHT;
    // The layout's extent in the direction of the move, in world points, taken from two opposite
    // corners.
    const float span = std::fabs(sideways ? corner.x - base.x : corner.y - base.y);
    struct Candidate
    {
        Widget* widget;
        float score;
        bool wrapped;
    };
    std::vector<Candidate> candidates;
    for (Widget* child : children) {
        if (child == from)
            continue;
        float along = 0, across = 0;
        offsetsOf(direction, start, child->getWorldCentre(), &along, &across);
        // Children level with the start or behind it can be reached only round the loop.
        const bool wrapped = along < kLevel;
        if (wrapped && !_loopFocus)
            continue;
        // With a span of 300, a child 200 behind comes to 100 and one 50 behind to 250, so the one
        // furthest back is met first, as if coming in from the opposite edge.
        if (wrapped)
            along += span; // round the loop: from the far side
        // A child 60 ahead and 20 off the line scores 100 and beats one 90 ahead and 10 off, which
        // scores 110.
        candidates.push_back({child, along + 2.0f * across, wrapped});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // Children straight ahead come before all wrapped ones, whatever their scores.
        return a.wrapped != b.wrapped ? !a.wrapped : a.score < b.score;
    });
    for (const Candidate& candidate : candidates)
        if (Widget* landed = focusLandingOn(candidate.widget, direction, origin))
            return landed;
    return _loopFocus ? origin : nullptr;
}

Widget* Layout::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    // In every branch a move that finds no taker gives back `current`, so the result is null only
    // when `current` was.
    if (!current || !holds(this, current)) {
        // Coming in from outside.
        Widget* landed = focusLandingOn(this, direction, current);
        return landed ? landed : current;
    }
    if (current == this) {
        // A layout that holds the focus itself moves like any child.
        if (_passFocusToChild) {
            Widget* landed = focusEntry(direction, current);
            return landed ? landed : current;
        }
        // Only a direct parent that is a layout can move the focus on; otherwise it stays here.
        auto* parent = dynamic_cast<Layout*>(getParent());
        return parent ? parent->findNextFocusedWidget(direction, current) : current;
    }
    // From the layout nearest the focused widget outwards, until one has a
    // widget that way.
    Node* from = current;
    Layout* layout = nullptr;
    // `from` trails one step behind, so that it ends as the direct child of `layout` on the way to
    // the focused widget. nextFocusAmongChildren looks for exactly that child in its own list.
    for (Node* node = current->getParent(); node; from = node, node = node->getParent())
        if ((layout = dynamic_cast<Layout*>(node)))
            break;
    while (layout) {
        if (Widget* next = layout->nextFocusAmongChildren(direction, from, current))
            return next;
        from = layout;
        // The climb does not stop at the layout that was asked but at the first parent that is no
        // layout.
        layout = dynamic_cast<Layout*>(layout->getParent());
    }
    return current;
}

} // namespace ui
} // namespace cocos2d
