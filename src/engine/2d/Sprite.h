#pragma once

#include <string>

#include "engine/2d/Node.h"
#include "engine/2d/Protocols.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class SpriteBatchNode;
class SpriteFrame;
class Texture2D;
class TextureAtlas;

// A textured quad: a rectangle of a texture (possibly stored turned in an
// atlas, possibly trimmed) drawn with the sprite's displayed colour and
// opacity, flips, blend function and program state. On its own it draws one
// QuadCommand (the renderer batches neighbours of the same material); inside
// a SpriteBatchNode its quad lives in the batch's atlas, transformed to the
// batch's space, and the batch draws it.
class Sprite : public Node, public TextureProtocol
{
public:
    static const int INDEX_NOT_INITIALIZED = -1;

    static Sprite* create();
    // Null and a log line when the file cannot be loaded.
    static Sprite* create(const std::string& filename);
    static Sprite* create(const std::string& filename, const Rect& rect);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    // A name of the sprite frame cache; a leading '#' is allowed.
    static Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    Sprite();
    ~Sprite() override;

    bool init() override;
    bool initWithTexture(Texture2D* texture);
    bool initWithTexture(Texture2D* texture, const Rect& rect);
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
    bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    bool initWithSpriteFrameName(const std::string& spriteFrameName);
    bool initWithFile(const std::string& filename);
    bool initWithFile(const std::string& filename, const Rect& rect);

    std::string getDescription() const override;

    // --- texture and frame ------------------------------------------------------------
    Texture2D* getTexture() const override { return _texture; }
    void setTexture(Texture2D* texture) override;
    // Loads the file through the texture cache; a missing file keeps the texture.
    virtual void setTexture(const std::string& filename);
    // The rectangle in points; the content size becomes its size.
    virtual void setTextureRect(const Rect& rect);
    virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    // The size of the drawn quad (the trimmed size).
    virtual void setVertexRect(const Rect& rect);
    const Rect& getTextureRect() const { return _rect; }
    bool isTextureRectRotated() const { return _rectRotated; }
    // Where the trimmed quad sits in the untrimmed content.
    const Vec2& getOffsetPosition() const { return _offsetPosition; }

    virtual void setSpriteFrame(const std::string& spriteFrameName);
    virtual void setSpriteFrame(SpriteFrame* newFrame);
    virtual bool isFrameDisplayed(SpriteFrame* frame) const;
    // A frame made of the sprite's texture and rectangle.
    virtual SpriteFrame* getSpriteFrame() const;
    // Shows frame `frameIndex` of a named animation of the animation cache.
    virtual void setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex);

    // --- looks -------------------------------------------------------------------------
    void setFlippedX(bool flippedX);
    bool isFlippedX() const { return _flippedX; }
    void setFlippedY(bool flippedY);
    bool isFlippedY() const { return _flippedY; }
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }
    const V3F_C4B_T2F_Quad& getQuad() const { return _quad; }

    // --- batch membership ----------------------------------------------------------------
    virtual bool isDirty() const { return _dirty; }
    virtual void setDirty(bool dirty) { _dirty = dirty; }
    ssize_t getAtlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(ssize_t atlasIndex) { _atlasIndex = atlasIndex; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas) { _textureAtlas = textureAtlas; }
    SpriteBatchNode* getBatchNode() const { return _batchNode; }
    // Null leaves the batch: the sprite draws itself again.
    virtual void setBatchNode(SpriteBatchNode* batchNode);
    // In a batch: writes the quad, transformed to the batch's space, into the
    // atlas, then does the same for the children.
    void updateTransform() override;

    // --- node overrides -------------------------------------------------------------------
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    using Node::addChild;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void sortAllChildren() override;
    void setVisible(bool visible) override;
    void setAnchorPoint(const Vec2& anchor) override;
    void ignoreAnchorPointForPosition(bool value) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    friend class SpriteBatchNode;

    void updateColor() override;
    virtual void setTextureCoords(const Rect& rectInPoints);
    void setTextureCoords(const Rect& rectInPoints, V3F_C4B_T2F_Quad* outQuad);
    void updateVertices();
    // The child as a sprite that may join this batched sprite; null (log line) otherwise.
    Sprite* batchedChild(Node* child) const;
    // Writes the quad into the batch's atlas (colours, coordinates, vertices).
    void writeQuadToAtlas();

    TextureAtlas* _textureAtlas = nullptr;        // the batch's (not retained)
    ssize_t _atlasIndex = INDEX_NOT_INITIALIZED;
    SpriteBatchNode* _batchNode = nullptr;        // not retained
    bool _dirty = false;
    bool _recursiveDirty = false;
    bool _shouldBeHidden = false;
    Mat4 _transformToBatch;

    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    Texture2D* _texture = nullptr; // retained
    SpriteFrame* _spriteFrame = nullptr; // retained: the frame last set
    QuadCommand _quadCommand;

    Rect _rect;
    bool _rectRotated = false;
    Vec2 _offsetPosition;
    Vec2 _unflippedOffsetPositionFromCenter;
    V3F_C4B_T2F_Quad _quad;

    bool _flippedX = false;
    bool _flippedY = false;
};

} // namespace cocos2d
