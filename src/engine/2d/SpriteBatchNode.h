#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Protocols.h"
#include "engine/renderer/BatchCommand.h"

namespace cocos2d {

class Sprite;
class TextureAtlas;

// Draws all its sprites (children and their descendants, all of its one
// texture) with one BatchCommand from a TextureAtlas. The atlas holds the
// descendants' quads in drawing order; getDescendants lists the sprites in
// the same order.
class SpriteBatchNode : public Node, public TextureProtocol
{
public:
    static const int DEFAULT_CAPACITY = 29;

    static SpriteBatchNode* createWithTexture(Texture2D* tex, ssize_t capacity = DEFAULT_CAPACITY);
    // Null and a log line when the image cannot be loaded.
    static SpriteBatchNode* create(const std::string& fileImage, ssize_t capacity = DEFAULT_CAPACITY);

    SpriteBatchNode() = default;
    ~SpriteBatchNode() override;

    bool init() override;
    bool initWithTexture(Texture2D* tex, ssize_t capacity = DEFAULT_CAPACITY);
    bool initWithFile(const std::string& fileImage, ssize_t capacity = DEFAULT_CAPACITY);

    std::string getDescription() const override;

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas);
    // The sprites in atlas order. Not retained for the caller.
    const std::vector<Sprite*>& getDescendants() const { return _descendants; }

    void increaseAtlasCapacity();
    void removeChildAtIndex(ssize_t index, bool doCleanup);
    // Adds the sprite (and its children) at the end of the atlas.
    void appendChild(Sprite* sprite);
    void removeSpriteFromAtlas(Sprite* sprite);
    // Gives the sprite and its children atlas indices in drawing order from
    // `index`; returns the index after the last.
    ssize_t rebuildIndexInOrder(Sprite* parent, ssize_t index);
    ssize_t highestAtlasIndexInChild(Sprite* sprite);
    ssize_t lowestAtlasIndexInChild(Sprite* sprite);
    // The atlas index a child of the sprite's parent at z order `z` takes.
    ssize_t atlasIndexForChild(Sprite* sprite, int z);
    // Marks the atlas order to be rebuilt before the next draw.
    void reorderBatch(bool reorder) { _reorderChildDirty = reorder; }

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    using Node::addChild;
    void reorderChild(Node* child, int zOrder) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void sortAllChildren() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // For nodes that manage their own quads (labels): the sprite draws from
    // the atlas at `index` without becoming a child.
    void insertQuadFromSprite(Sprite* sprite, ssize_t index);
    // Adds the sprite as a child whose quad the caller writes.
    SpriteBatchNode* addSpriteWithoutQuad(Sprite* child, int z, int aTag);

protected:
    bool acceptsChild(Node* child) const;
    void appendDescendantsInOrder(Sprite* sprite, std::vector<Sprite*>* order) const;
    void updateBlendFunc();

    TextureAtlas* _textureAtlas = nullptr; // retained
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    BatchCommand _batchCommand;
    std::vector<Sprite*> _descendants; // not retained: each is in the tree
    bool _reorderChildDirty = false;
};

} // namespace cocos2d
