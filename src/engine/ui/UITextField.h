#pragma once

#include <functional>
#include <string>

#include "engine/platform/IMEDispatcher.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Types.h"
#include "engine/ui/UIHelper.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {

class Label;

namespace ui {

// A text-entry widget: a click attaches it to the window's text input, a
// touch elsewhere detaches it. Typed text is appended (up to the maximum
// length in characters when that is on), backspace removes the last
// character, and the return key detaches. The placeholder shows while the
// text is empty; in password mode every character shows as the style text.
// The input method's composition shows after the text until it is committed.
class TextField : public Widget
{
public:
    enum class EventType
    {
        ATTACH_WITH_IME,
        DETACH_WITH_IME,
        INSERT_TEXT,
        DELETE_BACKWARD
    };
    typedef std::function<void(Ref*, EventType)> ccTextFieldCallback;

    static TextField* create();
    static TextField* create(const std::string& placeholder, const std::string& fontName, int fontSize);
    static Ref* createInstance();

    TextField();
    ~TextField() override;

    bool init() override;
    std::string getDescription() const override;

    void setTouchSize(const Size& size)
    {
        if (!acceptFinite("TextField setTouchSize", {size.width, size.height}))
            return;
        _touchWidth = size.width;
        _touchHeight = size.height;
    }
    Size getTouchSize() const { return Size(_touchWidth, _touchHeight); }
    void setTouchAreaEnabled(bool enable) { _useTouchArea = enable; }
    bool hitTest(const Vec2& worldPoint) const override;

    void setPlaceHolder(const std::string& value);
    const std::string& getPlaceHolder() const { return _placeHolder; }
    void setPlaceHolderColor(const Color3B& color);
    void setPlaceHolderColor(const Color4B& color);
    const Color4B& getPlaceHolderColor() const { return _placeHolderColor; }
    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }
    void setFontSize(int size);
    int getFontSize() const { return _fontSize; }
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return _fontName; }

    // Detaches from the text input (a touch went elsewhere).
    virtual void didNotSelectSelf();

    // Cut to the maximum length when that is on.
    void setString(const std::string& text);
    const std::string& getString() const { return _text; }
    // Characters, not bytes.
    int getStringLength() const;

    void setMaxLengthEnabled(bool enable);
    bool isMaxLengthEnabled() const { return _maxLengthEnabled; }
    void setMaxLength(int length);
    int getMaxLength() const { return _maxLength; }
    void setPasswordEnabled(bool enable);
    bool isPasswordEnabled() const { return _passwordEnabled; }
    void setPasswordStyleText(const char* styleText);
    const char* getPasswordStyleText() const { return _passwordStyleText.c_str(); }

    // Attaches to the window's text input.
    void attachWithIME();
    void detachWithIME();
    bool isAttachedWithIME() const;
    Size getAutoRenderSize();
    void setTextAreaSize(const Size& size);
    void setTextHorizontalAlignment(TextHAlignment alignment);
    void setTextVerticalAlignment(TextVAlignment alignment);

    // Flags a script may read and set around the text-input events.
    void setAttachWithIME(bool attach) { _attachWithIMEFlag = attach; }
    bool getAttachWithIME() const { return _attachWithIMEFlag; }
    void setDetachWithIME(bool detach) { _detachWithIMEFlag = detach; }
    bool getDetachWithIME() const { return _detachWithIMEFlag; }
    void setInsertText(bool insert) { _insertTextFlag = insert; }
    bool getInsertText() const { return _insertTextFlag; }
    void setDeleteBackward(bool deleteBackward) { _deleteBackwardFlag = deleteBackward; }
    bool getDeleteBackward() const { return _deleteBackwardFlag; }

    void addEventListener(const ccTextFieldCallback& callback) { _eventCallback = callback; }

    // What the renderer shows now (the text, its password form or the placeholder).
    const std::string& getShownText() const;
    const std::string& getCompositionText() const { return _composition; }
    Label* getTextRenderer() const { return _textFieldRenderer; }
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;

    bool onTouchBegan(Touch* touch, Event* event) override;

protected:
    // The text-input receiver; it hands everything to its field.
    class Input : public IMEDelegate
    {
    public:
        explicit Input(TextField* field) : _field(field) {}

    protected:
        bool canAttachWithIME() override { return true; }
        void didAttachWithIME() override { _field->didAttachWithIME(); }
        void didDetachWithIME() override { _field->didDetachWithIME(); }
        void insertText(const char* text, size_t length) override { _field->insertText(text, length); }
        void deleteBackward() override { _field->deleteBackward(); }
        void setCompositionText(const std::string& text) override { _field->setCompositionText(text); }
        const std::string& getContentText() override { return _field->_text; }
        bool isOnScreen() const override { return Helper::takesTypedText(_field); }

    private:
        TextField* _field;
    };

    virtual void didAttachWithIME();
    virtual void didDetachWithIME();
    virtual void insertText(const char* text, size_t length);
    virtual void deleteBackward();
    virtual void setCompositionText(const std::string& text);

    void onReleasedInside() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void updateRenderer();
    void sendEvent(EventType type);

    Input _input{this};
    Label* _textFieldRenderer = nullptr;
    std::string _text;
    std::string _composition;
    std::string _shown;
    std::string _placeHolder;
    std::string _fontName;
    int _fontSize = 10;
    Color4B _placeHolderColor = Color4B(127, 127, 127, 255);
    Color4B _textColor = Color4B::WHITE;
    bool _maxLengthEnabled = false;
    int _maxLength = 0;
    bool _passwordEnabled = false;
    std::string _passwordStyleText = "*";
    bool _useTouchArea = false;
    float _touchWidth = 0.0f;
    float _touchHeight = 0.0f;
    bool _attachWithIMEFlag = false;
    bool _detachWithIMEFlag = false;
    bool _insertTextFlag = false;
    bool _deleteBackwardFlag = false;
    ccTextFieldCallback _eventCallback;
};

// The first `count` characters of a UTF-8 text.
std::string utf8Prefix(const std::string& text, size_t count);
// The text without its last character.
std::string utf8DropLast(const std::string& text);

} // namespace ui
} // namespace cocos2d
