#pragma once

#include "engine/2d/Node.h"

namespace cocos2d {

// A node with a second list of children that the ordinary child calls do not
// see (widgets keep their inner parts there). Drawn: negative children,
// negative protected children, the node itself, the other protected
// children, the other children.
class ProtectedNode : public Node
{
public:
    static ProtectedNode* create();

    ProtectedNode() = default;
    ~ProtectedNode() override;

    virtual void addProtectedChild(Node* child);
    virtual void addProtectedChild(Node* child, int localZOrder);
    virtual void addProtectedChild(Node* child, int localZOrder, int tag);
    virtual Node* getProtectedChildByTag(int tag);
    virtual void removeProtectedChild(Node* child, bool cleanup = true);
    virtual void removeProtectedChildByTag(int tag, bool cleanup = true);
    virtual void removeAllProtectedChildren();
    virtual void removeAllProtectedChildrenWithCleanup(bool cleanup);
    virtual void reorderProtectedChild(Node* child, int localZOrder);
    virtual void sortAllProtectedChildren();
    const Vector<Node*>& getProtectedChildren() const { return _protectedChildren; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setCascadeOpacityEnabled(bool enabled) override;
    void setCascadeColorEnabled(bool enabled) override;
    void disableCascadeColor();
    void disableCascadeOpacity();

protected:
    // Entering, leaving and cleaning go on to the protected children in the
    // same walk as the others, after them.
    Vector<Node*> walkedChildren() const override;

    Vector<Node*> _protectedChildren;
    bool _reorderProtectedChildDirty = false;
};

} // namespace cocos2d
