#pragma once

#include <string>

#include "engine/2d/AtlasNode.h"

namespace cocos2d {

class Texture2D;

// The older fixed-width label: each character is one cell of a character
// map image (cells left to right, top to bottom, from `startCharMap` on);
// characters outside the map draw nothing but keep their cell's width. An
// atlas node: the quads live in its texture atlas, drawn in one batch.
class LabelAtlas : public AtlasNode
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

    bool initWithString(const std::string& string, const std::string& charMapFile, int itemWidth, int itemHeight,
                        int startCharMap);
    bool initWithString(const std::string& string, const std::string& fntFile);
    bool initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight,
                        int startCharMap);

    virtual void setString(const std::string& label);
    virtual const std::string& getString() const { return _string; }
    void updateAtlasValues() override;

    std::string getDescription() const override;

private:
    std::string _string;
    std::u32string _characters;
    int _mapStartChar = 0;
};

} // namespace cocos2d
