#include "engine/2d/ClippingNode.h"

#include "engine/2d/NodeEventGuard.h"
#include "engine/2d/Sprite.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/2d/Director.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/GLDevice.h"
#include "engine/renderer/Renderer.h"

namespace cocos2d {

namespace {
// Layers in use while rendering; -1 when no clipping node is drawing.
int g_layer = -1;
} // namespace

int ClippingNode::getStencilLayer()
{
    return g_layer + 1;
}

ClippingNode* ClippingNode::create()
{
    return create(nullptr);
}

ClippingNode* ClippingNode::create(Node* stencil)
{
    auto* node = new ClippingNode();
    return autoreleaseIfInitialised(node, node->init(stencil));
}

ClippingNode::ClippingNode() = default;

ClippingNode::~ClippingNode()
{
    releaseWhenFreed(_stencil);
}

bool ClippingNode::init()
{
    return init(nullptr);
}

bool ClippingNode::init(Node* stencil)
{
    setStencil(stencil);
    return true;
}

void ClippingNode::setStencil(Node* stencil)
{
    if (getStencil() == stencil)
        return;
    if (stencil && !canAdopt(stencil, "ClippingNode::setStencil"))
        return;
    // The stencils' handlers may free this node or the new stencil.
    const NodeEventGuard keep(this), keepStencil(stencil);
    const unsigned int ask = ++_stencilAsks;
    if (Node* old = getStencil()) {
        detachChild(_stencil, old, false);
        // A handler of the old one's exit asked for another stencil: the
        // later ask wins. Or it placed the new one meanwhile.
        if (ask != _stencilAsks || (stencil && !canAdopt(stencil, "ClippingNode::setStencil")))
            return;
    }
    if (!stencil)
        return;
    // Drawn by the cameras that draw what it clips, whatever mask it had.
    stencil->setCameraMask(getCameraMask(), true);
    _stencil.pushBack(stencil);
    markSceneGraphDirty();
    adoptChild(stencil);
}

void ClippingNode::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    // The stencil is drawn by the cameras that draw what it clips.
    if (applyChildren)
        if (Node* stencil = getStencil())
            stencil->setCameraMask(mask, applyChildren);
}

Vector<Node*> ClippingNode::walkedChildren() const
{
    if (_stencil.empty())
        return _children;
    Vector<Node*> children = _stencil;
    children.reserve(_children.size() + 1);
    for (Node* child : _children)
        children.pushBack(child);
    return children;
}

void ClippingNode::applyAlphaTest(Node* node)
{
    if (dynamic_cast<Sprite*>(node))
        node->setGLProgramState(
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV));
    for (Node* child : node->getChildren())
        applyAlphaTest(child);
}

void ClippingNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || !hasContent())
        return;
    Node* stencil = getStencil();
    if (!stencil || !stencil->isVisible()) {
        // Nothing to clip by: an inverted node shows everything.
        if (_inverted)
            Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    _beforeVisitCmd.init(_globalZOrder);
    _beforeVisitCmd.func = [this] { onBeforeVisit(); };
    renderer->addCommand(&_beforeVisitCmd);

    if (_alphaThreshold < 1.0f)
        applyAlphaTest(stencil);
    stencil->visit(renderer, _modelViewTransform, flags);

    _afterDrawStencilCmd.init(_globalZOrder);
    _afterDrawStencilCmd.func = [this] { onAfterDrawStencil(); };
    renderer->addCommand(&_afterDrawStencilCmd);

    sortAllChildren();
    size_t i = 0;
    const auto& children = _children.data();
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
        children[i]->visit(renderer, _modelViewTransform, flags);
    if (isVisitableByVisitingCamera())
        draw(renderer, _modelViewTransform, flags);
    for (; i < children.size(); ++i)
        children[i]->visit(renderer, _modelViewTransform, flags);

    _afterVisitCmd.init(_globalZOrder);
    _afterVisitCmd.func = [this] { onAfterVisit(); };
    renderer->addCommand(&_afterVisitCmd);
    renderer->popGroup();
}

