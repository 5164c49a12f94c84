#pragma once

#include <string>

#include "engine/2d/Node.h"
#include "engine/2d/Protocols.h"
#include "engine/base/Types.h"

namespace cocos2d {

class Label;
class Sprite;

// The engine's older bitmap-font label: a BMFont text drawn by a Label
// inside it, with the older class's width and alignment.
class LabelBMFont : public Node, public BlendProtocol
{
public:
    LabelBMFont();
    ~LabelBMFont() override;

    static LabelBMFont* create();
    // Null with one log line when the font file or its image is unusable.
    static LabelBMFont* create(const std::string& str, const std::string& fntFile, float width = 0,
                               TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);

    bool init() override;
    bool initWithString(const std::string& str, const std::string& fntFile, float width = 0,
                        TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::ZERO);

    virtual void setString(const std::string& newString);
    virtual const std::string& getString() const;
    void setAlignment(TextHAlignment alignment);
    void setWidth(float width);
    void setLineBreakWithoutSpace(bool breakWithoutSpace);
    // Keeps the current font when the new one is unusable.
    void setFntFile(const std::string& fntFile, const Vec2& imageOffset = Vec2::ZERO);
    const std::string& getFntFile() const { return _fntFile; }
    Sprite* getLetter(int index);

    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override;
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    std::string getDescription() const override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    // The label that draws the text.
    Label* getRenderLabel() const { return _label; }

private:
    void place() const;

    Label* _label = nullptr; // a retained child
    std::string _fntFile;
};

} // namespace cocos2d
