/*
 * Combines a widget, which handles touches and drawing, with a small nested delegate, which
 * receives keyboard input and passes it to the box's protected methods. The setters change the
 * stored text, placeholder or flag and refresh the labels, so the shown string is derived and
 * never set directly by callers. A click leads through touchDownAction to openKeyboard, while a
 * newline or a missed touch leads to closeKeyboard. The script handler id is a resource the box
 * holds until it is replaced, unregistered or the box is destroyed.
 */
#pragma once

#include <string>

#include "engine/platform/IMEDispatcher.h"
#include "engine/base/Types.h"
#include "engine/ui/UIHelper.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {

class Label;

namespace ui {

class Scale9Sprite;

// A one-line text box on a nine-slice background. A click opens it for
// typing through the window's text input; the return key or a touch
// elsewhere closes it. A script handler hears "began", "changed", "ended"
// and "return" with the box as the source.
class EditBox : public Widget
{
public:
    enum class KeyboardReturnType
    {
        DEFAULT,
        DONE,
        SEND,
        SEARCH,
        GO,
        NEXT
    };
    enum class InputMode
    {
        ANY,
        EMAIL_ADDRESS,
        NUMERIC,
        PHONE_NUMBER,
        URL,
        DECIMAL,
        SINGLE_LINE
    };
    // PASSWORD changes what the label shows, not what getText returns.
    enum class InputFlag
    {
        PASSWORD,
        SENSITIVE,
        INITIAL_CAPS_WORD,
        INITIAL_CAPS_SENTENCE,
        INITIAL_CAPS_ALL_CHARACTERS,
        LOWERCASE_ALL_CHARACTERS
    };

    // The sprites become protected children of the box. Pressed and disabled may be null, in which
    // case the normal one stands in.
    static EditBox* create(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* pressedSprite = nullptr,
                           Scale9Sprite* disabledSprite = nullptr);
    static EditBox* create(const Size& size, const std::string& normal9SpriteBg,
                           TextureResType texType = TextureResType::LOCAL);

    EditBox();
    ~EditBox() override;

    // Returns false for a size that is not finite. It may be called again to change size and
    // background, which removes the pressed and disabled sprites.
    bool initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normal9SpriteBg);
    bool initWithSizeAndBackgroundSprite(const Size& size, const std::string& normal9SpriteBg,
                                         TextureResType texType = TextureResType::LOCAL);
    std::string getDescription() const override;

    void setText(const char* text);
    // Points into the box's own string, so copy it if it has to outlive the next text change.
    const char* getText() const { return _text.c_str(); }
    void setFont(const char* fontName, int fontSize);
    void setFontName(const char* fontName);
    void setFontSize(int fontSize);
    void setFontColor(const Color3B& color);
    void setFontColor(const Color4B& color);
    void setPlaceholderFont(const char* fontName, int fontSize);
    void setPlaceholderFontName(const char* fontName);
    void setPlaceholderFontSize(int fontSize);
    void setPlaceholderFontColor(const Color3B& color);
    void setPlaceholderFontColor(const Color4B& color);
    void setPlaceHolder(const char* text);
    const char* getPlaceHolder() const { return _placeHolder.c_str(); }
    void setInputMode(InputMode inputMode) { _inputMode = inputMode; }
    InputMode getInputMode() const { return _inputMode; }
    // Characters; 0 or less is no limit.
    void setMaxLength(int maxLength);
    int getMaxLength() const { return _maxLength; }
    // Refreshes the label at once, so switching to or from PASSWORD masks or reveals text already
    // entered.
    void setInputFlag(InputFlag inputFlag);
    InputFlag getInputFlag() const { return _inputFlag; }
    void setReturnType(KeyboardReturnType returnType) { _returnType = returnType; }
    KeyboardReturnType getReturnType() const { return _returnType; }

