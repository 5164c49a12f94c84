/*
 * Connects the gesture code to Lua and to the platform's text conversion. Both call helpers push
 * the layer first and then the integers, run the handler by id and clean the stack, and an id of 0
 * skips the call. Text returned by Lua is converted from UTF-8 to GBK, the form the elements hold.
 * RetainScope pairs a retain with a release around code whose scripts may drop the layer.
 */
#include "gestures/GestureScript.h"

#include "engine/platform/Boxed.h"
#include "engine/base/Log.h"
#include "gestures/FingerGestures.h"
#include "platform/Iconv.h"
#include "script/LuaEngine.h"
#include "script/LuaStack.h"

void CallGestureHandler(cocos2d::Ref* layer, int handler, std::initializer_list<int> values)
{
    if (handler == 0)
        return;
    cocos2d::LuaStack* stack = cocos2d::LuaEngine::getInstance()->getLuaStack();
    stack->pushObject(layer, FingerGestures::kLayerLuaType);
    for (int value : values)
        stack->pushInt(value);
    // The count includes the layer pushed first, so two values make three arguments.
    stack->executeFunctionByHandler(handler, 1 + static_cast<int>(values.size()));
    stack->clean();
}

std::string CallGestureTextHandler(cocos2d::Ref* layer, int handler, int a, int extra, int b)
{
    if (handler == 0)
        return "";
    cocos2d::LuaStack* stack = cocos2d::LuaEngine::getInstance()->getLuaStack();
    stack->pushObject(layer, FingerGestures::kLayerLuaType);
    stack->pushInt(a);
    stack->pushInt(extra);
    stack->pushInt(b);
    cocos2d::__Array results;
    results.data.reserve(1);
    stack->executeFunctionReturnArray(handler, 4, 1, results);
    std::string text;
    // A result that is not a string leaves the text empty.
    if (auto* string = dynamic_cast<cocos2d::__String*>(results.getObjectAtIndex(0))) {
        text = string->getString();
        if (!text.empty())
            text = GestureUtf8ToGbk(text);
    }
    // Cleaned only after the result has been copied into text.
    stack->clean();
    return text;
}

RetainScope::RetainScope(cocos2d::Ref* object) : _object(object)
{
    if (_object)
        _object->retain();
}

RetainScope::~RetainScope()
{
    if (_object)
        _object->release();
}

std::string GestureUtf8ToGbk(const std::string& text)
{
    return platform::utf8ToGbk(text);
}

std::string GestureGbkToUtf8(const std::string& text)
{
    return platform::gbkToUtf8(text);
}

void ReportGestureAssert(const char* condition, const char* source, int line)
{
    cocos2d::log("Assert failed: %s", condition);
    cocos2d::log("Assert failed at %s, line %d", source, line);
}
