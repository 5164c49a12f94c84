/*
 * Draws many sprites of one texture with a single command over a shared atlas. Added sprites, with
 * their sprite children, get a quad at the end of the atlas and a place in _descendants; the next
 * visit sorts both into drawing order if something changed. draw then lets each direct child write
 * its quad, and those below it, into the atlas and queues the command. After that sort, a sprite's
 * atlas index is its position in _descendants, and removal depends on the two matching.
 */
#include "engine/2d/SpriteBatchNode.h"

#include <algorithm>
#include <cstdio>

#include "engine/2d/Sprite.h"
#include "engine/2d/TextureFile.h"
#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* tex, ssize_t capacity)
{
    auto* batch = new SpriteBatchNode();
    return autoreleaseIfInitialised(batch, batch->initWithTexture(tex, capacity));
}

SpriteBatchNode* SpriteBatchNode::create(const std::string& fileImage, ssize_t capacity)
{
    auto* batch = new SpriteBatchNode();
    return autoreleaseIfInitialised(batch, batch->initWithFile(fileImage, capacity));
}

SpriteBatchNode::~SpriteBatchNode()
{
    // Sprites can outlive the batch and do not retain it, so each one has to drop its pointer and
    // take back corners in its own space.
    for (Sprite* sprite : _descendants)
        sprite->setBatchNode(nullptr);
    CC_SAFE_RELEASE(_textureAtlas);
}

bool SpriteBatchNode::init()
{
    // The batch starts on an empty texture with the default capacity. The local reference is given
    // up once initWithTexture is done with it.
    auto* texture = new Texture2D();
    const bool made = initWithTexture(texture, 0);
    texture->release();
    return made;
}

bool SpriteBatchNode::initWithTexture(Texture2D* tex, ssize_t capacity)
{
    if (!tex) {
        log("-----SpriteBatchNode: no texture-----");
        return false;
    }
    if (!Node::init())
        return false;
    if (capacity <= 0)
        capacity = DEFAULT_CAPACITY;
    auto* atlas = new TextureAtlas();
    if (!atlas->initWithTexture(tex, capacity)) {
        atlas->release();
        return false;
    }
    CC_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = atlas;
    updateBlendFunc();
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

bool SpriteBatchNode::initWithFile(const std::string& fileImage, ssize_t capacity)
{
    Texture2D* texture = loadTextureFile(fileImage, "SpriteBatchNode");
    if (!texture)
        return false;
    return initWithTexture(texture, capacity);
}

std::string SpriteBatchNode::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof text, "<SpriteBatchNode | tag = %d>", _tag);
    return text;
}

void SpriteBatchNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    if (textureAtlas == _textureAtlas)
        return;
    CC_SAFE_RETAIN(textureAtlas);
    CC_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = textureAtlas;
    // Each descendant holds its own pointer to the atlas, so all get the new one; the flag makes
    // the next sort write their quads into it.
    for (Sprite* sprite : _descendants)
        sprite->setTextureAtlas(textureAtlas);
    _reorderChildDirty = true;
}

Texture2D* SpriteBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void SpriteBatchNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas)
        return;
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
}

void SpriteBatchNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    _blendFunc = texture && texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                             : BlendFunc::ALPHA_NON_PREMULTIPLIED;
}

void SpriteBatchNode::increaseAtlasCapacity()
{
    // The added 1 lets integer division grow even a zero capacity: 0 gives 1 * 4 / 3 = 1, and 29
    // gives 30 * 4 / 3 = 40.
    if (_textureAtlas)
        _textureAtlas->resizeCapacity((_textureAtlas->getCapacity() + 1) * 4 / 3);
}

bool SpriteBatchNode::acceptsChild(Node* child) const
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite) {
        log("-----SpriteBatchNode only takes sprites as children-----");
        return false;
    }
    if (sprite->getTexture() != getTexture()) {
        log("-----SpriteBatchNode: a sprite of another texture cannot join the batch-----");
        return false;
    }
    return true;
}

void SpriteBatchNode::addChild(Node* child, int zOrder, int tag)
{
    if (!acceptsChild(child))
        return;
    Node::addChild(child, zOrder, tag);
    if (child->getParent() == this)
        appendChild(static_cast<Sprite*>(child));
}

void SpriteBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    if (!acceptsChild(child))
        return;
    Node::addChild(child, zOrder, name);
    if (child->getParent() == this)
        appendChild(static_cast<Sprite*>(child));
}

