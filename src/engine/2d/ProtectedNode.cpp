/*
 * Keeps a second list of children beside the ordinary one and repeats for it what Node does for
 * its own: adoption, removal, ordering, drawing and the cascade of colour and opacity. Adding or
 * reordering only stamps a z order and an arrival number and marks the list dirty; visit() sorts
 * it before drawing. The cascade overrides call Node first and then carry the result on to the
 * protected list, which Node's own loops do not reach.
 */
#include "engine/2d/ProtectedNode.h"

#include <algorithm>

#include "engine/2d/NodeEventGuard.h"
#include "engine/base/Log.h"

namespace cocos2d {
namespace {

// The z order decides, and arrival breaks ties. Z 0 with arrival 7 comes before z 0 with arrival
// 9, and both come after z -1 with arrival 12.
bool protectedChildDrawsBefore(const Node* a, const Node* b)
{
    return a->getLocalZOrder() < b->getLocalZOrder() ||
           (a->getLocalZOrder() == b->getLocalZOrder() && a->getOrderOfArrival() < b->getOrderOfArrival());
}

} // namespace

ProtectedNode* ProtectedNode::create()
{
    auto* node = new ProtectedNode();
    return autoreleaseIfInitialised(node, node->init());
}

ProtectedNode::~ProtectedNode()
{
    // As the other children: released one at a time, so a deep tree frees flat.
    releaseWhenFreed(_protectedChildren);
}

// A list of its own, returned by value, so handlers that add or remove children during a walk do
// not change the list being walked.
Vector<Node*> ProtectedNode::walkedChildren() const
{
    Vector<Node*> children = _children;
    children.reserve(_children.size() + _protectedChildren.size());
    for (Node* child : _protectedChildren)
        children.pushBack(child);
    return children;
}

void ProtectedNode::addProtectedChild(Node* child)
{
    // Null is dropped here because the z order and tag are read from the child before the
    // three-argument form can check it.
    if (child)
        addProtectedChild(child, child->getLocalZOrder(), child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder)
{
    if (child)
        addProtectedChild(child, localZOrder, child->getTag());
}

// The other two overloads end here. The child is listed, ordered and tagged before adoptChild() is
// called, so code run from there finds it complete.
void ProtectedNode::addProtectedChild(Node* child, int localZOrder, int tag)
{
    if (!canAdopt(child, "ProtectedNode::addProtectedChild"))
        return;
    // The child's handlers may free this node.
    const NodeEventGuard keep(this);
    _protectedChildren.pushBack(child);
    child->_localZOrder = localZOrder;
    // The rising number places the newcomer after the earlier children of equal z order.
    child->_orderOfArrival = ++s_globalOrderOfArrival;
    child->setTag(tag);
    _reorderProtectedChildDirty = true;
    markSceneGraphDirty();
    adoptChild(child);
    if (_cascadeColorEnabled)
        updateCascadeColor();
    if (_cascadeOpacityEnabled)
        updateCascadeOpacity();
}

Node* ProtectedNode::getProtectedChildByTag(int tag)
{
    // The first match in list order wins, and sorting changes that order. With tag 5 on a child of
    // z 3 and then on one of z 1, the first is found before the next sort and the second after it.
    for (Node* child : _protectedChildren)
        if (child->getTag() == tag)
            return child;
    return nullptr;
}

void ProtectedNode::removeProtectedChild(Node* child, bool cleanup)
{
    // An ordinary child has this same parent, so the list is searched too; null, foreign and
    // ordinary children are ignored.
    if (child && child->getParent() == this && _protectedChildren.contains(child))
        detachChild(_protectedChildren, child, cleanup);
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup)
{
    // Takes out one child per call, even when several share the tag.
    if (Node* child = getProtectedChildByTag(tag))
        removeProtectedChild(child, cleanup);
    else
        log("-----ProtectedNode: no protected child with tag %d-----", tag);
}

void ProtectedNode::removeAllProtectedChildren()
{
    removeAllProtectedChildrenWithCleanup(true);
}

void ProtectedNode::removeAllProtectedChildrenWithCleanup(bool cleanup)
{
    detachAllChildren(_protectedChildren, cleanup);
}

// The fresh arrival number moves the child behind its equals, even when the z order is unchanged.
// The list itself keeps its order until the next sort.
void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder)
{
    if (!child || !_protectedChildren.contains(child))
        return;
    child->_localZOrder = localZOrder;
    child->_orderOfArrival = ++s_globalOrderOfArrival;
    _reorderProtectedChildDirty = true;
}

void ProtectedNode::sortAllProtectedChildren()
{
    if (!_reorderProtectedChildDirty)
        return;
    // Sorted in place through the const view: only positions change, so no child is added or
    // removed on the way.
    auto& items = const_cast<std::vector<Node*>&>(_protectedChildren.data());
    std::stable_sort(items.begin(), items.end(), protectedChildDrawsBefore);
    _reorderProtectedChildDirty = false;
    markSceneGraphDirty();
}

// Z orders are compared within one list only. With children at -1 and 0 and protected children at
// -2 and 3, the order is child -1, protected -2, this node, protected 3, child 0.
void ProtectedNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    sortAllChildren();
    sortAllProtectedChildren();
    const VisitLevel level(!_children.empty() || !_protectedChildren.empty());
    // When the level does not allow children, both lists are swapped for this empty one, so the
    // loops do nothing and the node itself can still draw.
    static const std::vector<Node*> none;
    const auto& children = level.childrenDrawn() ? _children.data() : none;
    const auto& protectedChildren = level.childrenDrawn() ? _protectedChildren.data() : none;
    size_t i = 0, j = 0;
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
        children[i]->visit(renderer, _modelViewTransform, flags);
    for (; j < protectedChildren.size() && protectedChildren[j]->getLocalZOrder() < 0; ++j)
        protectedChildren[j]->visit(renderer, _modelViewTransform, flags);
    // The camera test covers only this node's own drawing; the children are visited either way.
    if (isVisitableByVisitingCamera())
        draw(renderer, _modelViewTransform, flags);
    for (; j < protectedChildren.size(); ++j)
        protectedChildren[j]->visit(renderer, _modelViewTransform, flags);
    for (; i < children.size(); ++i)
        children[i]->visit(renderer, _modelViewTransform, flags);
}

