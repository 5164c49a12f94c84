/*
 * Turns a list of text, image and node elements into lines of child nodes. Changing the list just
 * marks the layout dirty; the next visit runs formatText, which empties the container, fills
 * _lines through addTextElement and addNode, and lets placeLines set the positions and the
 * widget's size. _lines holds plain pointers to nodes that the container keeps alive, so the two
 * are emptied together. The adding methods write to _lines.back(), which is why formatText opens a
 * first line before it handles an element.
 */
#include "engine/ui/UIRichText.h"

#include "engine/2d/labels/Label.h"
#include "engine/2d/Sprite.h"
#include "engine/base/FiniteValue.h"
#include "engine/text/TextEncoding.h"

namespace cocos2d {
namespace ui {

namespace {

using namespace text;

// The values go straight to the element's own init, so a create function must pass them in that
// init's order.
template <typename Element, typename... Values>
Element* createElement(Values&&... values)
{
    auto* element = new Element();
    return autoreleaseIfInitialised(element, element->init(std::forward<Values>(values)...));
}

// Where a line may break in front of the character at `i`: after a space,
// and on either side of a CJK character unless the punctuation forbids it.
bool breakBefore(const std::u32string& text, size_t i)
{
    // Neither end of the text is a break point, which also keeps text[i - 1] in range.
    if (i == 0 || i >= text.size())
        return false;
    const char32_t previous = text[i - 1];
    const char32_t current = text[i];
    // A space stays with the word before it: "ab cd" splits into "ab " and "cd".
    if (isBreakingSpace(current))
        return false;
    if (isBreakingSpace(previous))
        return true;
    if (!isCJK(previous) && !isCJK(current))
        return false;
    return !isLineStartForbidden(current) && !isLineEndForbidden(previous);
}

std::u32string trimTrailingSpaces(std::u32string text)
{
    while (!text.empty() && isBreakingSpace(text.back()))
        text.pop_back();
    return text;
}

// Widths of text pieces in one font, by one reused label.
class TextMeasure
{
public:
    // The retain keeps the label alive as long as the measurer. Copying is deleted because a copy
    // would release the label a second time.
    explicit TextMeasure(Label* label) : _label(label) { _label->retain(); }
    ~TextMeasure() { _label->release(); }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    float width(const std::u32string& text)
    {
        if (text.empty())
            return 0.0f;
        _label->setString(encodeUtf8(text));
        return _label->getContentSize().width;
    }

private:
    Label* _label;
};

} // namespace

bool RichElement::init(int tag, const Color3B& color, uint8_t opacity)
{
    _tag = tag;
    _color = color;
    _opacity = opacity;
    return true;
}

RichElementText* RichElementText::create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                                         const std::string& fontName, float fontSize)
{
    return createElement<RichElementText>(tag, color, opacity, text, fontName, fontSize);
}

bool RichElementText::init(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                           const std::string& fontName, float fontSize)
{
    // Checked before anything is stored, so a refused size leaves the element's fields untouched.
    // Zero and negative sizes pass here and are dealt with in addTextElement.
    if (!acceptFinite("RichElementText init", {fontSize}))
        return false;
    RichElement::init(tag, color, opacity);
    _text = text;
    _fontName = fontName;
    _fontSize = fontSize;
    return true;
}

RichElementImage* RichElementImage::create(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath)
{
    return createElement<RichElementImage>(tag, color, opacity, filePath);
}

bool RichElementImage::init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath)
{
    RichElement::init(tag, color, opacity);
    _filePath = filePath;
    return true;
}

RichElementCustomNode* RichElementCustomNode::create(int tag, const Color3B& color, uint8_t opacity, Node* customNode)
{
    return createElement<RichElementCustomNode>(tag, color, opacity, customNode);
}

RichElementCustomNode::~RichElementCustomNode()
{
    if (_customNode)
        _customNode->release();
}

bool RichElementCustomNode::init(int tag, const Color3B& color, uint8_t opacity, Node* customNode)
{
    RichElement::init(tag, color, opacity);
    // Retaining first keeps the node alive when init is called again with the node already held.
    if (customNode)
        customNode->retain();
    if (_customNode)
        _customNode->release();
    _customNode = customNode;
    return true;
}

RichText* RichText::create()
{
    auto* text = new RichText();
    return autoreleaseIfInitialised(text, text->init());
}