void SpriteBatchNode::appendChild(Sprite* sprite)
{
    if (!sprite || !_textureAtlas)
        return;
    _reorderChildDirty = true;
    // The batch is set before the quad is copied, so that its texture coordinates are worked out
    // for the batch's texture.
    sprite->setBatchNode(this);
    sprite->setDirty(true);
    _descendants.push_back(sprite);
    // The new sprite takes the last place in both list and atlas, whatever its z order; the
    // reorder flag set above has sortAllChildren move it before the next draw.
    const ssize_t index = static_cast<ssize_t>(_descendants.size()) - 1;
    sprite->setAtlasIndex(index);
    _textureAtlas->insertQuad(&sprite->getQuad(), index);
    for (Node* child : sprite->getChildren())
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            appendChild(childSprite);
}

void SpriteBatchNode::removeSpriteFromAtlas(Sprite* sprite)
{
    if (!sprite)
        return;
    auto it = std::find(_descendants.begin(), _descendants.end(), sprite);
    if (it != _descendants.end()) {
        // The position in the list is used as the quad's index, and the sprites behind it move
        // down by one: taking out index 2 of 0 to 4 turns 3 and 4 into 2 and 3.
        const ssize_t index = it - _descendants.begin();
        if (_textureAtlas && index < _textureAtlas->getTotalQuads())
            _textureAtlas->removeQuadAtIndex(index);
        it = _descendants.erase(it);
        for (; it != _descendants.end(); ++it)
            (*it)->setAtlasIndex((*it)->getAtlasIndex() - 1);
    }
    sprite->setBatchNode(nullptr);
    for (Node* child : sprite->getChildren())
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            removeSpriteFromAtlas(childSprite);
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup)
{
    if (!child || child->getParent() != this)
        return;
    // The cast relies on the addChild overrides letting only sprites in. The atlas comes first,
    // while the child is still alive.
    removeSpriteFromAtlas(static_cast<Sprite*>(child));
    Node::removeChild(child, cleanup);
}

void SpriteBatchNode::removeChildAtIndex(ssize_t index, bool doCleanup)
{
    if (index < 0 || index >= _children.size())
        return;
    removeChild(_children.at(index), doCleanup);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    for (Sprite* sprite : _descendants)
        sprite->setBatchNode(nullptr);
    _descendants.clear();
    if (_textureAtlas)
        _textureAtlas->removeAllQuads();
    Node::removeAllChildrenWithCleanup(cleanup);
}

void SpriteBatchNode::reorderChild(Node* child, int zOrder)
{
    if (!child || child->getParent() != this)
        return;
    Node::reorderChild(child, zOrder);
    _reorderChildDirty = true;
}

void SpriteBatchNode::appendDescendantsInOrder(Sprite* sprite, std::vector<Sprite*>* order) const
{
    sprite->sortAllChildren();
    const auto& children = sprite->getChildren();
    size_t i = 0;
    // Sorted children have the negative z orders in front, so the loop stops at the first that
    // draws over the sprite: children at -1, 0 and 2 give -1, the sprite, 0, 2.
    for (; i < children.data().size() && children.data()[i]->getLocalZOrder() < 0; ++i)
        if (auto* child = dynamic_cast<Sprite*>(children.data()[i]))
            appendDescendantsInOrder(child, order);
    order->push_back(sprite);
    for (; i < children.data().size(); ++i)
        if (auto* child = dynamic_cast<Sprite*>(children.data()[i]))
            appendDescendantsInOrder(child, order);
}

void SpriteBatchNode::sortAllChildren()
{
    Node::sortAllChildren();
    if (!_reorderChildDirty || !_textureAtlas)
        return;
    // The atlas follows the drawing order: each sprite's negative children,
    // the sprite, then the rest.
    std::vector<Sprite*> order;
    order.reserve(_descendants.size());
    for (Node* child : _children)
        if (auto* sprite = dynamic_cast<Sprite*>(child))
            appendDescendantsInOrder(sprite, &order);
    std::vector<V3F_C4B_T2F_Quad> quads;
    quads.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->setAtlasIndex(static_cast<ssize_t>(i));
        // The quads come from the sprites, not from the atlas, so the old arrangement of the atlas
        // does not matter and setQuads replaces it as a whole.
        quads.push_back(order[i]->getQuad());
    }
    _textureAtlas->setQuads(quads.data(), static_cast<ssize_t>(quads.size()));
    _descendants.swap(order);
    _reorderChildDirty = false;
}

// Gives indices in the order of appendDescendantsInOrder and returns the next free one: from 4, a
// sprite with one negative child and one at 0 gives the first child 4, the sprite 5, the other
// child 6, and 7 comes back. Neither quads nor _descendants move.
ssize_t SpriteBatchNode::rebuildIndexInOrder(Sprite* parent, ssize_t index)
{
    if (!parent)
        return index;
    const auto& children = parent->getChildren();
    size_t i = 0;
    for (; i < children.data().size() && children.data()[i]->getLocalZOrder() < 0; ++i)
        if (auto* child = dynamic_cast<Sprite*>(children.data()[i]))
            index = rebuildIndexInOrder(child, index);
    if (parent != static_cast<Node*>(this))
        parent->setAtlasIndex(index++);
    for (; i < children.data().size(); ++i)
        if (auto* child = dynamic_cast<Sprite*>(children.data()[i]))
            index = rebuildIndexInOrder(child, index);
    return index;
}

