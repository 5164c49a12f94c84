#pragma once

#include "engine/2d/Node.h"

namespace cocos2d {

class GridBase;

// A node drawn through a grid: grid actions run on it, and its children
// (or its grid target) are what the grid warps.
class NodeGrid : public Node
{
public:
    static NodeGrid* create();
    static NodeGrid* create(const Rect& rect);
    ~NodeGrid() override;

    GridBase* getGrid() const { return _nodeGrid; }
    // Retained; null removes the grid.
    void setGrid(GridBase* grid);
    Node* getTarget() const { return _gridTarget; }
    // Retained; the node the grid captures, drawn in the children's place.
    void setTarget(Node* target);
    const Rect& getGridRect() const { return _gridRect; }
    void setGridRect(const Rect& gridRect) { _gridRect = gridRect; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    NodeGrid() = default;

protected:
    GridBase* _nodeGrid = nullptr;
    Node* _gridTarget = nullptr;
    Rect _gridRect;
};

} // namespace cocos2d
