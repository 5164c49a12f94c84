#include "gestures/GestureScript.h"

#include "engine/platform/Boxed.h"
#include "engine/base/Log.h"
#include "game/services/TextFunctions.h"
#include "gestures/FingerGestures.h"
#include "script/LuaEngine.h"
#include "script/LuaStack.h"

#include <iconv.h>

void CallGestureHandler(cocos2d::Ref* layer, int handler, std::initializer_list<int> values)
{
    if (handler == 0)
        return;
    cocos2d::LuaStack* stack = cocos2d::LuaEngine::getInstance()->getLuaStack();
    stack->pushObject(layer, FingerGestures::kLayerLuaType);
    for (int value : values)
        stack->pushInt(value);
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
    if (auto* string = dynamic_cast<cocos2d::__String*>(results.getObjectAtIndex(0))) {
        text = string->getString();
        if (!text.empty())
            text = GestureUtf8ToGbk(text);
    }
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

namespace {

std::string convert(const std::string& text, const char* to, const char* from)
{
    std::string converted = text;
    GBKToUTF8_T(converted, iconv_open(to, from));
    return converted;
}

} // namespace

std::string GestureUtf8ToGbk(const std::string& text)
{
    return convert(text, "gbk", "utf-8");
}

std::string GestureGbkToUtf8(const std::string& text)
{
    return convert(text, "utf-8", "gbk");
}

void ReportGestureAssert(const char* condition, const char* source, int line)
{
    cocos2d::log("Assert failed: %s", condition);
    cocos2d::log("Assert failed at %s, line %d", source, line);
}
