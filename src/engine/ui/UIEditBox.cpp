/*
 * Runs a text box whose typed input arrives through its input delegate and whose changes go out as
 * script events. Committed text and text still being composed are kept apart; updateLabels joins
 * them into the shown string and swaps between the text and placeholder labels. Opening and
 * closing go through the delegate, whose attach and detach callbacks send "began" and lead to
 * editingEnded. Up to three background sprites share the box's size, and the press state picks the
 * one that is visible.
 */
#include "engine/ui/UIEditBox.h"

#include "engine/2d/NodeEventGuard.h"
#include "engine/2d/labels/Label.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/ScriptSupport.h"
#include "engine/ui/UIRendererTextures.h"
#include "engine/ui/UIScale9Sprite.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UITextField.h"

namespace cocos2d {
namespace ui {

namespace {

// Space between the box's left edge and its text.
constexpr float kTextIndent = 5.0f;

} // namespace

EditBox* EditBox::create(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* pressedSprite,
                         Scale9Sprite* disabledSprite)
{
    auto* box = new EditBox();
    // On failure the sprites have not been attached yet, so deleting the box does not touch them.
    if (!box->initWithSizeAndBackgroundSprite(size, normalSprite)) {
        delete box;
        return nullptr;
    }
    // The init call has already attached the normal sprite, so setBackgrounds skips that slot and
    // only adds the other two.
    box->setBackgrounds(normalSprite, pressedSprite, disabledSprite);
    box->autorelease();
    return box;
}

EditBox* EditBox::create(const Size& size, const std::string& normal9SpriteBg, TextureResType texType)
{
    auto* box = new EditBox();
    return autoreleaseIfInitialised(box, box->initWithSizeAndBackgroundSprite(size, normal9SpriteBg, texType));
}

EditBox::EditBox()
{
    _label = Label::create();
    _placeholderLabel = Label::create();
    for (Label* label : {_label, _placeholderLabel}) {
        // Anchored at the left edge and middle, so text grows to the right from the indent and
        // stays vertically centred. Order 1 puts the labels above the backgrounds, which use -1.
        label->setAnchorPoint(Vec2(0.0f, 0.5f));
        label->setSystemFontSize(20.0f);
        addProtectedChild(label, 1);
    }
    _placeholderLabel->setTextColor(Color4B::GRAY);
}

EditBox::~EditBox()
{
    unregisterScriptEditBoxHandler();
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normal9SpriteBg)
{
    // A size that is not finite is refused before anything in the box changes.
    if (!acceptFinite("EditBox create", {size.width, size.height}))
        return false;
    // Lets this method run again on a live box to change its size and background without repeating
    // the base set-up.
    if (!_initialised) {
        if (!Widget::init())
            return false;
        _initialised = true;
        setTouchEnabled(true);
    }
    // Passing null for the other two also drops any pressed and disabled sprites from an earlier
    // call.
    setBackgrounds(normal9SpriteBg, nullptr, nullptr);
    // Must be off before the size is set, so that the box keeps the given size and does not adapt
    // to its content.
    ignoreContentAdaptWithSize(false);
    setContentSize(size);
    updateLabels();
    return true;
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, const std::string& normal9SpriteBg,
                                              TextureResType texType)
{
    // Checked here as well as in the overload, so a bad size costs no sprite or texture load.
    if (!acceptFinite("EditBox create", {size.width, size.height}))
        return false;
    Scale9Sprite* background = Scale9Sprite::create();
    if (!background)
        return false;
    loadRendererTexture(background, normal9SpriteBg, texType);
    return initWithSizeAndBackgroundSprite(size, background);
}

std::string EditBox::getDescription() const
{
    return "EditBox";
}

void EditBox::setBackgrounds(Scale9Sprite* normal, Scale9Sprite* pressed, Scale9Sprite* disabled)
{
    Scale9Sprite** slots[] = {&_backgroundSprite, &_pressedSprite, &_disabledSprite};
    Scale9Sprite* given[] = {normal, pressed, disabled};
    for (int i = 0; i < 3; ++i) {
        // Removing and adding back the same sprite could release its last reference in between, so
        // an unchanged slot is left alone.
        if (*slots[i] == given[i])
            continue;
        if (*slots[i])
            removeProtectedChild(*slots[i], true);
        *slots[i] = given[i];
        if (given[i])
            addProtectedChild(given[i], -1);
    }
    // New sprites need the box's size, and then a pass over the press state so that only one
    // background stays visible.
    onSizeChanged();
    applyPressState();
}

// Null counts as empty text. The limit counts characters, not bytes: with a maximum of 3, "héllo"
// becomes "hél". No "changed" event is sent from here; that is left to the typing methods.
void EditBox::setText(const char* text)
{
    _text = text ? text : "";
    if (_maxLength > 0)
        _text = utf8Prefix(_text, static_cast<size_t>(_maxLength));
    updateLabels();
}

void EditBox::setFont(const char* fontName, int fontSize)
{
    setFontName(fontName);
    setFontSize(fontSize);
}

void EditBox::setFontName(const char* fontName)
{
    _label->setSystemFontName(fontName ? fontName : "");
}

void EditBox::setFontSize(int fontSize)
{
    _label->setSystemFontSize(static_cast<float>(fontSize));
}

void EditBox::setFontColor(const Color3B& color)
{
    setFontColor(Color4B(color));
}

void EditBox::setFontColor(const Color4B& color)
{
    _label->setTextColor(color);
}

void EditBox::setPlaceholderFont(const char* fontName, int fontSize)
{
    setPlaceholderFontName(fontName);
    setPlaceholderFontSize(fontSize);
}

void EditBox::setPlaceholderFontName(const char* fontName)
{
    _placeholderLabel->setSystemFontName(fontName ? fontName : "");
}

void EditBox::setPlaceholderFontSize(int fontSize)
{
    _placeholderLabel->setSystemFontSize(static_cast<float>(fontSize));
}

void EditBox::setPlaceholderFontColor(const Color3B& color)
{
    setPlaceholderFontColor(Color4B(color));
}

void EditBox::setPlaceholderFontColor(const Color4B& color)
{
    _placeholderLabel->setTextColor(color);
}

void EditBox::setPlaceHolder(const char* text)
{
    _placeHolder = text ? text : "";
    updateLabels();
}

void EditBox::setMaxLength(int maxLength)
{
    _maxLength = maxLength;
    // Setting the text again applies a shorter limit at once. What is cut is gone, so raising the
    // limit later does not bring it back.
    setText(_text.c_str());
}

void EditBox::setInputFlag(InputFlag inputFlag)
{
    _inputFlag = inputFlag;
    updateLabels();
}

void EditBox::registerScriptEditBoxHandler(int handler)
{
    // The box holds one handler at a time, so the previous one is given back first.
    unregisterScriptEditBoxHandler();
    _scriptEditBoxHandler = handler;
}

void EditBox::unregisterScriptEditBoxHandler()
{
    if (_scriptEditBoxHandler == 0)
        return;
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
        engine->removeScriptHandler(_scriptEditBoxHandler);
    // Cleared even when there is no script engine, which makes a second call do nothing.
    _scriptEditBoxHandler = 0;
}

void EditBox::touchDownAction(Ref*, TouchEventType controlEvent)
{
    if (controlEvent == TouchEventType::ENDED)
        openKeyboard();
}

void EditBox::openKeyboard()
{
    _input.attachWithIME();
}

void EditBox::closeKeyboard()
{
    _input.detachWithIME();
}

bool EditBox::isEditing() const
{
    return _input.isAttachedWithIME();
}

bool EditBox::onTouchBegan(Touch* touch, Event* event)
{
    const bool hit = Widget::onTouchBegan(touch, event);
    // A touch the base class does not accept ends typing. The base result is returned unchanged,
    // so closing the box does not claim the touch.
    if (!hit && isEditing())
        closeKeyboard();
    return hit;
}

void EditBox::onReleasedInside()
{
    touchDownAction(this, TouchEventType::ENDED);
}

void EditBox::insertText(const char* text, size_t length)
{
    // Built from the length, so the input need not end in a null character.
    std::string typed(text, length);
    const size_t newline = typed.find('\n');
    const bool returned = newline != std::string::npos;
    // Only the part before the first newline is kept: "ab\ncd" adds "ab", drops "cd" and then
    // closes the box.
    if (returned)
        typed.resize(newline);
    // Incoming text takes the place of whatever was being composed.
    _composition.clear();
    // The handler may remove the box; it still lets go of the keyboard.
    NodeEventGuard guard(this);
    if (!typed.empty()) {
        const std::string before = _text;
        setText((_text + typed).c_str());
        // At the maximum length the typed text is cut away: nothing changed.
        if (_text != before)
            sendScriptEvent("changed");
    }
    if (returned) {
        closeKeyboard();
        // Closing comes first, so "return" is sent after the keyboard has been let go. It is
        // skipped if an earlier handler took the box out of the tree.
        if (!guard.leftTree())
            sendScriptEvent("return");
    }
}

// Removes one whole character, so "é" goes in one step though it takes two bytes. On empty text
// there is no change and no event.
void EditBox::deleteBackward()
{
    if (_text.empty())
        return;
    _text = utf8DropLast(_text);
    updateLabels();
    sendScriptEvent("changed");
}

// Composed text is displayed but not committed: getText leaves it out, the length limit does not
// apply to it, and no "changed" event is sent.
void EditBox::setCompositionText(const std::string& text)
{
    _composition = text;
    updateLabels();
}

void EditBox::editingEnded()
{
    // Unfinished composition is discarded, not added to the text.
    _composition.clear();
    updateLabels();
    sendScriptEvent("ended");
}

void EditBox::sendScriptEvent(const char* name)
{
    if (_scriptEditBoxHandler == 0)
        return;
    // The handler may release the box, and the event data points at it, so it is held until the
    // call returns.
    retain();
    script_common_data data(_scriptEditBoxHandler, name, this);
    ScriptEngineManager::sendEventToScript(COMMON_EVENT, &data);
    release();
}

void EditBox::updateLabels()
{
    // The labels are made in the constructor; until then there is nothing to update.
    if (!_label)
        return;
    // A password shows neither its committed text nor what is being composed.
    if (_inputFlag == InputFlag::PASSWORD) {
        // One asterisk per character, not per byte: the text "né" with "e" being composed shows
        // "***".
        _shown.assign(static_cast<size_t>(utf8Length(_text) + utf8Length(_composition)), '*');
    } else {
        _shown = _text + _composition;
    }
    _label->setString(_shown);
    _placeholderLabel->setString(_placeHolder);
    // Depends on the shown string, so the placeholder disappears as soon as composing starts, even
    // before any text is committed.
    _placeholderLabel->setVisible(_shown.empty());
    _label->setVisible(!_shown.empty());
}

void EditBox::onSizeChanged()
{
    if (!_label)
        return;
    for (Scale9Sprite* background : {_backgroundSprite, _pressedSprite, _disabledSprite}) {
        if (!background)
            continue;
        background->setPreferredSize(_contentSize);
        centreRenderer(background);
    }
    // A box 40 high puts both labels at (5, 20), so the placeholder and the text start at the same
    // spot.
    for (Label* label : {_label, _placeholderLabel})
        label->setPosition(Vec2(kTextIndent, _contentSize.height / 2));
}

// Compares pointers, so a null argument hides every background.
void EditBox::showBackground(Scale9Sprite* shown)
{
    for (Scale9Sprite* background : {_backgroundSprite, _pressedSprite, _disabledSprite})
        if (background)
            background->setVisible(background == shown);
}

void EditBox::onPressStateChangedToNormal()
{
    showBackground(_backgroundSprite);
}

void EditBox::onPressStateChangedToPressed()
{
    // Without a sprite of its own the pressed state keeps the normal background, with no zoom; the
    // disabled state falls back the same way.
    showBackground(_pressedSprite ? _pressedSprite : _backgroundSprite);
}

void EditBox::onPressStateChangedToDisabled()
{
    showBackground(_disabledSprite ? _disabledSprite : _backgroundSprite);
}

} // namespace ui
} // namespace cocos2d
