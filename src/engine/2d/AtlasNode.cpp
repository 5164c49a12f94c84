/*
 * Draws the quads of a texture atlas as one batch and keeps their colours in step with the node's
 * tint. Initialisation builds the atlas, then derives the blend function and the tile counts from
 * its texture. Changes of colour or atlas only set a dirty flag; draw() rewrites the vertex
 * colours when it next has something to draw.
 */
#include "engine/2d/AtlasNode.h"

#include <algorithm>

#include "engine/2d/TextureFile.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"

namespace cocos2d {

AtlasNode* AtlasNode::create(const std::string& filename, int tileWidth, int tileHeight, int itemsToRender)
{
    auto* node = new AtlasNode();
    return autoreleaseIfInitialised(node, node->initWithTileFile(filename, tileWidth, tileHeight, itemsToRender));
}

AtlasNode::~AtlasNode()
{
    CC_SAFE_RELEASE(_textureAtlas);
}

bool AtlasNode::initWithTileFile(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender)
{
    Texture2D* texture = loadTextureFile(tile, "AtlasNode");
    return texture && initWithTexture(texture, tileWidth, tileHeight, itemsToRender);
}

bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender)
{
    // Tile sizes must be positive because calculateMaxItems divides by them.
    if (!texture || tileWidth <= 0 || tileHeight <= 0 || itemsToRender < 0) {
        log("-----AtlasNode: no texture or bad tile size-----");
        return false;
    }
    if (!Node::init())
        return false;
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    // The node keeps the reference that new gives, so there is no retain. The old atlas is
    // released only once the new one is ready, so a failure leaves it in place.
    auto* atlas = new TextureAtlas();
    if (!atlas->initWithTexture(texture, itemsToRender)) {
        atlas->release();
        return false;
    }
    CC_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = atlas;
    // This and calculateMaxItems read the texture through _textureAtlas, so the atlas must be set
    // first.
    updateBlendFunc();
    calculateMaxItems();
    _quadsToDraw = itemsToRender;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

void AtlasNode::calculateMaxItems()
{
    Texture2D* texture = getTexture();
    if (!texture)
        return;
    const Size size = texture->getContentSize();
    // Partial tiles are cut off: a texture 100 wide with tiles 32 wide holds 3 per row.
    _itemsPerColumn = static_cast<int>(size.height / static_cast<float>(_itemHeight));
    _itemsPerRow = static_cast<int>(size.width / static_cast<float>(_itemWidth));
}

void AtlasNode::updateAtlasValues() {}

void AtlasNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    if (textureAtlas == _textureAtlas)
        return;
    CC_SAFE_RETAIN(textureAtlas);
    CC_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = textureAtlas;
    // The new atlas's quads do not carry this node's tint yet.
    _colorDirty = true;
}

Texture2D* AtlasNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void AtlasNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas)
        return;
    _textureAtlas->setTexture(texture);
    // Replaces any blend function set through setBlendFunc with the one that suits the new
    // texture.
    updateBlendFunc();
    calculateMaxItems();
}

void AtlasNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    const bool premultiplied = texture && texture->hasPremultipliedAlpha();
    _blendFunc = premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    // The tint must follow the texture's alpha convention, or translucent quads would blend with
    // the wrong brightness.
    setOpacityModifyRGB(premultiplied);
}

void AtlasNode::setOpacityModifyRGB(bool value)
{
    _opacityModifyRGB = value;
    _colorDirty = true;
}

void AtlasNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!renderer || !_textureAtlas)
        return;
    // Asking for 50 quads of an atlas holding 20 draws 20. With nothing to draw, the dirty flags
    // stay set for a later frame.
    const ssize_t count = std::min(_quadsToDraw, _textureAtlas->getTotalQuads());
    if (count <= 0)
        return;
    // The tint goes into the quads' colours whenever it or the quads changed.
    if (_colorDirty || _textureAtlas->isDirty()) {
        const Color4B color = quadColor(_displayedColor, _displayedOpacity, _opacityModifyRGB);
        V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
        // Tints all quads, not just the first count: setQuadsToDraw does not set the dirty flag,
        // so quads shown later must already have their colour.
        for (ssize_t i = 0; i < _textureAtlas->getTotalQuads(); ++i)
            quads[i].bl.colors = quads[i].br.colors = quads[i].tl.colors = quads[i].tr.colors = color;
        _colorDirty = false;
        _textureAtlas->setDirty(false);
    }
    Texture2D* texture = _textureAtlas->getTexture();
    _batchCommand.init(_globalZOrder, getGLProgramState(), _blendFunc, texture ? texture->getName() : 0,
                       _textureAtlas->getQuads(), count, transform, flags);
    renderer->addCommand(&_batchCommand);
}

} // namespace cocos2d