void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Node goes first, since the loop hands on the _displayedOpacity that this call leaves.
    Node::updateDisplayedOpacity(parentOpacity);
    if (_cascadeOpacityEnabled)
        for (Node* child : _protectedChildren)
            child->updateDisplayedOpacity(_displayedOpacity);
}

void ProtectedNode::updateDisplayedColor(const Color3B& parentColor)
{
    Node::updateDisplayedColor(parentColor);
    if (_cascadeColorEnabled)
        for (Node* child : _protectedChildren)
            child->updateDisplayedColor(_displayedColor);
}

// Turned off, the protected children show their own look again, as the
// ordinary children do.
void ProtectedNode::setCascadeOpacityEnabled(bool enabled)
{
    // Read before the base call changes the flag. Turning off what is already off resets nothing.
    const bool turnedOff = _cascadeOpacityEnabled && !enabled;
    Node::setCascadeOpacityEnabled(enabled);
    // 255 is full parent opacity, so it takes nothing from the child's own.
    if (turnedOff)
        for (Node* child : _protectedChildren)
            child->updateDisplayedOpacity(255);
}

void ProtectedNode::setCascadeColorEnabled(bool enabled)
{
    const bool turnedOff = _cascadeColorEnabled && !enabled;
    Node::setCascadeColorEnabled(enabled);
    if (turnedOff)
        for (Node* child : _protectedChildren)
            child->updateDisplayedColor(Color3B(255, 255, 255));
}

void ProtectedNode::disableCascadeColor()
{
    // Unlike the setter, this resets the protected children without looking at the flag.
    Node::disableCascadeColor();
    for (Node* child : _protectedChildren)
        child->updateDisplayedColor(Color3B(255, 255, 255));
}

void ProtectedNode::disableCascadeOpacity()
{
    Node::disableCascadeOpacity();
    for (Node* child : _protectedChildren)
        child->updateDisplayedOpacity(255);
}

} // namespace cocos2d