void ClippingNode::onBeforeVisit()
{
    ++g_layer;
    GLDevice& device = GL::device();
    // The bound target's own: a render texture may have no stencil buffer.
    const int stencilBits = device.stencilBits();
    _maskLayer = g_layer < stencilBits ? (1 << g_layer) : 0;
    _stencilHidden = false;
    _drawsNothing = false;
    if (_maskLayer == 0) {
        if (!device.drawsPixels())
            return;
        if (stencilBits > 0) {
            // Nested deeper than the stencil buffer has bits: no mask of its
            // own could hold, so neither its stencil nor its content shows
            // rather than content showing where it should be hidden.
            if (!_toldTooDeep) {
                _toldTooDeep = true;
                log("-----ClippingNode: nested %d deep where the stencil buffer holds %d: its content is not "
                    "drawn----",
                    g_layer + 1, stencilBits);
            }
            _saved = device.stencilState();
            _drawsNothing = true;
            device.enable(Capability::StencilTest);
            device.stencilMask(0);
            device.stencilFunc(CompareFunc::Never, 0, 0);
            return;
        }
        // No stencil buffer: children draw unclipped, and the stencil is not
        // painted as content.
        if (!_toldNoStencil) {
            _toldNoStencil = true;
            log("-----ClippingNode: drawn where there is no stencil buffer (a render texture made without "
                "one?): its children are not clipped----");
        }
        device.colorMask(false, false, false, false);
        _stencilHidden = true;
        return;
    }

    _saved = device.stencilState();
    device.enable(Capability::StencilTest);
    // Our bit starts as "outside" everywhere (a clear honours the write mask).
    device.stencilMask(static_cast<unsigned int>(_maskLayer));
    device.clearStencil(_inverted ? ~0 : 0);
    device.clear(ClearBuffer::STENCIL);
    // The stencil's fragments only mark our bit; no colour or depth is written.
    device.depthMask(false);
    device.stencilFunc(CompareFunc::Never, _maskLayer, static_cast<unsigned int>(_maskLayer));
    device.stencilOp(_inverted ? StencilAction::Zero : StencilAction::Replace, StencilAction::Keep,
                     StencilAction::Keep);
    if (_alphaThreshold < 1.0f) {
        GLProgramState* state =
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV);
        state->setUniformFloat(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE, _alphaThreshold);
    }
}

void ClippingNode::onAfterDrawStencil()
{
    if (_stencilHidden) {
        GL::device().colorMask(true, true, true, true);
        _stencilHidden = false;
    }
    if (_maskLayer == 0) // the content is drawn as the stencil was: unclipped or not at all
        return;
    GLDevice& device = GL::device();
    device.depthMask(_saved.depthWriteMask);
    // Draw where this and every enclosing layer's bit is set.
    const unsigned int layersUpToOurs = static_cast<unsigned int>(_maskLayer | (_maskLayer - 1));
    device.stencilFunc(CompareFunc::Equal, static_cast<int>(layersUpToOurs), layersUpToOurs);
    device.stencilOp(StencilAction::Keep, StencilAction::Keep, StencilAction::Keep);
}

void ClippingNode::onAfterVisit()
{
    --g_layer;
    if (_maskLayer == 0 && !_drawsNothing)
        return;
    _drawsNothing = false;
    GL::device().restoreStencil(_saved);
}

// --- ClippingRectangleNode --------------------------------------------------------------------

ClippingRectangleNode* ClippingRectangleNode::create()
{
    auto* node = new ClippingRectangleNode();
    node->init();
    node->autorelease();
    return node;
}

void ClippingRectangleNode::setClippingRegion(const Rect& clippingRegion)
{
    if (acceptFinite("ClippingRectangleNode setClippingRegion", {clippingRegion.origin.x, clippingRegion.origin.y,
                                                                  clippingRegion.size.width, clippingRegion.size.height}))
        _clippingRegion = clippingRegion;
}

ClippingRectangleNode* ClippingRectangleNode::create(const Rect& clippingRegion)
{
    if (!acceptFinite("ClippingRectangleNode create", {clippingRegion.origin.x, clippingRegion.origin.y,
                                                        clippingRegion.size.width, clippingRegion.size.height}))
        return nullptr;
    ClippingRectangleNode* node = create();
    node->setClippingRegion(clippingRegion);
    return node;
}

void ClippingRectangleNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_clippingEnabled || !_visible) {
        Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    const ScissorClipCommands::Open clip = _clipCommands.begin(renderer, _globalZOrder);
    Node::visit(renderer, parentTransform, parentFlags);
    _clipCommands.end(renderer, clip, _globalZOrder, _modelViewTransform, _clippingRegion);
}

} // namespace cocos2d
