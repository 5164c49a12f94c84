#pragma once

#include <string>
#include <vector>

#include "engine/base/Vector.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {
namespace ui {

// One piece of a rich text paragraph: its tag, colour and opacity, and per
// kind a text run, an image or a node of the caller's.
class RichElement : public Ref
{
public:
    enum class Type
    {
        TEXT,
        IMAGE,
        CUSTOM
    };

    RichElement() = default;
    bool init(int tag, const Color3B& color, uint8_t opacity);
    Type getType() const { return _type; }
    int getTag() const { return _tag; }
    const Color3B& getColor() const { return _color; }
    uint8_t getOpacity() const { return _opacity; }

protected:
    Type _type = Type::TEXT;
    int _tag = 0;
    Color3B _color = Color3B::WHITE;
    uint8_t _opacity = 255;
};

class RichElementText : public RichElement
{
public:
    static RichElementText* create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                                   const std::string& fontName, float fontSize);
    RichElementText() { _type = Type::TEXT; }
    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& text, const std::string& fontName,
              float fontSize);
    const std::string& getText() const { return _text; }
    const std::string& getFontName() const { return _fontName; }
    float getFontSize() const { return _fontSize; }

protected:
    std::string _text;
    std::string _fontName;
    float _fontSize = 0.0f;
};

class RichElementImage : public RichElement
{
public:
    static RichElementImage* create(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath);
    RichElementImage() { _type = Type::IMAGE; }
    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath);
    const std::string& getFilePath() const { return _filePath; }

protected:
    std::string _filePath;
};

class RichElementCustomNode : public RichElement
{
public:
    static RichElementCustomNode* create(int tag, const Color3B& color, uint8_t opacity, Node* customNode);
    RichElementCustomNode() { _type = Type::CUSTOM; }
    ~RichElementCustomNode() override;
    bool init(int tag, const Color3B& color, uint8_t opacity, Node* customNode);
    Node* getCustomNode() const { return _customNode; }

protected:
    Node* _customNode = nullptr; // retained
};

// A paragraph of text runs, images and nodes laid out left to right and
// wrapped to the widget's width: text breaks at spaces and between CJK
// characters, and a word longer than a line breaks between letters. With
// the content size ignored (or no width) everything stays on one line.
// Layout runs on formatText, or before the next draw after a change.
class RichText : public Widget
{
public:
    static RichText* create();

    RichText();
    ~RichText() override;

    bool init() override;
    std::string getDescription() const override;

    void pushBackElement(RichElement* element);
    // A position past the end appends.
    void insertElement(RichElement* element, int index);
    // Out of range does nothing.
    void removeElement(int index);
    void removeElement(RichElement* element);
    void setVerticalSpace(float space);
    float getVerticalSpace() const { return _verticalSpace; }
    void formatText();
    // Lines of the last layout.
    int getLineCount() const { return static_cast<int>(_lines.size()); }
    const Vector<RichElement*>& getElements() const { return _elements; }

    void ignoreContentAdaptWithSize(bool ignore) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    // The nodes of one line, left to right, with the line's width.
    struct Line
    {
        std::vector<Node*> nodes;
        float width = 0.0f;
    };

    void addTextElement(const RichElementText* element, float maxWidth);
    void addNode(Node* node, float maxWidth);
    void newLine();
    void placeLines();

    Vector<RichElement*> _elements;
    float _verticalSpace = 0.0f;
    bool _formatDirty = true;
    std::vector<Line> _lines;
    Node* _container = nullptr; // protected child holding the laid-out nodes
};

} // namespace ui
} // namespace cocos2d
