#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Protocols.h"
#include "engine/renderer/QuadCommand.h"

namespace cocos2d {

class Texture2D;

// The older fixed-width label: each character is one cell of a character
// map image (cells left to right, top to bottom, from `startCharMap` on);
// characters outside the map draw nothing but keep their cell's width.
// Draws its quads with one command.
class LabelAtlas : public Node, public TextureProtocol
{
public:
    // An empty label atlas; autoreleased.
    static LabelAtlas* create();
    // Null with one log line when the image or the cell size is unusable.
    static LabelAtlas* create(const std::string& string, const std::string& charMapFile, int itemWidth,
                              int itemHeight, int startCharMap);
    // A character-map property list (see FontCharMap).
    static LabelAtlas* create(const std::string& string, const std::string& fntFile);

    LabelAtlas();
    ~LabelAtlas() override;

    bool initWithString(const std::string& string, const std::string& charMapFile, int itemWidth, int itemHeight,
                        int startCharMap);
    bool initWithString(const std::string& string, const std::string& fntFile);
    bool initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight,
                        int startCharMap);

    virtual void setString(const std::string& label);
    virtual const std::string& getString() const { return _string; }
    void updateAtlasValues();

    Texture2D* getTexture() const override { return _texture; }
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    std::string getDescription() const override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;

private:
    void updateColor() override;

    std::string _string;
    std::u32string _characters;
    Texture2D* _texture = nullptr; // retained
    int _itemWidth = 0, _itemHeight = 0;
    int _mapStartChar = 0;
    int _itemsPerRow = 0, _itemsPerColumn = 0;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    std::vector<V3F_C4B_T2F_Quad> _quads;
    QuadCommand _command;
};

} // namespace cocos2d