ssize_t SpriteBatchNode::highestAtlasIndexInChild(Sprite* sprite)
{
    if (!sprite)
        return 0;
    ssize_t highest = sprite->getAtlasIndex();
    for (Node* child : sprite->getChildren())
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            highest = std::max(highest, highestAtlasIndexInChild(childSprite));
    return highest;
}

ssize_t SpriteBatchNode::lowestAtlasIndexInChild(Sprite* sprite)
{
    if (!sprite)
        return 0;
    ssize_t lowest = sprite->getAtlasIndex();
    for (Node* child : sprite->getChildren())
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            lowest = std::min(lowest, lowestAtlasIndexInChild(childSprite));
    return lowest;
}

ssize_t SpriteBatchNode::atlasIndexForChild(Sprite* sprite, int z)
{
    if (!sprite)
        return 0;
    Node* parent = sprite->getParent();
    if (!parent)
        return static_cast<ssize_t>(_descendants.size());
    // After the last sibling that draws before a child of z order z.
    Sprite* previous = nullptr;
    // Siblings are taken to be sorted, so the last match is the nearest one before; an equal z
    // order counts as before.
    for (Node* sibling : parent->getChildren()) {
        if (sibling == sprite || sibling->getLocalZOrder() > z)
            continue;
        if (auto* s = dynamic_cast<Sprite*>(sibling))
            previous = s;
    }
    auto* parentSprite = parent == static_cast<Node*>(this) ? nullptr : dynamic_cast<Sprite*>(parent);
    if (previous) {
        // Past the sibling's whole subtree, not just its own quad. With the parent at 5 and its
        // negative child at 4, after is 5, and a child of z 0 must go to 6, behind the parent.
        const ssize_t after = highestAtlasIndexInChild(previous) + 1;
        // A parent sprite draws between its negative and other children.
        if (parentSprite && previous->getLocalZOrder() < 0 && z >= 0)
            return std::max(after, parentSprite->getAtlasIndex() + 1);
        return after;
    }
    if (!parentSprite)
        return 0;
    // With no sibling in front, a negative child takes the parent's own index and so goes before
    // it; others go right behind it.
    return z < 0 ? parentSprite->getAtlasIndex() : parentSprite->getAtlasIndex() + 1;
}

void SpriteBatchNode::insertQuadFromSprite(Sprite* sprite, ssize_t index)
{
    if (!sprite || !_textureAtlas)
        return;
    index = std::max<ssize_t>(0, std::min(index, _textureAtlas->getTotalQuads()));
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    _textureAtlas->insertQuad(&sprite->getQuad(), index);
    sprite->setDirty(true);
    sprite->updateTransform();
}

SpriteBatchNode* SpriteBatchNode::addSpriteWithoutQuad(Sprite* child, int z, int aTag)
{
    if (!child)
        return nullptr;
    // z serves as both z order and atlas index here. The list position is before the first sprite
    // of index z or more: with 0, 2 and 5 present, 3 goes between 2 and 5. Node::addChild is
    // called by name to pass by this class's override, which would insert a quad.
    child->setAtlasIndex(z);
    auto it = _descendants.begin();
    while (it != _descendants.end() && (*it)->getAtlasIndex() < z)
        ++it;
    _descendants.insert(it, child);
    child->setBatchNode(this);
    child->setAtlasIndex(z);
    Node::addChild(child, z, aTag);
    reorderBatch(false);
    return this;
}

void SpriteBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;
    // Sorted before drawing, so the atlas order is right when draw hands it over. The children are
    // not visited one by one; the batch draws for them.
    sortAllChildren();
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    if (isVisitableByVisitingCamera())
        draw(renderer, _modelViewTransform, flags);
}

void SpriteBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!renderer || !_textureAtlas || _textureAtlas->getTotalQuads() == 0)
        return;
    // Each child writes its own quad and its children's into the atlas, which comes before the
    // command below takes the quads from there.
    for (Node* child : _children)
        child->updateTransform();
    Texture2D* texture = _textureAtlas->getTexture();
    _batchCommand.init(_globalZOrder, getGLProgramState(), _blendFunc, texture ? texture->getName() : 0,
                       _textureAtlas->getQuads(), _textureAtlas->getTotalQuads(), transform, flags);
    renderer->addCommand(&_batchCommand);
}

} // namespace cocos2d