// The container exists from construction, so an object made without init
// (a script's "new") is safe to use.
RichText::RichText()
{
    _container = Node::create();
    // The text's colour and opacity reach the laid-out nodes.
    _container->setCascadeColorEnabled(true);
    _container->setCascadeOpacityEnabled(true);
    // The parent's reference is what keeps the container alive, so the destructor has nothing to
    // release.
    addProtectedChild(_container, 0);
}

RichText::~RichText() = default;

bool RichText::init()
{
    return Widget::init();
}

std::string RichText::getDescription() const
{
    return "RichText";
}

void RichText::pushBackElement(RichElement* element)
{
    if (!element)
        return;
    _elements.pushBack(element);
    _formatDirty = true;
}

// A negative index is ignored, not clamped. With three elements, index 9 inserts at 3.
void RichText::insertElement(RichElement* element, int index)
{
    if (!element || index < 0)
        return;
    _elements.insert(std::min<ssize_t>(index, static_cast<ssize_t>(_elements.size())), element);
    _formatDirty = true;
}

void RichText::removeElement(int index)
{
    if (index < 0 || index >= static_cast<int>(_elements.size()))
        return;
    _elements.erase(index);
    _formatDirty = true;
}

void RichText::removeElement(RichElement* element)
{
    if (!element)
        return;
    _elements.eraseObject(element);
    _formatDirty = true;
}

void RichText::setVerticalSpace(float space)
{
    if (!acceptFinite("RichText setVerticalSpace", {space}))
        return;
    _verticalSpace = space;
    _formatDirty = true;
}

// The flag decides whether the custom width wraps the lines and the custom height fixes the box,
// so a change needs a new layout.
void RichText::ignoreContentAdaptWithSize(bool ignore)
{
    if (_ignoreSize == ignore)
        return;
    _formatDirty = true;
    Widget::ignoreContentAdaptWithSize(ignore);
}

void RichText::newLine()
{
    _lines.emplace_back();
}

// A maxWidth of 0 or less turns wrapping off. With a maxWidth of 100, a line at 70 and a node 40
// wide, 110 is too much and a new line opens. A node wider than a whole line stays alone on its
// line, since an empty line is not wrapped again.
void RichText::addNode(Node* node, float maxWidth)
{
    const float width = node->getContentSize().width * node->getScaleX();
    if (maxWidth > 0.0f && !_lines.back().nodes.empty() && _lines.back().width + width > maxWidth)
        newLine();
    _container->addChild(node);
    _lines.back().nodes.push_back(node);
    _lines.back().width += width;
}

// Collects tokens in `piece` while they fit and makes one label of them when the line or the text
// ends. Until emit runs, the piece is not part of the line's width.
void RichText::addTextElement(const RichElementText* element, float maxWidth)
{
    // A font size no label takes (0, negative, too large) shows nothing; the
    // label factory logs why.
    Label* probe = Label::createWithSystemFont("", element->getFontName(), element->getFontSize());
    if (!probe)
        return;
    TextMeasure measure(probe);
    // Decoding to code points first means that a break cannot cut a multi-byte UTF-8 character in
    // two.
    const std::u32string text = decodeUtf8(element->getText());
    // Adds to the line directly and not through addNode, whose width test counts trailing spaces
    // and could move a piece that the loop has already found to fit.
    auto emit = [&](const std::u32string& piece) {
        if (piece.empty())
            return;
        Label* label = Label::createWithSystemFont(encodeUtf8(piece), element->getFontName(), element->getFontSize());
        if (!label)
            return;
        label->setColor(element->getColor());
        label->setOpacity(element->getOpacity());
        _container->addChild(label);
        _lines.back().nodes.push_back(label);
        _lines.back().width += label->getContentSize().width;
    };
    std::u32string piece;
    size_t start = 0;
    while (start < text.size()) {
        if (text[start] == U'\n') {
            emit(piece);
            piece.clear();
            newLine();
            ++start;
            continue;
        }
        size_t end = start + 1;
        while (end < text.size() && text[end] != U'\n' && !breakBefore(text, end))
            ++end;
        const std::u32string token = text.substr(start, end - start);
        const std::u32string candidate = piece + token;
        const float used = _lines.back().width;
        // The line's width covers finished nodes, earlier elements included; the open piece is
        // measured together with the token. Trailing spaces are left out of the measurement but
        // stay in the piece, so "word " fits wherever "word" does.
        if (maxWidth <= 0.0f || used + measure.width(trimTrailingSpaces(candidate)) <= maxWidth) {
            piece = candidate;
            start = end;
            continue;
        }
        if (!piece.empty() || !_lines.back().nodes.empty()) {
            // The token starts the next line.
            emit(piece);
            piece.clear();
            newLine();
            // `start` has not moved, so the same token is tried again on an empty line, where it
            // either fits or reaches the split below. That is what ends the loop.
            continue;
        }
        // Alone on its line and still too wide: break between letters,
        // keeping at least one.
        size_t fits = 1;
        while (fits < token.size() && measure.width(token.substr(0, fits + 1)) <= maxWidth)
            ++fits;
        emit(token.substr(0, fits));
        // This line stays empty if the text ends here; formatText drops it when it is the last
        // one.
        newLine();
        start += fits;
    }
    emit(piece);
}

