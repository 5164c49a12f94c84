/*
 * Finds widgets in a tree, cuts strings by character, clamps cap insets and refreshes the layout
 * of a node's direct children. The three searches differ only in the test they hand to one
 * iterative walk, which stops at the first match. Layout is governed by one flag shared by the
 * whole process, which doLayout reads on each call.
 */
#include "engine/ui/UIHelper.h"

#include <algorithm>
#include <vector>

#include "engine/2d/EventDispatcher.h"
#include "engine/2d/Node.h"
#include "engine/text/TextEncoding.h"
#include "engine/ui/UILayoutComponent.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {
namespace ui {

namespace {

using namespace text;

bool layoutSystemActive = true;

// Depth first, each widget before its children, going down through widgets
// only; without recursion, so a chain of any depth is searched.
template <typename Matches>
Widget* seek(Widget* root, const Matches& matches)
{
    if (!root)
        return nullptr;
    if (matches(root))
        return root;
    // One entry for each widget on the path down from the root; `next` is the index of the child
    // to try when the walk comes back to that widget.
    struct Level
    {
        Widget* widget;
        ssize_t next;
    };
    std::vector<Level> levels{{root, 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        const Vector<Node*>& children = level.widget->getChildren();
        if (level.next == children.size()) {
            levels.pop_back();
            continue;
        }
        // The index moves on before the child is looked at, so skipping a child that is no widget
        // cannot try it again for ever.
        auto* widget = dynamic_cast<Widget*>(children.at(level.next++));
        if (!widget)
            continue;
        if (matches(widget))
            return widget;
        // Must stay the last use of the round: push_back may move the storage and leave `level`
        // dangling.
        levels.push_back({widget, 0});
    }
    return nullptr;
}

} // namespace

Widget* Helper::seekWidgetByTag(Widget* root, int tag)
{
    return seek(root, [tag](Widget* widget) { return widget->getTag() == tag; });
}

Widget* Helper::seekWidgetByName(Widget* root, const std::string& name)
{
    return seek(root, [&name](Widget* widget) { return widget->getName() == name; });
}

Widget* Helper::seekActionWidgetByActionTag(Widget* root, int tag)
{
    return seek(root, [tag](Widget* widget) { return widget->getActionTag() == tag; });
}

std::string Helper::getSubStringOfUTF8String(const std::string& str, std::string::size_type start,
                                             std::string::size_type length)
{
    const std::u32string text = decodeUtf8(str);
    // substr throws when the start lies beyond the size; a length that runs past the end it cuts
    // by itself.
    if (start >= text.size())
        return std::string();
    return encodeUtf8(text.substr(start, length));
}

void Helper::changeLayoutSystemActiveState(bool active)
{
    layoutSystemActive = active;
}

bool Helper::takesTypedText(const Node* field)
{
    const EventDispatcher* dispatcher = field->isRunning() ? field->getEventDispatcher() : nullptr;
    return dispatcher && dispatcher->isEnabled();
}

bool Helper::isLayoutSystemActive()
{
    return layoutSystemActive;
}

void Helper::doLayout(Node* rootNode)
{
    if (!layoutSystemActive || !rootNode)
        return;
    const Size& size = rootNode->getContentSize();
    for (Node* child : rootNode->getChildren()) {
        // The component wins: a widget child that has one is not sized by percent as well.
        if (auto* component = dynamic_cast<LayoutComponent*>(child->getComponent(LayoutComponent::kComponentName)))
            component->refreshLayout();
        else if (auto* widget = dynamic_cast<Widget*>(child))
            widget->updateSizeAndPosition(size);
    }
}

Rect Helper::restrictCapInsetRect(const Rect& capInsets, const Size& textureSize)
{
    const float x = std::clamp(capInsets.origin.x, 0.0f, textureSize.width);
    const float y = std::clamp(capInsets.origin.y, 0.0f, textureSize.height);
    // The room is measured from the clamped origin, so it is not negative for a texture of valid
    // size: 100 wide with x 80 and width 50 gives 20.
    const float width = std::clamp(capInsets.size.width, 0.0f, textureSize.width - x);
    const float height = std::clamp(capInsets.size.height, 0.0f, textureSize.height - y);
    return Rect(x, y, width, height);
}

} // namespace ui
} // namespace cocos2d