    // The script handler id the box calls (0: none); the box releases it.
    void registerScriptEditBoxHandler(int handler);
    void unregisterScriptEditBoxHandler();
    int getScriptEditBoxHandler() const { return _scriptEditBoxHandler; }

    void keyboardWillShow(IMEKeyboardNotificationInfo& info) {}
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) {}
    void keyboardWillHide(IMEKeyboardNotificationInfo& info) {}
    void keyboardDidHide(IMEKeyboardNotificationInfo& info) {}
    // The box's own touch handling: a release opens it for typing.
    void touchDownAction(Ref* sender, TouchEventType controlEvent);

    // Opens or closes it for typing.
    void openKeyboard();
    // Ends typing through the delegate, whose detach callback discards any composition and sends
    // "ended".
    void closeKeyboard();
    bool isEditing() const;
    // What the text label shows (the text or its password form).
    const std::string& getShownText() const { return _shown; }
    Scale9Sprite* getBackgroundSprite() const { return _backgroundSprite; }

    // Overridden to notice touches that miss the box while it is being edited.
    bool onTouchBegan(Touch* touch, Event* event) override;

protected:
    // Relays input callbacks to the box, which keeps the text input interface out of EditBox's own
    // base classes. It is a member of the box it points to, so the plain pointer lives as long as
    // it is needed.
    class Input : public IMEDelegate
    {
    public:
        explicit Input(EditBox* box) : _box(box) {}

    protected:
        bool canAttachWithIME() override { return true; }
        void didAttachWithIME() override { _box->sendScriptEvent("began"); }
        void didDetachWithIME() override { _box->editingEnded(); }
        void insertText(const char* text, size_t length) override { _box->insertText(text, length); }
        void deleteBackward() override { _box->deleteBackward(); }
        void setCompositionText(const std::string& text) override { _box->setCompositionText(text); }
        // Hands out the committed text only, by reference; composed text is not part of it and a
        // password is not masked.
        const std::string& getContentText() override { return _box->_text; }
        bool isOnScreen() const override { return Helper::takesTypedText(_box); }

    private:
        EditBox* _box;
    };

    // Takes typed text with an explicit length; a newline in it acts as the return key.
    void insertText(const char* text, size_t length);
    void deleteBackward();
    void setCompositionText(const std::string& text);
    void editingEnded();
    // Does nothing while no handler is registered, so callers need not check.
    void sendScriptEvent(const char* name);
    void updateLabels();
    void onSizeChanged() override;
    void onReleasedInside() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void showBackground(Scale9Sprite* shown);
    // Null empties a slot, and a sprite already in its slot is left in place.
    void setBackgrounds(Scale9Sprite* normal, Scale9Sprite* pressed, Scale9Sprite* disabled);

    // The delegate's constructor only stores the pointer; it must not read the box, whose fields
    // below are not initialised at that point.
    Input _input{this};
    Scale9Sprite* _backgroundSprite = nullptr;
    Scale9Sprite* _pressedSprite = nullptr;
    Scale9Sprite* _disabledSprite = nullptr;
    Label* _label = nullptr;
    Label* _placeholderLabel = nullptr;
    // Committed text, kept within the maximum length by setText.
    std::string _text;
    // Text still being composed; cleared when text is inserted or editing ends.
    std::string _composition;
    // Derived from the two strings above by updateLabels, which must run after either one changes.
    std::string _shown;
    std::string _placeHolder;
    InputMode _inputMode = InputMode::SINGLE_LINE;
    InputFlag _inputFlag = InputFlag::INITIAL_CAPS_ALL_CHARACTERS;
    KeyboardReturnType _returnType = KeyboardReturnType::DEFAULT;
    // The default of -1 means no limit, as 0 does.
    int _maxLength = -1;
    int _scriptEditBoxHandler = 0;
    // Set once the base init has succeeded, so a repeated init skips it.
    bool _initialised = false;
};

} // namespace ui
} // namespace cocos2d
