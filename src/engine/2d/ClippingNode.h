#pragma once

#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/GroupCommand.h"
#include "engine/renderer/ScissorClipCommands.h"

namespace cocos2d {

// Draws its children only where its stencil node drew (or only where it did
// not, when inverted). Each clipping node in a nesting takes one bit of the
// stencil buffer, so children of nested ones pass every enclosing stencil;
// one nested deeper than the buffer has bits draws nothing (with a line,
// once). A stencil takes this node's camera mask when it is set.
// With an alpha threshold below 1, sprite stencils draw through the
// alpha-test program, so only texels more opaque than it count. The stencil
// is held as a child is: it enters, leaves and is cleaned with this node.
class ClippingNode : public Node
{
public:
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);

    ClippingNode();
    ~ClippingNode() override;

    bool init() override;
    virtual bool init(Node* stencil);

    Node* getStencil() const { return _stencil.empty() ? nullptr : _stencil.at(0); }
    // Takes the old stencil out (without cleanup) and the new one in, as
    // removeChild and addChild do, refusing the same nodes.
    void setStencil(Node* stencil);
    bool hasContent() const { return !_children.empty(); }
    float getAlphaThreshold() const { return _alphaThreshold; }
    void setAlphaThreshold(float alphaThreshold)
    {
        setFinite("ClippingNode setAlphaThreshold", _alphaThreshold, alphaThreshold);
    }
    bool isInverted() const { return _inverted; }
    void setInverted(bool inverted) { _inverted = inverted; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    // Also the stencil's, so the cameras that draw the content draw the mask.
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;

    // How many stencil layers are in use now (nesting depth while rendering).
    static int getStencilLayer();

protected:
    // The stencil first, then the children.
    Vector<Node*> walkedChildren() const override;
    void onBeforeVisit();
    void onAfterDrawStencil();
    void onAfterVisit();
    void applyAlphaTest(Node* node);

    Vector<Node*> _stencil; // none or one
    unsigned int _stencilAsks = 0; // setStencil calls: a later one wins over one under way
    float _alphaThreshold = 1.0f;
    bool _inverted = false;

    // The stencil state found on entry, put back after.
    GLDevice::StencilState _saved;
    int _maskLayer = 0;
    bool _stencilHidden = false; // no stencil bit: the stencil draws with colour writes off
    bool _toldNoStencil = false;  // the line for a target without a stencil buffer, said once
    bool _drawsNothing = false;   // nested deeper than the stencil's bits: the stencil test fails all
    bool _toldTooDeep = false;    // the line for that, said once

    GroupCommand _groupCommand;
    CustomCommand _beforeVisitCmd;
    CustomCommand _afterDrawStencilCmd;
    CustomCommand _afterVisitCmd;
};

// Draws its children only inside a rectangle of its own space, by the scissor test.
class ClippingRectangleNode : public Node
{
public:
    static ClippingRectangleNode* create();
    static ClippingRectangleNode* create(const Rect& clippingRegion);

    const Rect& getClippingRegion() const { return _clippingRegion; }
    void setClippingRegion(const Rect& clippingRegion);
    bool isClippingEnabled() const { return _clippingEnabled; }
    void setClippingEnabled(bool enabled) { _clippingEnabled = enabled; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    Rect _clippingRegion;
    bool _clippingEnabled = true;
    ScissorClipCommands _clipCommands;
};

} // namespace cocos2d
