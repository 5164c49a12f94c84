#pragma once

#include <vector>

#include "engine/2d/Node.h"

namespace cocos2d {

// Moves its children by their ratios of its own movement: a child with ratio
// (rx, ry) and offset o stands at o + (ratio - 1) * p when the node's absolute
// position (its position plus those of its ancestors) is p, so on screen it
// moves by ratio times the node's movement.
class ParallaxNode : public Node
{
public:
    static ParallaxNode* create();

    ParallaxNode() = default;
    ~ParallaxNode() override;

    // The only way to add a child here.
    void addChild(Node* child, int z, const Vec2& parallaxRatio, const Vec2& positionOffset);
    // The plain forms are refused with a log line.
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    using Node::addChild;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    struct PointObject
    {
        Vec2 ratio;
        Vec2 offset;
        Node* child; // not retained: it is one of the children
    };
    const std::vector<PointObject>& getParallaxArray() const { return _parallaxArray; }

protected:
    Vec2 absolutePosition() const;

    Vec2 _lastPosition{-100.0f, -100.0f};
    std::vector<PointObject> _parallaxArray;
};

} // namespace cocos2d
