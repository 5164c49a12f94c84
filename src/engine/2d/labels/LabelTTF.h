#pragma once

#include <string>

#include "engine/2d/Node.h"
#include "engine/2d/Protocols.h"
#include "engine/base/Types.h"

namespace cocos2d {

class Label;

// The engine's older system-font label: a font definition (face, size,
// alignment, dimensions, fill, shadow, stroke) drawn by a Label inside it.
// Its content size is the text's.
class LabelTTF : public Node, public BlendProtocol
{
public:
    LabelTTF();
    ~LabelTTF() override;

    static LabelTTF* create();
    // Null with one log line for an absurd size.
    static LabelTTF* create(const std::string& string, const std::string& fontName, float fontSize,
                            const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::CENTER,
                            TextVAlignment vAlignment = TextVAlignment::TOP);
    static LabelTTF* createWithFontDefinition(const std::string& string, const FontDefinition& textDefinition);

    bool init() override;
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize,
                        const Size& dimensions = Size::ZERO, TextHAlignment hAlignment = TextHAlignment::LEFT,
                        TextVAlignment vAlignment = TextVAlignment::TOP);
    bool initWithStringAndTextDefinition(const std::string& string, const FontDefinition& textDefinition);

    void setTextDefinition(const FontDefinition& theDefinition);
    const FontDefinition& getTextDefinition() const { return _definition; }

    // The `mustUpdateTexture` flags of the engine's signatures are kept; the
    // text is re-rendered before the next draw either way.
    void enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool mustUpdateTexture = true);
    void disableShadow(bool mustUpdateTexture = true);
    void enableStroke(const Color3B& strokeColor, float strokeSize, bool mustUpdateTexture = true);
    void disableStroke(bool mustUpdateTexture = true);
    void setFontFillColor(const Color3B& tintColor, bool mustUpdateTexture = true);

    virtual void setString(const std::string& label);
    virtual const std::string& getString() const;
    TextHAlignment getHorizontalAlignment() const { return _definition._alignment; }
    void setHorizontalAlignment(TextHAlignment alignment);
    TextVAlignment getVerticalAlignment() const { return _definition._vertAlignment; }
    void setVerticalAlignment(TextVAlignment verticalAlignment);
    const Size& getDimensions() const { return _definition._dimensions; }
    void setDimensions(const Size& dim);
    float getFontSize() const { return static_cast<float>(_definition._fontSize); }
    void setFontSize(float fontSize);
    const std::string& getFontName() const { return _definition._fontName; }
    void setFontName(const std::string& fontName);
    void setFlippedX(bool flippedX);
    void setFlippedY(bool flippedY);
    bool isFlippedX() const { return _flippedX; }
    bool isFlippedY() const { return _flippedY; }

    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    std::string getDescription() const override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    // The label that draws the text.
    Label* getRenderLabel() const { return _renderLabel; }

private:
    void applyDefinition();
    void place() const;

    Label* _renderLabel = nullptr; // a retained child
    FontDefinition _definition;
    bool _flippedX = false, _flippedY = false;
};

} // namespace cocos2d
