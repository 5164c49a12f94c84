/*
 * Draws its subtree between a grid's beforeDraw and afterDraw calls, holding a reference to the
 * grid and to an optional extra target that it releases on destruction.
 */
#include "engine/2d/NodeGrid.h"

#include "engine/2d/actions/Action.h"
#include "engine/2d/Grid.h"

namespace cocos2d {

NodeGrid* NodeGrid::create()
{
    return create(Rect::ZERO);
}

NodeGrid* NodeGrid::create(const Rect& rect)
{
    auto* node = new NodeGrid();
    node->_gridRect = rect;
    return autoreleaseIfInitialised(node, node->init());
}

NodeGrid::~NodeGrid()
{
    CC_SAFE_RELEASE(_nodeGrid);
    CC_SAFE_RELEASE(_gridTarget);
}

void NodeGrid::setGrid(GridBase* grid)
{
    setRetained(_nodeGrid, grid);
}

void NodeGrid::setTarget(Node* target)
{
    setRetained(_gridTarget, target);
}

void NodeGrid::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;
    // Read once and kept, so beforeDraw and afterDraw stay paired even if the grid's active state
    // changes while the children are visited.
    const bool gridded = _nodeGrid && _nodeGrid->isActive();
    if (gridded)
        _nodeGrid->beforeDraw();
    Node::visit(renderer, parentTransform, parentFlags);
    if (_gridTarget)
        _gridTarget->visit(renderer, _modelViewTransform, parentFlags);
    if (gridded)
        _nodeGrid->afterDraw(_gridTarget ? _gridTarget : this);
}

} // namespace cocos2d
