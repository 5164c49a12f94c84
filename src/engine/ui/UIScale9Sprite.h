#pragma once

#include <string>

#include "engine/2d/Node.h"
#include "engine/renderer/TrianglesCommand.h"

namespace cocos2d {

class Sprite;
class SpriteFrame;

namespace ui {

// An image cut into nine parts by cap insets and drawn at a preferred size:
// the corners keep their pixels, the edges stretch along one axis and the
// centre along both. Cap insets are in points of the image's rectangle,
// measured from its top-left corner; zero insets cut it into equal thirds.
// Without nine-slice scaling the whole image stretches. All nine parts go to
// the renderer as one triangles command.
class Scale9Sprite : public Node
{
public:
    enum class State
    {
        NORMAL,
        GRAY
    };

    static Scale9Sprite* create();
    static Scale9Sprite* create(const std::string& file);
    static Scale9Sprite* create(const Rect& capInsets, const std::string& file);
    static Scale9Sprite* create(const std::string& file, const Rect& rect);
    static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);

    Scale9Sprite();
    ~Scale9Sprite() override;

    bool init() override;
    virtual bool init(Sprite* sprite, const Rect& rect, const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                      const Rect& capInsets);
    virtual bool initWithFile(const std::string& file);
    virtual bool initWithFile(const std::string& file, const Rect& rect);
    virtual bool initWithFile(const Rect& capInsets, const std::string& file);
    virtual bool initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);

    // Takes the sprite's texture with the rectangle given (a zero rectangle:
    // the whole texture); false, drawing nothing, without a sprite or texture.
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize, const Rect& capInsets);
    virtual void setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets = Rect::ZERO);
    // A new nine-slice sprite of the same image with other cap insets.
    Scale9Sprite* resizableSpriteWithCapInsets(const Rect& capInsets) const;
    // Drops the image: nothing is drawn until another is given.
    void clearImage();

    virtual void setState(State state);
    State getState() const { return _brightState; }

    void setPreferredSize(const Size& size);
    const Size& getPreferredSize() const { return _preferredSize; }
    const Size& getOriginalSize() const { return _originalSize; }
    void setContentSize(const Size& size) override;
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsets; }
    void setInsetLeft(float inset);
    void setInsetTop(float inset);
    void setInsetRight(float inset);
    void setInsetBottom(float inset);
    float getInsetLeft() const { return _insetLeft; }
    float getInsetTop() const { return _insetTop; }
    float getInsetRight() const { return _insetRight; }
    float getInsetBottom() const { return _insetBottom; }
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    virtual void setFlippedX(bool flippedX);
    virtual void setFlippedY(bool flippedY);
    bool isFlippedX() const { return _flippedX; }
    bool isFlippedY() const { return _flippedY; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void disableCascadeColor();
    void disableCascadeOpacity();

    // The sprite that holds the image; null before one is given.
    Sprite* getSprite() const { return _sprite; }
    bool hasImage() const { return _sprite != nullptr; }
    // The image's rectangle in its texture, in points.
    const Rect& getSpriteRect() const { return _spriteRect; }
    bool isSpriteFrameRotated() const { return _spriteFrameRotated; }
    // The vertices last built (16 with nine-slice scaling, 4 without).
    const V3F_C4B_T2F* getVertices() const { return _verts; }
    int getVertexCount() const { return _vertCount; }
    int getIndexCount() const { return _indexCount; }

    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Rebuilds the vertices now (drawing does it when they are stale).
    void updateVertices();

protected:
    void applyInsetsFromCapInsets();
    void applyCapInsetsFromInsets();
    void updateColors();

    Sprite* _sprite = nullptr; // retained
    Rect _spriteRect;
    bool _spriteFrameRotated = false;
    Vec2 _offset;
    Size _originalSize;
    Size _preferredSize;
    Rect _capInsets;
    float _insetLeft = 0.0f;
    float _insetTop = 0.0f;
    float _insetRight = 0.0f;
    float _insetBottom = 0.0f;
    bool _scale9Enabled = true;
    bool _flippedX = false;
    bool _flippedY = false;
    bool _dirty = true;
    State _brightState = State::NORMAL;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;

    V3F_C4B_T2F _verts[16];
    unsigned short _indices[54];
    int _vertCount = 0;
    int _indexCount = 0;
    TrianglesCommand _command;
};

} // namespace ui
} // namespace cocos2d
