/*
 * Gathers the quads of many child particle systems into one texture atlas and hands them to the
 * renderer as a single quad command. Children pass accepts() before Node takes them and adopt()
 * afterwards, which points the system back at this batch; removal clears that pointer first and
 * sets it again if a handler put the system back. draw() starts from nothing each time: it moves
 * the children's quads into this node's space, fills the atlas and keeps the count that
 * disableParticle() checks against.
 */
#include "engine/particle/ParticleBatchNode.h"

#include "engine/2d/Director.h"
#include "engine/2d/NodeEventGuard.h"
#include "engine/base/Log.h"
#include "engine/particle/ParticleSystemQuad.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {

namespace {
constexpr size_t kMaxQuadsPerCommand = 16384;
}

ParticleBatchNode* ParticleBatchNode::createWithTexture(Texture2D* texture, int capacity)
{
    auto* node = new ParticleBatchNode();
    return autoreleaseIfInitialised(node, node->initWithTexture(texture, capacity));
}

ParticleBatchNode* ParticleBatchNode::create(const std::string& fileImage, int capacity)
{
    auto* node = new ParticleBatchNode();
    return autoreleaseIfInitialised(node, node->initWithFile(fileImage, capacity));
}

ParticleBatchNode::~ParticleBatchNode()
{
    // A system the game still holds no longer names this batch.
    for (Node* child : getChildren())
        if (auto* system = dynamic_cast<ParticleSystem*>(child); system && system->getBatchNode() == this)
            system->setBatchNode(nullptr);
    CC_SAFE_RELEASE(_textureAtlas);
}

bool ParticleBatchNode::initWithTexture(Texture2D* texture, int capacity)
{
    if (capacity < 0)
        return false;
    auto* atlas = new TextureAtlas();
    // The new atlas is fully set up before the old one is let go, so a failure here leaves the
    // node with the atlas it had. Larger capacities are cut to 65536 quads.
    if (!atlas->initWithTexture(texture, std::min(capacity, 1 << 16)))
    {
        atlas->release();
        return false;
    }
    CC_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = atlas;
    updateBlendFunc();
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

bool ParticleBatchNode::initWithFile(const std::string& fileImage, int capacity)
{
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(fileImage);
    if (!texture)
        return false;
    return initWithTexture(texture, capacity);
}

Texture2D* ParticleBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void ParticleBatchNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas || texture == _textureAtlas->getTexture())
        return;
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
}

void ParticleBatchNode::setTextureAtlas(TextureAtlas* atlas)
{
    if (!atlas || atlas == _textureAtlas)
        return;
    // Retained before the old one is released, so the new atlas cannot die in between if the old
    // one's release drops other references.
    atlas->retain();
    CC_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = atlas;
    updateBlendFunc();
}

void ParticleBatchNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    // Straight-alpha textures cannot use the premultiplied function, whose source colour is taken
    // as already multiplied. Other blend functions are left as they were chosen.
    if (texture && !texture->hasPremultipliedAlpha() && _blendFunc == BlendFunc::ALPHA_PREMULTIPLIED)
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
}

bool ParticleBatchNode::accepts(Node* child) const
{
    auto* system = dynamic_cast<ParticleSystem*>(child);
    if (!system)
    {
        log("-----ParticleBatchNode only takes particle systems-----");
        return false;
    }
    // Textures are compared by pointer, so a system needs its texture set before it is added; two
    // textures with equal pixels still count as different.
    if (system->getTexture() != getTexture())
    {
        log("-----ParticleBatchNode: a particle system of another texture is refused-----");
        return false;
    }
    return true;
}

void ParticleBatchNode::adopt(Node* child)
{
    // The cast needs no check because both callers ran accepts() first.
    auto* system = static_cast<ParticleSystem*>(child);
    system->setBatchNode(this);
    // Runs after Node::addChild(), so a count of 1 means this is the first child. The batch takes
    // over its blend function, and later children are drawn with that one too.
    if (getChildrenCount() == 1)
        _blendFunc = system->getBlendFunc();
}

void ParticleBatchNode::addChild(Node* child)
{
    addChild(child, child ? child->getLocalZOrder() : 0, child ? child->getTag() : -1);
}

void ParticleBatchNode::addChild(Node* child, int zOrder)
{
    addChild(child, zOrder, child ? child->getTag() : -1);
}

void ParticleBatchNode::addChild(Node* child, int zOrder, int tag)
{
    if (!child || !accepts(child))
        return;
    // The system's "enter" handler may take it out again, or free this batch.
    const NodeEventGuard keep(this), keepChild(child);
    Node::addChild(child, zOrder, tag);
    // If the handler has already taken the child out, its parent is no longer this node and it
    // must not be given a pointer to this batch.
    if (child->getParent() == this)
        adopt(child);
}

void ParticleBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    if (!child || !accepts(child))
        return;
    const NodeEventGuard keep(this), keepChild(child);
    Node::addChild(child, zOrder, name);
    if (child->getParent() == this)
        adopt(child);
}

void ParticleBatchNode::insertChild(ParticleSystem* system, int index)
{
    if (!system)
        return;
    // The index serves as the local z order, not as a position in the child list.
    addChild(system, index);
}

void ParticleBatchNode::removeChild(Node* child, bool cleanup)
{
    auto* system = dynamic_cast<ParticleSystem*>(child);
    // Null, other node types and systems that live elsewhere go to Node unchanged; their batch
    // pointer is not this node's to clear.
    if (!system || system->getParent() != this) {
        Node::removeChild(child, cleanup);
        return;
    }
    const NodeEventGuard keep(this), keepSystem(system);
    // Cleared before the removal, so the exit handler already sees a system without a batch.
    system->setBatchNode(nullptr);
    Node::removeChild(system, cleanup);
    // Its "exit" handler may have put it back.
    if (system->getParent() == this)
        system->setBatchNode(this);
}

void ParticleBatchNode::removeChildAtIndex(int index, bool doCleanup)
{
    if (index < 0 || index >= static_cast<int>(getChildrenCount()))
        return;
    removeChild(getChildren().at(static_cast<ssize_t>(index)), doCleanup);
}

void ParticleBatchNode::removeAllChildrenWithCleanup(bool doCleanup)
{
    for (Node* child : getChildren())
        if (auto* system = dynamic_cast<ParticleSystem*>(child))
            system->setBatchNode(nullptr);
    // Handlers run during the removal could drop the last reference to this batch, and the loop
    // after it still reads the children.
    const NodeEventGuard keep(this);
    Node::removeAllChildrenWithCleanup(doCleanup);
    // One a handler put back meanwhile is this batch's again.
    for (Node* child : getChildren())
        if (auto* system = dynamic_cast<ParticleSystem*>(child))
            system->setBatchNode(this);
}

void ParticleBatchNode::disableParticle(int particleIndex)
{
    // The atlas may have been replaced since the last draw.
    if (particleIndex < 0 || static_cast<size_t>(particleIndex) >= _quadCount ||
        particleIndex >= _textureAtlas->getTotalQuads())
        return;
    // The index counts in the order draw() gathered the quads. Putting the four corners on one
    // point leaves a quad without area, which shows nothing; the next draw() rebuilds it from the
    // system.
    V3F_C4B_T2F_Quad& quad = _textureAtlas->getQuads()[particleIndex];
    quad.tl.vertices = quad.bl.vertices = quad.tr.vertices = quad.br.vertices = Vec3(0, 0, 0);
}

void ParticleBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_textureAtlas)
        return;
    _gathered.clear();
    for (Node* child : getChildren())
    {
        auto* system = dynamic_cast<ParticleSystemQuad*>(child);
        if (!system || !system->isVisible())
            continue;
        // A system's quads are in its own space. Moving them into this node's space lets one
        // transform serve the whole command.
        const Mat4& toBatch = system->getNodeToParentTransform();
        const V3F_C4B_T2F_Quad* quads = system->getQuads();
        for (unsigned int i = 0; i < system->getParticleCount(); ++i)
        {
            // Worked on as a copy: transforming the system's own quads would add the transform
            // again at each draw.
            V3F_C4B_T2F_Quad quad = quads[i];
            for (V3F_C4B_T2F* v : {&quad.tl, &quad.bl, &quad.tr, &quad.br})
                toBatch.transformPoint(&v->vertices);
            _gathered.push_back(quad);
        }
    }
    // Quads beyond the cap are dropped from the end: of 20000 gathered, 16384 are drawn and the
    // last 3616, from the children latest in the order, are not.
    _quadCount = std::min(_gathered.size(), kMaxQuadsPerCommand);
    // Done before the early return, so the atlas is also updated when no particles are left.
    _textureAtlas->setQuads(_gathered.data(), static_cast<ssize_t>(_quadCount));
    if (_quadCount == 0)
        return;
    Texture2D* texture = getTexture();
    _command.init(_globalZOrder, texture ? texture->getName() : 0, _glProgramState, _blendFunc,
                  _textureAtlas->getQuads(), static_cast<ssize_t>(_quadCount), transform, flags);
    renderer->addCommand(&_command);
}

} // namespace cocos2d