// Heights are summed first because y grows upwards and the first line hangs from the top. Lines of
// 20 and 30 with a space of 5 give a height of 55: the first line's bottom is at 35, the second's
// top at 30 and its bottom at 0.
void RichText::placeLines()
{
    float height = 0.0f;
    std::vector<float> lineHeights;
    for (const Line& line : _lines) {
        float lineHeight = 0.0f;
        for (Node* node : line.nodes)
            lineHeight = std::max(lineHeight, node->getContentSize().height * node->getScaleY());
        lineHeights.push_back(lineHeight);
        height += lineHeight;
    }
    if (_lines.size() > 1)
        height += _verticalSpace * static_cast<float>(_lines.size() - 1);
    // A size of its own keeps its height; the lines start at its top.
    const bool fixedHeight = !_ignoreSize && _customSize.height > 0.0f;
    const float boxHeight = fixedHeight ? _customSize.height : height;
    float top = boxHeight;
    float widest = 0.0f;
    for (size_t i = 0; i < _lines.size(); ++i) {
        const float bottom = top - lineHeights[i];
        float x = 0.0f;
        for (Node* node : _lines[i].nodes) {
            // With the anchor at the lower left corner, all nodes of a line stand on its bottom
            // edge.
            node->setAnchorPoint(Vec2::ZERO);
            node->setPosition(Vec2(x, bottom));
            x += node->getContentSize().width * node->getScaleX();
        }
        widest = std::max(widest, x);
        top = bottom - _verticalSpace;
    }
    const bool wraps = !_ignoreSize && _customSize.width > 0.0f;
    // The qualified call bypasses any override of setContentSize, so onSizeChanged is called by
    // hand.
    Node::setContentSize(Size(wraps ? _customSize.width : widest, boxHeight));
    onSizeChanged();
}

void RichText::formatText()
{
    _formatDirty = false;
    // Custom nodes survive this because their elements retain them.
    _container->removeAllChildren();
    _lines.clear();
    newLine();
    const float maxWidth = !_ignoreSize ? _customSize.width : 0.0f;
    for (RichElement* element : _elements) {
        switch (element->getType()) {
        case RichElement::Type::TEXT:
            addTextElement(static_cast<RichElementText*>(element), maxWidth);
            break;
        case RichElement::Type::IMAGE: {
            Sprite* sprite = Sprite::create(static_cast<RichElementImage*>(element)->getFilePath());
            if (!sprite)
                break;
            sprite->setColor(element->getColor());
            sprite->setOpacity(element->getOpacity());
            addNode(sprite, maxWidth);
            break;
        }
        case RichElement::Type::CUSTOM: {
            Node* node = static_cast<RichElementCustomNode*>(element)->getCustomNode();
            if (!node)
                break;
            // A node has one parent at a time, so it leaves its present one before addNode puts it
            // into the container.
            if (node->getParent())
                node->removeFromParent();
            node->setColor(element->getColor());
            node->setOpacity(element->getOpacity());
            addNode(node, maxWidth);
            break;
        }
        }
    }
    // A closing newline or a split word can leave one empty line at the end. A sole line is kept
    // even when it is empty.
    if (_lines.size() > 1 && _lines.back().nodes.empty())
        _lines.pop_back();
    placeLines();
}

void RichText::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // A hidden text stays dirty and is laid out once it is shown. Formatting before Widget::visit
    // lets the new nodes appear in the same frame.
    if (_formatDirty && isVisible())
        formatText();
    Widget::visit(renderer, parentTransform, parentFlags);
}

} // namespace ui
} // namespace cocos2d
