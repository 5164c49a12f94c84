#pragma once

#include <string>

#include "engine/2d/Node.h"
#include "engine/2d/Protocols.h"
#include "engine/renderer/BatchCommand.h"

namespace cocos2d {

class TextureAtlas;

// A node drawing quads of a grid of equal tiles from one texture (character
// maps, tile maps): subclasses fill the atlas's quads in updateAtlasValues;
// the node draws the first getQuadsToDraw() of them in one call, tinted by
// its displayed colour and opacity.
class AtlasNode : public Node, public TextureProtocol
{
public:
    static AtlasNode* create(const std::string& filename, int tileWidth, int tileHeight, int itemsToRender);

    AtlasNode() = default;
    ~AtlasNode() override;

    bool initWithTileFile(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender);
    bool initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender);

    // Fills the atlas's quads; nothing here.
    virtual void updateAtlasValues();

    void setTextureAtlas(TextureAtlas* textureAtlas);
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setQuadsToDraw(ssize_t quadsToDraw) { _quadsToDraw = quadsToDraw; }
    ssize_t getQuadsToDraw() const { return _quadsToDraw; }

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    void calculateMaxItems();
    void updateBlendFunc();
    void updateColor() override { _colorDirty = true; }

    int _itemsPerRow = 0;
    int _itemsPerColumn = 0;
    int _itemWidth = 0;
    int _itemHeight = 0;
    TextureAtlas* _textureAtlas = nullptr; // retained
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    ssize_t _quadsToDraw = 0;
    bool _colorDirty = true;
    BatchCommand _batchCommand;
};

} // namespace cocos2d
