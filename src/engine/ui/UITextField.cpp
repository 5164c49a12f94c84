/*
 * Keeps an editable UTF-8 string and draws it through a label held as a protected child. A release
 * inside the field attaches the text input, whose callbacks then append text, delete it or set the
 * composition. Changes to the shown string or its colour go through updateRenderer, which rebuilds
 * the string, hands it to the label and measures the widget again. Typing and deleting update the
 * text and the label first, then raise a script flag and call the listener, so the listener reads
 * the finished state.
 */
#include "engine/ui/UITextField.h"

#include "engine/2d/NodeEventGuard.h"
#include "engine/2d/labels/Label.h"
#include "engine/ui/UIText.h"

namespace cocos2d {
namespace ui {

// Counts lead bytes, since UTF-8 continuation bytes have 10 as their top two bits, and cuts just
// before the lead byte that would be one too many. For "aé" (61 C3 A9) and a count of 1, C3 is the
// second lead byte, so the result is "a". A text with no more than count characters comes back
// whole.
std::string utf8Prefix(const std::string& text, size_t count)
{
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == count)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

// Steps back over continuation bytes to the last lead byte and cuts there, so "aé" loses both C3
// and A9 and no half character remains. An empty text stays empty.
std::string utf8DropLast(const std::string& text)
{
    size_t end = text.size();
    while (end > 0) {
        --end;
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80)
            break;
    }
    return text.substr(0, end);
}

TextField* TextField::create()
{
    auto* field = new TextField();
    return autoreleaseIfInitialised(field, field->init());
}

TextField* TextField::create(const std::string& placeholder, const std::string& fontName, int fontSize)
{
    TextField* field = create();
    if (field) {
        field->setPlaceHolder(placeholder);
        field->setFontName(fontName);
        field->setFontSize(fontSize);
    }
    return field;
}

Ref* TextField::createInstance()
{
    return create();
}

TextField::TextField()
{
    _textFieldRenderer = Label::create();
    _textFieldRenderer->setSystemFontSize(static_cast<float>(_fontSize));
    addProtectedChild(_textFieldRenderer, -1);
}

TextField::~TextField() = default;

bool TextField::init()
{
    if (!Widget::init())
        return false;
    setTouchEnabled(true);
    // The field takes its size from the label, so it grows and shrinks with the shown text until a
    // caller turns this off.
    ignoreContentAdaptWithSize(true);
    updateRenderer();
    return true;
}

std::string TextField::getDescription() const
{
    return "TextField";
}

// The touch area is centred on the content and may be larger or smaller than it. With content 100
// x 20 and a touch size of 140 x 60, it runs from (-20, -20) to (120, 40) in local space. Widget's
// touch handlers call this too, so it also decides when the field is highlighted.
bool TextField::hitTest(const Vec2& worldPoint) const
{
    if (!_useTouchArea)
        return Widget::hitTest(worldPoint);
    const Vec2 local = convertToNodeSpace(worldPoint);
    const Vec2 centre(_contentSize.width / 2, _contentSize.height / 2);
    return Rect(centre.x - _touchWidth / 2, centre.y - _touchHeight / 2, _touchWidth, _touchHeight)
        .containsPoint(local);
}

void TextField::setPlaceHolder(const std::string& value)
{
    _placeHolder = value;
    updateRenderer();
}

void TextField::setPlaceHolderColor(const Color3B& color)
{
    setPlaceHolderColor(Color4B(color));
}

void TextField::setPlaceHolderColor(const Color4B& color)
{
    _placeHolderColor = color;
    updateRenderer();
}

void TextField::setTextColor(const Color4B& color)
{
    _textColor = color;
    updateRenderer();
}

void TextField::setFontSize(int size)
{
    _fontSize = size;
    _textFieldRenderer->setSystemFontSize(static_cast<float>(size));
    updateRenderer();
}

void TextField::setFontName(const std::string& name)
{
    _fontName = name;
    _textFieldRenderer->setSystemFontName(name);
    updateRenderer();
}

void TextField::didNotSelectSelf()
{
    detachWithIME();
}

// A negative maximum counts as zero and leaves the text empty. Unlike typed text, this raises no
// flag and calls no listener.
void TextField::setString(const std::string& text)
{
    _text = _maxLengthEnabled ? utf8Prefix(text, static_cast<size_t>(std::max(0, _maxLength))) : text;
    updateRenderer();
}

int TextField::getStringLength() const
{
    return static_cast<int>(utf8Length(_text));
}

void TextField::setMaxLengthEnabled(bool enable)
{
    _maxLengthEnabled = enable;
    // Passing the current text through setString again applies the limit at once. Characters cut
    // here do not come back when the limit is lifted.
    setString(_text);
}

void TextField::setMaxLength(int length)
{
    _maxLength = length;
    setString(_text);
}

void TextField::setPasswordEnabled(bool enable)
{
    _passwordEnabled = enable;
    updateRenderer();
}

void TextField::setPasswordStyleText(const char* styleText)
{
    _passwordStyleText = styleText ? styleText : "";
    updateRenderer();
}

void TextField::attachWithIME()
{
    _input.attachWithIME();
}

void TextField::detachWithIME()
{
    _input.detachWithIME();
}

bool TextField::isAttachedWithIME() const
{
    return _input.isAttachedWithIME();
}

Size TextField::getAutoRenderSize()
{
    return _textFieldRenderer->getContentSize();
}

void TextField::setTextAreaSize(const Size& size)
{
    _textFieldRenderer->setDimensions(size.width, size.height);
    updateRenderer();
}

void TextField::setTextHorizontalAlignment(TextHAlignment alignment)
{
    _textFieldRenderer->setHorizontalAlignment(alignment);
}

void TextField::setTextVerticalAlignment(TextVAlignment alignment)
{
    _textFieldRenderer->setVerticalAlignment(alignment);
}

const std::string& TextField::getShownText() const
{
    return _shown;
}

Size TextField::getVirtualRendererSize() const
{
    return _textFieldRenderer ? _textFieldRenderer->getContentSize() : Size();
}

Node* TextField::getVirtualRenderer()
{
    return _textFieldRenderer;
}

bool TextField::onTouchBegan(Touch* touch, Event* event)
{
    // The listener hears touches that miss the field as well, which is how a touch elsewhere lets
    // go of the input. The result is still false then, so the field does not claim that touch.
    const bool hit = Widget::onTouchBegan(touch, event);
    if (!hit && isAttachedWithIME())
        didNotSelectSelf();
    return hit;
}

void TextField::onReleasedInside()
{
    attachWithIME();
}

void TextField::sendEvent(EventType type)
{
    // Holds a reference across the callback, because the listener may drop the last other one.
    retain();
    if (_eventCallback)
        _eventCallback(this, type);
    release();
}

void TextField::didAttachWithIME()
{
    _attachWithIMEFlag = true;
    sendEvent(EventType::ATTACH_WITH_IME);
}

void TextField::didDetachWithIME()
{
    // An unfinished composition is dropped rather than committed, and the label is refreshed
    // before the listener is told.
    _composition.clear();
    updateRenderer();
    _detachWithIMEFlag = true;
    sendEvent(EventType::DETACH_WITH_IME);
}

void TextField::insertText(const char* text, size_t length)
{
    // The listener may remove the field; it still lets go of the keyboard.
    NodeEventGuard keep(this);
    std::string typed(text, length);
    const size_t newline = typed.find('\n');
    const bool returned = newline != std::string::npos;
    // Only what precedes the first newline is kept: "ab\ncd" types "ab", drops "cd" and then
    // detaches.
    if (returned)
        typed.resize(newline);
    if (!typed.empty()) {
        // The byte count is never below the character count, so without a limit utf8Prefix accepts
        // the whole input. With a maximum of 5 and 3 characters present, 2 more are accepted.
        size_t room = typed.size();
        if (_maxLengthEnabled) {
            const int left = _maxLength - getStringLength();
            room = left > 0 ? static_cast<size_t>(left) : 0;
        }
        const std::string accepted = utf8Prefix(typed, room);
        _composition.clear();
        if (!accepted.empty()) {
            _text += accepted;
            updateRenderer();
            _insertTextFlag = true;
            sendEvent(EventType::INSERT_TEXT);
        }
    }
    if (returned)
        detachWithIME();
}

void TextField::deleteBackward()
{
    if (_text.empty())
        return;
    _text = utf8DropLast(_text);
    updateRenderer();
    _deleteBackwardFlag = true;
    sendEvent(EventType::DELETE_BACKWARD);
}

void TextField::setCompositionText(const std::string& text)
{
    _composition = text;
    updateRenderer();
}

void TextField::updateRenderer()
{
    if (!_textFieldRenderer)
        return;
    if (_text.empty() && _composition.empty()) {
        _shown = _placeHolder;
        _textFieldRenderer->setTextColor(_placeHolderColor);
    } else {
        // A password shows neither its committed text nor what is being composed.
        if (_passwordEnabled) {
            // The style text is repeated once per character, not per byte: two committed
            // characters and one being composed show as "***" with the default style.
            _shown.clear();
            for (ssize_t i = utf8Length(_text) + utf8Length(_composition); i > 0; --i)
                _shown += _passwordStyleText;
        } else {
            _shown = _text + _composition;
        }
        _textFieldRenderer->setTextColor(_textColor);
    }
    // The label must have the new string before the widget is measured, since the content size may
    // be read from the label.
    _textFieldRenderer->setString(_shown);
    updateContentSizeWithRenderer();
}

void TextField::onSizeChanged()
{
    if (_textFieldRenderer)
        centreRenderer(_textFieldRenderer);
}

Widget* TextField::createCloneInstance()
{
    return TextField::create();
}

void TextField::copySpecialProperties(Widget* model)
{
    auto* field = dynamic_cast<TextField*>(model);
    if (!field)
        return;
    setPlaceHolder(field->_placeHolder);
    setPlaceHolderColor(field->_placeHolderColor);
    setTextColor(field->_textColor);
    setFontName(field->_fontName);
    setFontSize(field->_fontSize);
    setMaxLengthEnabled(field->_maxLengthEnabled);
    setMaxLength(field->_maxLength);
    setPasswordStyleText(field->_passwordStyleText.c_str());
    setPasswordEnabled(field->_passwordEnabled);
    // The text comes after the limit settings because those cut whatever text is present. Set
    // last, it is cut only by the model's final limit.
    setString(field->_text);
    _useTouchArea = field->_useTouchArea;
    _touchWidth = field->_touchWidth;
    _touchHeight = field->_touchHeight;
    _eventCallback = field->_eventCallback;
}

} // namespace ui
} // namespace cocos2d
