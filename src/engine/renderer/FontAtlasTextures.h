#pragma once

#include <vector>

#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"

namespace cocos2d {

class FontAtlas;
class Texture2D;

// The textures of one font atlas's pages, shared by every label that draws
// the atlas. Made on first request and kept in the atlas (its renderer
// data), it listens to the atlas's page changes and uploads the changed
// rectangles. Image pages (bitmap fonts, character maps) come from the
// texture cache. Main thread only.
class FontAtlasTextures : public Ref
{
public:
    // The atlas's textures, made and attached on first use. `pageZero`
    // draws page 0 when it is an image loaded elsewhere (a character map
    // made from a texture).
    static FontAtlasTextures* forAtlas(FontAtlas* atlas, Texture2D* pageZero = nullptr);
    ~FontAtlasTextures() override;

    // Null when the page has no texture (an image that would not load).
    Texture2D* getTexture(int page) const;
private:
    void setTexture(int page, Texture2D* texture);
    explicit FontAtlasTextures(FontAtlas* atlas) : _atlas(atlas) {}
    void pageChanged(int page, const Rect& changed);
    void uploadAll();

    FontAtlas* _atlas; // owns this object
    std::vector<Texture2D*> _textures; // retained; null where none
    std::vector<unsigned char> _scratch;
};

} // namespace cocos2d
